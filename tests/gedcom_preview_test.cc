// The preview's counts and its JSON form, and every sample file checked against its own records.

#include "gedcom/preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "gedcom/parser.h"
#include "gedcom_test_files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using gedcom_test::ged;
using gedcom_test::write_file;
using testing_support::TempDir;

// Tests for GEDCOM import previews and parsing, run against small files written on the fly and
// against a directory of sample files. Most tests wrap a body in HEAD and TRLR lines, write it to
// a temporary directory, and check the preview's people, relationship and source counts, its
// warnings, its declared encoding and its JSON form. The sample tests count level-0 records with a
// regex that does not use the parser, then require the parser and the preview to agree with those
// counts. The UTF-16 sample files must parse to the same people as their UTF-8 twin.
const fs::path kSamples = WENDRAKE_SAMPLES_DIR;

// Wraps the body in HEAD and TRLR lines and previews it. A failed preview is recorded as a test
// failure, and a default ImportPreview is returned so the calling test can go on comparing fields.
gedcom::ImportPreview preview_of(const std::string& body) {
  TempDir dir;
  write_file(dir.path() / "family.ged", "0 HEAD\n" + body + "0 TRLR\n");
  auto preview = gedcom::preview((dir.path() / "family.ged").string());
  EXPECT_TRUE(preview) << preview.error();
  return preview ? *preview : gedcom::ImportPreview();
}

TEST(GedcomPreviewTest, LinksAreCountedAsTheFamiliesWriteThem) {
  const std::string people = ged({"0 @I1@ INDI", "1 NAME A", "0 @I2@ INDI", "1 NAME B", "0 @I3@ INDI", "1 NAME C",
                                  "0 @I4@ INDI", "1 NAME D", "0 @I5@ INDI", "1 NAME E"});
  // Each case appends its FAM records to the same five people, so only the family lines change the
  // count.
  struct Case {
    const char* what;
    std::string families;
    uint64_t links;
  } cases[] = {
      {"couple and three children",
       ged({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 CHIL @I4@", "1 CHIL @I5@"}), 7},
      {"mother and two children", ged({"0 @F1@ FAM", "1 WIFE @I2@", "1 CHIL @I3@", "1 CHIL @I4@"}), 2},
      {"couple without children", ged({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@"}), 1},
      {"husband naming nobody", ged({"0 @F1@ FAM", "1 HUSB @I9@", "1 CHIL @I3@"}), 1},
      {"empty wife, repeated child", ged({"0 @F1@ FAM", "1 WIFE", "1 CHIL @I3@", "1 CHIL @I3@"}), 2},
      {"same person twice", ged({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I1@"}), 1},
      {"children only", ged({"0 FAM", "1 CHIL @I3@"}), 0},
      {"two families",
       ged({"0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "0 @F2@ FAM", "1 HUSB @I1@", "1 CHIL @I4@"}), 4},
  };
  // The expected values fit one link per couple plus one per child per parent line. "couple and
  // three children" gives 1 + 3×2 = 7, and "two families" gives (1 + 2) + 1 = 4. "husband naming
  // nobody" shows that a parent xref with no matching INDI still adds a link.
  for (const auto& c : cases) EXPECT_EQ(preview_of(people + c.families).relationship_count, c.links) << c.what;
}

TEST(GedcomPreviewTest, CountsSourcesAndPeopleAndSendsItsJsonInOrder) {
  // The two @S1@ records count once and the SOUR record without an xref does not count, so there
  // are 2 sources. @I1@ has no NAME, which raises the "Unknown person" warning.
  auto preview = preview_of(ged({"0 @S1@ SOUR", "1 TITL A", "0 @S1@ SOUR", "0 SOUR", "1 TITL none", "0 @S2@ SOUR",
                                 "0 @I1@ INDI", "0 @I2@ INDI", "1 NAME B"}));
  EXPECT_EQ(preview.people_count, 2u);
  EXPECT_EQ(preview.source_count, 2u);
  // The header declares no encoding, so the field stays empty rather than taking a default.
  EXPECT_EQ(preview.encoding, "");
  // ordered_json keeps keys in insertion order, so the dump below also fixes the order in which
  // the conversion writes the fields.
  nlohmann::ordered_json json = preview;
  EXPECT_EQ(json.dump(),
            R"({"peopleCount":2,"relationshipCount":0,"sourceCount":2,)"
            R"("warnings":["Some people have no name and will appear as Unknown person."],"encoding":""})");
}

// The archive was opened and every entry walked once per media reference: 5,000 people with a photo
// each took 107 seconds to preview. The entries are indexed once now; the bound below only catches
// a return of that quadratic walk.
TEST(GedcomPreviewTest, AnArchiveWithThousandsOfPhotosPreviewsQuickly) {
  TempDir dir;
  constexpr int kPeople = 5000;
  std::string text = "0 HEAD\n";
  // The GEDCOM entry goes first with empty content and is filled in after the loop, once all the
  // text has been built.
  std::vector<gedcom_test::ZipEntry> entries = {{"tree.ged", ""}};
  for (int i = 0; i < kPeople; ++i) {
    const std::string n = std::to_string(i);
    // Every person's FILE path names an entry added to the archive, so all 5,000 references
    // resolve locally and give the single media warning below.
    text += "0 @I" + n + "@ INDI\n1 NAME Person " + n + "\n1 OBJE\n2 FILE photos/p" + n + ".jpg\n";
    entries.push_back({"photos/p" + n + ".jpg", "photo " + n});
  }
  entries.front().content = text + "0 TRLR\n";
  fs::path archive = dir.path() / "export.zip";
  gedcom_test::write_zip(archive, entries);

  const auto start = std::chrono::steady_clock::now();
  auto preview = gedcom::preview(archive.string());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->people_count, static_cast<uint64_t>(kPeople));
  EXPECT_EQ(preview->warnings,
            (std::vector<std::string>{"5000 locally available media file(s) will be copied into this tree."}));
  // The bound is generous enough to avoid flaky timing yet well below the 107 seconds the
  // quadratic walk took.
  EXPECT_LT(took, std::chrono::seconds(60));
}

TEST(GedcomPreviewTest, AFileThatCannotBeParsedAnswersItsSentence) {
  TempDir dir;
  // A file with only a header and trailer is an error, not an empty preview.
  write_file(dir.path() / "empty.ged", "0 HEAD\n0 TRLR\n");
  auto preview = gedcom::preview((dir.path() / "empty.ged").string());
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "GEDCOM contains no people");
}

// What the sample files hold, counted from their level-0 lines without the parser.
struct RecordCounts {
  size_t people = 0;
  size_t families = 0;
  size_t sources = 0;
};

RecordCounts count_records(const std::string& text) {
  // std::regex's ^ matches only the start of the text by default, so (^|\n) is what anchors each
  // match to a line start. Records without an @xref@ do not match at all. The \b stops longer tags
  // that begin with these letters from matching.
  static const std::regex kRecord(R"((^|\n)0 (@[^@ ]+@) (INDI|FAM|SOUR)\b)");
  RecordCounts counts;
  std::set<std::string> sources;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRecord); it != std::sregex_iterator(); ++it) {
    std::string tag = (*it)[3];
    if (tag == "INDI") ++counts.people;
    if (tag == "FAM") ++counts.families;
    // Sources are deduplicated by xref, matching the preview's rule, while people and families are
    // counted once per line.
    if (tag == "SOUR") sources.insert((*it)[2]);
  }
  counts.sources = sources.size();
  return counts;
}

TEST(GedcomSamplesTest, EverySampleParsesToTheRecordsItHolds) {
  struct Case {
    const char* file;
    size_t min_people;  // a floor that keeps the count honest if the regex were to miss records
  } cases[] = {
      {"555SAMPLE.GED", 3}, {"REMARR.GED", 3},    {"SSMARR.GED", 2},
      {"bronte.ged", 14},   {"kennedy.ged", 208}, {"royal92.ged", 3010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = (kSamples / c.file).string();
    // The expected counts come from the raw text, so a parser bug cannot hide by also shaping the
    // expectation.
    RecordCounts expected = count_records(testing_support::read_file(path));
    EXPECT_GE(expected.people, c.min_people);
    auto parsed = gedcom::parse(path);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->people.size(), expected.people);
    EXPECT_EQ(parsed->families.size(), expected.families);
    EXPECT_EQ(parsed->sources.size(), expected.sources);
    auto preview = gedcom::preview(path);
    ASSERT_TRUE(preview) << preview.error();
    // The preview has no family count, so only people and sources are compared here.
    EXPECT_EQ(preview->people_count, expected.people);
    EXPECT_EQ(preview->source_count, expected.sources);
  }
}

TEST(GedcomSamplesTest, TheFileWithoutPeopleIsRefused) {
  auto preview = gedcom::preview((kSamples / "MINIMAL555.GED").string());
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "GEDCOM contains no people");
}

TEST(GedcomSamplesTest, DeclaredEncodingsAreReported) {
  auto royal = gedcom::preview((kSamples / "royal92.ged").string());
  ASSERT_TRUE(royal) << royal.error();
  EXPECT_EQ(royal->encoding, "ANSEL");
  ASSERT_FALSE(royal->warnings.empty());
  // The encoding warning is expected at the head of the warning list.
  EXPECT_EQ(royal->warnings[0], "Declared encoding ANSEL; non-UTF-8 characters need review.");
  auto kennedy = gedcom::preview((kSamples / "kennedy.ged").string());
  ASSERT_TRUE(kennedy) << kennedy.error();
  EXPECT_EQ(kennedy->encoding, "UTF-8");
}

TEST(GedcomSamplesTest, Utf16FilesGiveTheSamePeopleAsTheirUtf8Twin) {
  auto twin = gedcom::parse((kSamples / "555SAMPLE.GED").string());
  ASSERT_TRUE(twin) << twin.error();
  for (auto [file, warning] :
       {std::pair{"555SAMPLE16LE.GED", "UTF-16LE"}, std::pair{"555SAMPLE16BE.GED", "UTF-16BE"}}) {
    SCOPED_TRACE(file);
    auto parsed = gedcom::parse((kSamples / file).string());
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->people.size(), twin->people.size());
    // People are compared by index, so decoding must also keep record order, not just the same set
    // of people.
    for (size_t i = 0; i < twin->people.size(); ++i) {
      const auto& a = parsed->people[i];
      const auto& b = twin->people[i];
      EXPECT_EQ(a.xref, b.xref);
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.sex, b.sex);
      EXPECT_EQ(a.alternate_names, b.alternate_names);
      EXPECT_EQ(a.notes, b.notes);
      ASSERT_EQ(a.facts.size(), b.facts.size());
      for (size_t k = 0; k < a.facts.size(); ++k) {
        EXPECT_EQ(a.facts[k].kind, b.facts[k].kind);
        EXPECT_EQ(a.facts[k].date, b.facts[k].date);
        EXPECT_EQ(a.facts[k].place, b.facts[k].place);
        EXPECT_EQ(a.facts[k].detail, b.facts[k].detail);
      }
    }
    EXPECT_EQ(parsed->families.size(), twin->families.size());
    EXPECT_EQ(parsed->sources, twin->sources);
    ASSERT_FALSE(parsed->warnings.empty());
    EXPECT_EQ(parsed->warnings[0], std::string(warning) + " GEDCOM decoded; review names and places after import.");
    // Apart from the leading decode warning, the UTF-16 file must produce exactly the UTF-8 twin's
    // warnings, in the same order.
    std::vector<std::string> rest(parsed->warnings.begin() + 1, parsed->warnings.end());
    EXPECT_EQ(rest, twin->warnings);
  }
}

}  // namespace
