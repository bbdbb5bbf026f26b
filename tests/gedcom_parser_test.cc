// The line pass over GEDCOM text, its refusals and warnings, and the completion of its records.

#include "gedcom/parser.h"
#include "gedcom/person_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "gedcom_test_files.h"
#include "support/support.h"

namespace {

using gedcom::Parsed;
using gedcom_test::ged;
using gedcom_test::write_file;
using testing_support::TempDir;
using Strings = std::vector<std::string>;

// The body of a file between HEAD and TRLR.
std::string body(std::initializer_list<std::string_view> lines) { return "0 HEAD\n" + ged(lines) + "0 TRLR\n"; }

Parsed parsed_ok(const std::string& text, const std::string& path = "/nowhere/family.ged") {
  auto parsed = gedcom::parse_text(text, {}, path);
  EXPECT_TRUE(parsed) << parsed.error() << "\n" << text;
  return parsed ? std::move(*parsed) : Parsed();
}

// Returns a shared default person when the index is past the end, so that a missing person makes
// the field checks below fail instead of reading outside the vector; the static lives as long as
// the program, so the reference stays valid.
const gedcom::ImportedPerson& person(const Parsed& parsed, size_t index = 0) {
  static const gedcom::ImportedPerson none;
  return index < parsed.people.size() ? parsed.people[index] : none;
}

// Each case must make parse_text fail with exactly its message. The 40-character cut counts from
// the line's start: "<p>Born in the village of Kirkby Stephen" is 3+5+3+4+8+3+7+7 = 40 characters.
// In the second text the 40th character is the space after "in", and the message drops it so the
// ellipsis sits against "in".
TEST(GedcomParseTest, RefusalsEndTheParse) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"no trailer", "0 HEAD\n0 @I1@ INDI\n", "Not a complete GEDCOM: HEAD or TRLR is missing"},
      {"no head", "0 @I1@ INDI\n0 TRLR\n", "Not a complete GEDCOM: HEAD or TRLR is missing"},
      {"carriage returns only", "0 HEAD\r0 @I1@ INDI\r0 TRLR\r", "Not a complete GEDCOM: HEAD or TRLR is missing"},
      // A refused line is named by its number and how it begins, so that the file can be mended.
      {"empty line between records", "0 HEAD\n0 @I1@ INDI\n\n0 TRLR\n",
       "Malformed GEDCOM level at line 3: an empty line"},
      {"ends with two line feeds", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n\n",
       "Malformed GEDCOM level at line 4: an empty line"},
      {"indented lines", "0 HEAD\n 1 CHAR UTF-8\n0 @I1@ INDI\n0 TRLR\n",
       "Malformed GEDCOM level at line 2: \u201c 1 CHAR UTF-8\u201d"},
      {"tab before level", "0 HEAD\n\t1 NAME A\n0 @I1@ INDI\n0 TRLR\n",
       "Malformed GEDCOM level at line 2: \u201c\t1 NAME A\u201d"},
      {"negative level", "0 HEAD\n-1 NAME A\n0 @I1@ INDI\n0 TRLR\n",
       "Malformed GEDCOM level at line 2: \u201c-1 NAME A\u201d"},
      {"plus alone", "0 HEAD\n+ NAME A\n0 @I1@ INDI\n0 TRLR\n",
       "Malformed GEDCOM level at line 2: \u201c+ NAME A\u201d"},
      {"level past 64 bits", "0 HEAD\n18446744073709551616 X\n0 @I1@ INDI\n0 TRLR\n",
       "Malformed GEDCOM level at line 2: \u201c18446744073709551616 X\u201d"},
      {"raw HTML inside a note, the first of its lines named and cut after 40 characters",
       "0 HEAD\r\n0 @I1@ INDI\r\n1 NOTE Biography\r\n<p>Born in the village of Kirkby Stephen, Westmorland</p>\r\n"
       "<p>Baptised there</p>\r\n0 TRLR\r\n",
       "Malformed GEDCOM level at line 4: \u201c<p>Born in the village of Kirkby Stephen\u2026\u201d"},
      {"a cut just after a space keeps the ellipsis against the last word",
       "0 HEAD\n0 @I1@ INDI\n1 NOTE Biography\n<p>Born William Jefferson Blythe III in Hope</p>\n0 TRLR\n",
       "Malformed GEDCOM level at line 4: \u201c<p>Born William Jefferson Blythe III in\u2026\u201d"},
      {"only sources", body({"0 @S1@ SOUR", "1 TITL Parish book"}), "GEDCOM contains no people"},
      {"person after trailer", "0 HEAD\n0 TRLR\n0 @I1@ INDI\n1 NAME A\n", "GEDCOM contains no people"},
      {"person without xref", body({"0 INDI", "1 NAME A"}), "GEDCOM has a missing or duplicate person identifier"},
      {"repeated xref", body({"0 @I1@ INDI", "0 @I1@ INDI"}), "GEDCOM has a missing or duplicate person identifier"},
  };
  for (const auto& c : cases) {
    auto parsed = gedcom::parse_text(c.text, {}, "/nowhere/family.ged");
    // ASSERT stops the whole test at the first case that parses after all, because the next line
    // reads error(), which only a failed result holds; later cases then do not run.
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
}

// Each case hands the whole Parsed result to its own check, so a case can look at people, facts or
// warnings as it needs.
TEST(GedcomParseTest, LinesAreSplitAsWritten) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(const Parsed&)> check;
  } cases[] = {
      {"crlf and trailing blanks kept", "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A\r\r\n1 OCCU Farmer  \r\n0 TRLR",
       [](const Parsed& p) {
         // The name line ends "A\r\r\n" yet reads "A", so carriage returns at the end of a line do
         // not reach the value. The trailing spaces of "Farmer  " on the next line are kept, and
         // "0 TRLR" needs no final line break.
         EXPECT_EQ(person(p).name, "A");
         EXPECT_EQ(person(p).facts.at(0).detail, "Farmer  ");
       }},
      {"plus sign and leading zeros", body({"0 @I1@ INDI", "+01 NAME A", "001 SEX F"}),
       [](const Parsed& p) {
         // "+01" and "001" are both taken as level 1: a leading plus sign and leading zeros are
         // accepted, though a plus sign alone is refused in the test above.
         EXPECT_EQ(person(p).name, "A");
         EXPECT_EQ(person(p).sex, "F");
       }},
      {"header may be HEADER and need not come first", "0 @I1@ INDI\n0 HEADER\n0 TRLR\n",
       [](const Parsed& p) { EXPECT_EQ(p.people.size(), 1u); }},
      {"tags are case-sensitive", body({"0 @I1@ INDI", "1 Birt", "1 NAME A"}),
       [](const Parsed& p) {
         // "Birt" is not BIRT, so no fact is made; the tag is counted under its record type INDI,
         // spelled as written.
         EXPECT_TRUE(person(p).facts.empty());
         EXPECT_EQ(p.warnings, Strings{"1 unsupported INDI:Birt tag(s) retained in the original file"});
       }},
      {"value keeps inner spaces", body({"0 @I1@ INDI", "1 NOTE  two  spaces "}),
       [](const Parsed& p) { EXPECT_EQ(person(p).notes, Strings{" two  spaces "}); }},
      {"line of a level alone", body({"0 @I1@ INDI", "1 NAME A", "1"}),
       [](const Parsed& p) {
         // A line holding only a level has an empty tag, so the count shows nothing after "INDI:".
         EXPECT_EQ(p.warnings, Strings{"1 unsupported INDI: tag(s) retained in the original file"});
       }},
      {"open person at the end is dropped", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n0 @I2@ INDI\n",
       [](const Parsed& p) { EXPECT_EQ(p.people.size(), 1u); }},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE labels any failure inside the check with the case's description; parsed_ok adds
    // the parse error itself if the text was refused.
    SCOPED_TRACE(c.what);
    c.check(parsed_ok(c.text));
  }
}

// Each case's lines are placed inside one person @I1@ between HEAD and TRLR, and the check
// receives that first person.
TEST(GedcomParseTest, PersonRecords) {
  struct Case {
    const char* what;
    std::initializer_list<std::string_view> lines;
    std::function<void(const gedcom::ImportedPerson&)> check;
  } cases[] = {
      {"names",
       {"1 NAME John /Smith/", "1 NAME Johnny  /Smith/", "1 NAME //", "1 NAME John Smith"},
       [](const auto& p) {
         // The first NAME becomes the name and every later one an alternate, in file order.
         // Slashes go and runs of spaces shrink to one: "Johnny  /Smith/" gives "Johnny Smith".
         // "//" still adds an empty alternate here, and a repeat of the main name is kept as an
         // alternate.
         EXPECT_EQ(p.name, "John Smith");
         EXPECT_EQ(p.alternate_names, (Strings{"Johnny Smith", "", "John Smith"}));
       }},
      {"a slash parts the words on either side of it",
       {"1 NAME given /surname/jr.", "1 NAME /Smith/Jones", "1 NAME Anna/Maria /Berg/", "1 NAME /Berg/"},
       [](const auto& p) {
         // A slash separates words even with no space beside it: "given /surname/jr." gives "given
         // surname jr.", and "Anna/Maria /Berg/" gives "Anna Maria Berg".
         EXPECT_EQ(p.name, "given surname jr.");
         EXPECT_EQ(p.alternate_names, (Strings{"Smith Jones", "Anna Maria Berg", "Berg"}));
       }},
      {"empty name waits for a real one",
       {"1 NAME //", "1 NAME \xC2\xA0 Ann\tB ", "1 SEX M", "1 SEX F"},
       [](const auto& p) {
         // The empty "//" name is not taken as the name and leaves no alternate. The next one,
         // with a no-break space and a tab, reads "Ann B". A later SEX line replaces an earlier
         // one.
         EXPECT_EQ(p.name, "Ann B");
         EXPECT_TRUE(p.alternate_names.empty());
         EXPECT_EQ(p.sex, "F");
       }},
      {"details of events",
       {"1 BIRT Y", "1 DEAT", "2 CAUS Fever", "1 OCCU Farmer", "2 TYPE Main", "2 CAUS Drought", "1 EVEN Y",
        "1 FACT Tall", "1 GRAD", "1 GRAD Oxford", "1 RESI", "2 CONT Line", "2 CONC  end"},
       [](const auto& p) {
         // Thirteen lines give eight facts, because CAUS, TYPE, CONT and CONC only add to the fact
         // above them. BIRT Y keeps no detail, EVEN Y keeps "Y", a bare GRAD reads "Graduation",
         // OCCU joins its parts with "; ", and under RESI, CONT starts a new line while CONC
         // appends directly: "" + "\nLine" + " end".
         ASSERT_EQ(p.facts.size(), 8u);
         Strings kinds, details;
         for (const auto& f : p.facts) kinds.push_back(f.kind), details.push_back(f.detail);
         EXPECT_EQ(kinds, (Strings{"birth", "death", "occupation", "other", "other", "other", "other", "residence"}));
         EXPECT_EQ(details, (Strings{"", "Cause: Fever", "Farmer; Type: Main; Cause: Drought", "Y", "Tall",
                                     "Graduation", "Graduation: Oxford", "\nLine end"}));
       }},
      {"date, place and source of an event",
       {"1 BIRT", "2 DATE ABT 1900", "2 DATE 1 JAN 1901", "2 PLAC Leeds,  Yorkshire", "2 SOUR @S1@", "2 SOUR @S2@"},
       [](const auto& p) {
         const auto& f = p.facts.at(0);
         // Of the two DATE lines the later wins, as does the later SOUR pointer; the place keeps
         // its double space.
         EXPECT_EQ(f.date, "1 JAN 1901");
         EXPECT_EQ(f.place, "Leeds,  Yorkshire");
         EXPECT_EQ(f.source, "@S2@");
       }},
      {"a place cut into continuation lines is one place",
       {"1 RESI", "2 PLAC Mester (Kossuth utca 7., Kismaros, Pest, 2623, Magyaror", "3 CONC szÃ¡g)", "3 MAP",
        "4 LATI N47.8", "3 CONC dropped", "2 DATE 1901", "3 CONC  later", "1 BIRT", "2 PLAC Leeds", "2 NOTE At home",
        "3 CONC  early"},
       [](const auto& p) {
         // A level-3 CONC under PLAC appends to the place with no space added. The CONC after MAP
         // and LATI continues the MAP and is dropped, a CONC under DATE leaves the date "1901",
         // and a CONC under an event's NOTE joins that note.
         EXPECT_EQ(p.facts.at(0).place, "Mester (Kossuth utca 7., Kismaros, Pest, 2623, MagyarorszÃ¡g)");
         EXPECT_EQ(p.facts.at(0).date, "1901");
         EXPECT_EQ(p.facts.at(1).place, "Leeds");
         EXPECT_EQ(p.facts.at(1).notes, (Strings{"At home early"}));
       }},
      {"every person fact kind",
       {"1 BIRT", "1 CHR", "1 BAPM", "1 DEAT", "1 BURI", "1 MARR", "1 RESI", "1 IMMI", "1 _MIL", "1 NATU", "1 CENS",
        "1 OCCU", "1 EMIG", "1 ADOP", "1 ORDN", "1 RETI", "1 PROB", "1 _MDCL"},
       [](const auto& p) {
         // Each of the 18 tags gives one fact in file order. CHR and BAPM both become baptism, and
         // the underscore tags _MIL and _MDCL are recognised too.
         Strings kinds;
         for (const auto& f : p.facts) kinds.push_back(f.kind);
         EXPECT_EQ(kinds, (Strings{"birth", "baptism", "baptism", "death", "burial", "marriage", "residence",
                                   "immigration", "military", "naturalization", "census", "occupation", "emigration",
                                   "adoption", "ordination", "retirement", "probate", "medical"}));
       }},
      {"notes and continuations",
       {"1 NOTE Line one", "2 CONT Line two", "2 CONC  end", "1 TITL Sir", "2 CONC !", "1 _WLNK", "2 TITL Archive",
        "1 SOUR @S1@", "2 CONT dropped"},
       [](const auto& p) {
         // A level-1 TITL becomes a "Title:" note with its CONC joined on. An empty _WLNK with a
         // TITL gives the empty link and the title around a separator. A SOUR pointer becomes a
         // note, and the CONT under it is dropped.
         EXPECT_EQ(p.notes, (Strings{"Line one\nLine two end", "Title: Sir!", "Web link:  \xC2\xB7 Archive",
                                     "GEDCOM source reference: @S1@"}));
       }},
      {"event notes fold into the detail",
       {"1 BIRT", "2 NOTE Born at home", "3 CONC  early", "1 OCCU Farmer", "2 NOTE first", "2 NOTE second",
        "3 CONT more"},
       [](const auto& p) {
         // An event with no value of its own takes its note as its detail. OCCU Farmer with two
         // notes joins value and notes with line feeds, while notes keeps each note apart, with
         // the CONT inside the second.
         EXPECT_EQ(p.facts.at(0).detail, "Born at home early");
         EXPECT_EQ(p.facts.at(1).detail, "Farmer\nfirst\nsecond\nmore");
         EXPECT_EQ(p.facts.at(1).notes, (Strings{"first", "second\nmore"}));
       }},
      {"adoptive families",
       {"1 FAMC @F2@", "2 PEDI Adopted", "1 FAMC @F4@", "2 PEDI birth", "1 ADOP", "2 FAMC @F3@", "1 BIRT",
        "2 FAMC @F5@", "1 FAMC @F6@", "1 NOTE x", "2 PEDI adopted"},
       [](const auto& p) {
         // A FAMC counts as adoptive when its PEDI reads adopted in any letter case (@F2@), or
         // when it sits under ADOP (@F3@). A FAMC under BIRT, a PEDI of birth, and a PEDI under a
         // NOTE (@F6@) do not count.
         EXPECT_EQ(p.adoptive_families, (std::unordered_set<std::string>{"@F2@", "@F3@"}));
       }},
      {"media references",
       {"1 OBJE", "2 FILE a.jpg", "2 TITL A", "3 FILE deep.jpg", "1 _PHOTO @M9@", "1 RESI", "2 OBJE", "3 FILE r.jpg",
        "2 DATE 1900"},
       [](const auto& p) {
         // The FILE nested under the first OBJE's TITL replaces "a.jpg". _PHOTO with a pointer
         // gives a media entry holding only that xref. An OBJE inside RESI adds a third entry, and
         // the level-2 DATE after it does not become the residence's date.
         ASSERT_EQ(p.media.size(), 3u);
         EXPECT_EQ(p.media[0].file, "deep.jpg");
         EXPECT_EQ(p.media[0].title, "A");
         EXPECT_EQ(p.media[0].xref, std::nullopt);
         EXPECT_EQ(p.media[1].xref, "@M9@");
         EXPECT_EQ(p.media[2].file, "r.jpg");
         EXPECT_EQ(p.facts.at(0).date, "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "0 HEAD\n0 @I1@ INDI\n" + ged(c.lines) + "0 TRLR\n";
    auto parsed = parsed_ok(text);
    c.check(person(parsed));
  }
}

// One text holds three families. Its people are checked afterwards for the family notes and facts
// they receive.
TEST(GedcomParseTest, FamilyRecords) {
  auto parsed = parsed_ok(body({
      "0 @I1@ INDI",
      "1 NAME Husband",
      "1 BIRT",
      "0 @I2@ INDI",
      "1 NAME Wife",
      "0 @F1@ FAM",
      "1 HUSB @I0@",
      "1 HUSB @I1@",
      "1 WIFE @I2@",
      "1 CHIL @I3@",
      "1 CHIL @I3@",
      "1 MARR Y",
      "2 DATE 1900",
      "2 PLAC St Mary's, Kis",
      "3 CONC maros",
      "2 NOTE At church",
      "3 CONT Sunny",
      "2 AGE 20",
      "1 EVEN Y",
      "1 DIV",
      "1 ENGA",
      "1 NOTE Happy",
      "2 CONC  couple",
      "1 _SREL Unmarried",
      "1 SOUR @S1@",
      "1 CHAN",
      "2 DATE 1 JAN 2000",
      "0 @F2@ FAM",
      "1 HUSB @I1@",
      "1 WIFE @I1@",
      "1 MARR",
      "1 NOTE @N9@",
      "1 _SREL MARRIED",
      "0 FAM",
      "1 WIFE",
      "1 _SREL  ",
  }));
  // The later HUSB line wins over @I0@, and the repeated CHIL is kept twice. "_SREL Unmarried"
  // sets the relationship and adds both a note and an "other" fact, which with MARR, EVEN, DIV and
  // ENGA makes five facts.
  ASSERT_EQ(parsed.families.size(), 3u);
  const auto& f = parsed.families[0];
  EXPECT_EQ(f.xref, "@F1@");
  EXPECT_EQ(f.husband, "@I1@");
  EXPECT_EQ(f.children, (Strings{"@I3@", "@I3@"}));
  EXPECT_EQ(f.relationship, "Unmarried");
  EXPECT_EQ(f.notes, (Strings{"Happy couple", "Relationship: Unmarried", "GEDCOM source reference: @S1@"}));
  Strings kinds, details;
  for (const auto& fact : f.facts) kinds.push_back(fact.kind), details.push_back(fact.detail);
  EXPECT_EQ(kinds, (Strings{"marriage", "other", "divorce", "engagement", "other"}));
  // The marriage's NOTE and its CONT become the marriage detail, while EVEN Y here keeps no
  // detail, unlike a person's EVEN Y above.
  EXPECT_EQ(details, (Strings{"At church\nSunny", "", "", "", "Relationship: Unmarried"}));
  // "_SREL MARRIED" keeps its letters and adds a note but no fact, so @F2@ holds only its MARR.
  EXPECT_EQ(parsed.families[1].relationship, "MARRIED");
  EXPECT_EQ(parsed.families[1].facts.size(), 1u);
  // A family with no xref keeps an empty one. A WIFE line with no value makes an empty but present
  // wife, while the missing HUSB stays absent, and a blank _SREL adds no fact.
  EXPECT_EQ(parsed.families[2].xref, "");
  EXPECT_EQ(parsed.families[2].wife, "");
  EXPECT_EQ(parsed.families[2].husband, std::nullopt);
  EXPECT_TRUE(parsed.families[2].facts.empty());

  // Partners receive the family's notes and a copy of its facts after their own; a family whose
  // partners are one person gives that person one copy.
  const auto& husband = person(parsed, 0);
  // The husband's own BIRT comes first, then the five facts of @F1@, then one MARR from @F2@: he
  // is both partners there but gets one copy.
  ASSERT_EQ(husband.facts.size(), 1u + 5u + 1u);
  EXPECT_EQ(husband.facts[1].detail, "At church\nSunny");
  EXPECT_EQ(husband.facts[1].date, "1900");
  // The copied marriage keeps the place joined from its CONC line: "St Mary's, Kis" + "maros".
  EXPECT_EQ(husband.facts[1].place, "St Mary's, Kismaros");
  EXPECT_EQ(husband.notes,
            (Strings{"Family note: Happy couple", "Family note: Relationship: Unmarried",
                     "Family note: GEDCOM source reference: @S1@",
                     "Family note: Unresolved GEDCOM note reference: @N9@", "Family note: Relationship: MARRIED"}));
  // The wife has no facts of her own, so she holds @F1@'s five facts and its three notes only.
  const auto& wife = person(parsed, 1);
  EXPECT_EQ(wife.facts.size(), 5u);
  EXPECT_EQ(wife.notes.size(), 3u);

  // The three missing relationship references are HUSB @I0@ and the two CHIL @I3@ lines. CHAN is
  // counted once, though a DATE sits under it. AGE under a family event is keyed FAMILY_EVENT, and
  // these two keys appear sorted, FAM:CHAN before FAMILY_EVENT:AGE.
  EXPECT_EQ(
      parsed.warnings,
      (Strings{"1 shared note reference(s) could not be resolved; their identifiers were retained in person notes.",
               "3 relationship reference(s) point to people not present in this GEDCOM",
               "1 unsupported FAM:CHAN tag(s) retained in the original file",
               "1 unsupported FAMILY_EVENT:AGE tag(s) retained in the original file"}));
}

TEST(GedcomParseTest, SourcesRepositoriesNotesAndMediaRecords) {
  auto parsed = parsed_ok(body({
      "0 @S1@ SOUR",
      "1 TITL Parish",
      "2 CONC  book",
      "2 CONT of births",
      "1 ABBR PB",
      "1 REPO @R1@",
      "0 @S2@ SOUR",
      "1 TITL Census",
      "1 REPO @R2@",
      "2 CONT dropped",
      "0 @S3@ SOUR",
      "1 TITL Old",
      "0 @S3@ SOUR",
      "0 SOUR",
      "1 TITL No xref",
      "0 @R1@ REPO",
      "1 NAME Archive",
      "2 CONT dropped",
      "0 @R3@ REPO",
      "0 REPO",
      "0 @N1@ NOTE Shared",
      "1 CONC  text",
      "2 CONT deep",
      "0 @N2@ NOTE",
      "0 @M1@ OBJE",
      "1 FILE photos/a.jpg",
      "1 TITL Portrait",
      "2 FILE deeper.jpg",
      "0 @M1@ OBJE",
      "1 TITL Kept",
      "0 @I1@ INDI",
      "1 NOTE @N1@",
      "1 NOTE see @N1@",
      "1 NOTE @",
      "1 OBJE @M1@",
      "1 OBJE @M1@",
      "2 TITL Own",
      "1 OBJE @M2@",
      "1 OBJE",
      "2 FILE own.jpg",
      "0 _EVDEF",
      "0 @X1@ _LOC",
      "1 NAME dropped",
      "0 _EVDEF",
  }));
  EXPECT_EQ(parsed.sources.size(), 3u);
  // @S1@ stores its ABBR "PB" rather than its joined title. The second @S3@ record, with no TITL,
  // leaves that source empty. The source without an xref is not stored, so there are three.
  EXPECT_EQ(parsed.sources.at("@S1@"), "PB");
  EXPECT_EQ(parsed.sources.at("@S2@"), "Census");
  EXPECT_EQ(parsed.sources.at("@S3@"), "");
  // Two sources link a repository: @S1@ to @R1@, and @S2@ to @R2@, which is missing.
  EXPECT_EQ(parsed.source_repositories.size(), 2u);
  EXPECT_EQ(parsed.repositories.at("@R1@"), "Archive");
  // In the shared note, CONC appends " text" and the level-2 CONT under that CONC still adds
  // "\ndeep".
  EXPECT_EQ(parsed.notes.at("@N1@"), "Shared text\ndeep");
  // The repeated @M1@ keeps the file of the first record and takes the title of the second, and
  // the FILE nested under TITL does not replace the file.
  EXPECT_EQ(parsed.media.at("@M1@").file, "photos/a.jpg");
  EXPECT_EQ(parsed.media.at("@M1@").title, "Kept");

  const auto& p = person(parsed);
  // A NOTE that is only a pointer is replaced by the shared text. "see @N1@" is kept as written,
  // and a lone "@" is reported as an unresolved note reference.
  EXPECT_EQ(p.notes, (Strings{"Shared text\ndeep", "see @N1@", "Unresolved GEDCOM note reference: @"}));
  // Each OBJE gives one entry. A pointer takes the record's file and title, a TITL under the
  // pointer overrides the title, the unknown @M2@ leaves the file empty, and an OBJE with its own
  // FILE keeps that file.
  ASSERT_EQ(p.media.size(), 4u);
  EXPECT_EQ(p.media[0].file, "photos/a.jpg");
  EXPECT_EQ(p.media[0].title, "Kept");
  EXPECT_EQ(p.media[1].title, "Own");
  EXPECT_EQ(p.media[2].file, "");
  EXPECT_EQ(p.media[3].file, "own.jpg");

  // @R3@ is the repository no source links. All four of the person's media references go
  // unresolved, since no files exist beside the default path.
  Strings expected = {
      "1 shared note reference(s) could not be resolved; their identifiers were retained in person notes.",
      "Source @S2@ refers to repository @R2@, which is missing from this GEDCOM.",
      "1 repository record(s) have no linked source and remain in the original GEDCOM only.",
      "2 unsupported _EVDEF tag(s) retained in the original file",
      "1 unsupported _LOC tag(s) retained in the original file",
      "Some people have no name and will appear as Unknown person.",
      "4 media reference(s) could not be resolved locally and will remain in the original GEDCOM.",
  };
  EXPECT_EQ(parsed.warnings, expected);
}

// A citation's page, data and quality have no place in the tree's records: the import notes count
// them as kept only in the original file, each with what is written below it (a DATA's DATE and
// TEXT, a template's FIELD, NAME and VALUE lines, which would read as the source's own), and the
// lines after them read as before.
TEST(GedcomParseTest, CitationDetailsAreCountedAsKeptInTheOriginalFile) {
  // Citation details are counted per kind while the event's own lines after them still apply. The
  // level-2 DATE after the citation is the birth date, not the DATA's DATE, and the person-level
  // SOUR with its PAGE becomes a note.
  auto parsed = parsed_ok(body({
      "0 @I1@ INDI",
      "1 NAME Ann",
      "1 BIRT",
      "2 SOUR @S1@",
      "3 PAGE Folio 12",
      "4 CONC , entry 3",
      "3 DATA",
      "4 DATE 1 JAN 1850",
      "4 TEXT Ann, daughter of",
      "5 CONT John",
      "3 QUAY 3",
      "3 _TMPLT",
      "4 FIELD",
      "5 NAME Page",
      "5 VALUE Folio 12",
      "2 DATE 1850",
      "2 NOTE Born at home",
      "3 CONT early",
      "1 SOUR @S2@",
      "2 PAGE p. 4",
      "1 NOTE Kept",
      "0 @F1@ FAM",
      "1 HUSB @I1@",
      "1 MARR",
      "2 SOUR @S1@",
      "3 PAGE Folio 40",
      "2 PLAC Leeds",
      "0 @S1@ SOUR",
      "1 TITL Parish register",
      "2 CONC  of Leeds",
  }));
  const auto& ann = person(parsed);
  ASSERT_EQ(ann.facts.size(), 2u);
  EXPECT_EQ(ann.facts[0].source, "@S1@");
  EXPECT_EQ(ann.facts[0].date, "1850");
  EXPECT_EQ(ann.facts[0].detail, "Born at home\nearly");
  // The second fact is the family's marriage copied to Ann as husband; its PLAC after the
  // citation's PAGE is still read.
  EXPECT_EQ(ann.facts[1].place, "Leeds");
  EXPECT_EQ(ann.notes, (Strings{"GEDCOM source reference: @S2@", "Kept"}));
  EXPECT_EQ(parsed.sources.at("@S1@"), "Parish register of Leeds");
  // Three PAGE lines are counted, from the event, the person and the family. The lines below DATA
  // and _TMPLT add nothing to the counts.
  EXPECT_EQ(parsed.warnings, (Strings{
                                 "1 unsupported SOUR:DATA tag(s) retained in the original file",
                                 "3 unsupported SOUR:PAGE tag(s) retained in the original file",
                                 "1 unsupported SOUR:QUAY tag(s) retained in the original file",
                                 "1 unsupported SOUR:_TMPLT tag(s) retained in the original file",
                             }));
}

// A citation written out under an event, rather than pointing at a source record, is the only
// record of where the event was read: it becomes a note of the person, or of the family (whose notes
// reach the partners), beside the notes that source lines of the record itself give.
TEST(GedcomParseTest, EventCitationsInWordsAreKeptAsNotes) {
  const std::string link =
      "Registro n\xC2\xBA 451 da imagem 177 no link https://www.familysearch.org/ark:/61903/3:1:939";
  struct Case {
    const char* what;
    Strings lines;                      // the records after the person @I1@ and its name line
    Strings notes;                      // @I1@'s notes
    std::optional<std::string> source;  // the first fact's source
    Strings warnings;
  } cases[] = {
      {"a person's event",
       {"1 BIRT", "2 DATE 26 JAN 1948", "2 SOUR " + link, "2 PLAC Porto"},
       {"GEDCOM source reference: " + link},
       std::nullopt,
       {}},
      {"continuation lines join the citation; its details are counted as before",
       {"1 BAPM", "2 SOUR Parish register of Leeds", "3 CONT entry 12", "3 CONC , folio 4", "3 PAGE p. 1",
        "4 CONC  more"},
       {"GEDCOM source reference: Parish register of Leeds\nentry 12, folio 4"},
       std::nullopt,
       {"1 unsupported SOUR:PAGE tag(s) retained in the original file"}},
      {"several on one event, in file order among the person's notes",
       {"1 NOTE First", "1 DEAT", "2 SOUR Death register", "2 NOTE At home", "2 SOUR Obituary", "1 NOTE Last"},
       {"First", "GEDCOM source reference: Death register", "GEDCOM source reference: Obituary", "Last"},
       std::nullopt,
       {}},
      {"a pointer is the event's source as before, the last one winning, and makes no note",
       {"1 BIRT", "2 SOUR @S1@", "3 CONT dropped", "2 SOUR @S2@"},
       {},
       "@S2@",
       {}},
      {"a pointer and words on two lines: the pointer stays the source whichever comes last",
       {"1 BIRT", "2 SOUR @S1@", "2 SOUR Letter from an aunt", "1 DEAT", "2 SOUR Gravestone", "2 SOUR @S2@"},
       {"GEDCOM source reference: Letter from an aunt", "GEDCOM source reference: Gravestone"},
       "@S1@",
       {}},
      {"a pointer followed by words on one line names no record, so the line is kept whole",
       {"1 BIRT", "2 SOUR @S1@ p. 12"},
       {"GEDCOM source reference: @S1@ p. 12"},
       std::nullopt,
       {}},
      {"an empty citation leaves no note",
       {"1 BIRT", "2 SOUR", "1 DEAT", "2 SOUR  ", "3 CONC  "},
       {},
       std::nullopt,
       {}},
      {"the record's own source lines read as before",
       {"1 SOUR Family bible", "2 CONT dropped", "1 BIRT", "2 SOUR Bible page", "3 CONT two"},
       {"GEDCOM source reference: Family bible", "GEDCOM source reference: Bible page\ntwo"},
       std::nullopt,
       {}},
      {"a family's event: its partners have it as a family note",
       {"1 NOTE Own", "0 @F1@ FAM", "1 HUSB @I1@", "1 MARR", "2 SOUR Civil record 1920", "3 CONC , Porto",
        "2 DATE 1920", "1 DIV", "2 SOUR @S1@"},
       {"Own", "Family note: GEDCOM source reference: Civil record 1920, Porto"},
       std::nullopt,
       {}},
  };
  // Each case's lines follow a fixed person @I1@ named Ana, so the notes compared are Ana's and
  // include family notes when she is a partner.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "0 HEAD\n0 @I1@ INDI\n1 NAME Ana\n";
    for (const auto& line : c.lines) (text += line) += '\n';
    auto parsed = parsed_ok(text + "0 TRLR\n");
    const auto& ana = person(parsed);
    EXPECT_EQ(ana.notes, c.notes);
    // Only the first fact's source is compared, and only when a fact exists, so a case with no
    // facts does not index past the end.
    if (!ana.facts.empty()) EXPECT_EQ(ana.facts[0].source, c.source);
    EXPECT_EQ(parsed.warnings, c.warnings);
  }

  // The family keeps the note itself, and its event keeps its date and its pointer.
  auto parsed = parsed_ok(body({"0 @I1@ INDI", "0 @I2@ INDI", "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 MARR",
                                "2 SOUR Civil record", "2 SOUR @S1@", "2 DATE 1920"}));
  // With words and a pointer under one MARR, the words become the family's own note with no
  // prefix, while the pointer and the DATE after it stay on the event.
  ASSERT_EQ(parsed.families.size(), 1u);
  EXPECT_EQ(parsed.families[0].notes, Strings{"GEDCOM source reference: Civil record"});
  EXPECT_EQ(parsed.families[0].facts.at(0).source, "@S1@");
  EXPECT_EQ(parsed.families[0].facts.at(0).date, "1920");
  // The wife @I2@ receives the same citation with the "Family note:" prefix.
  EXPECT_EQ(person(parsed, 1).notes, Strings{"Family note: GEDCOM source reference: Civil record"});
}

TEST(GedcomParseTest, WarningsComeInTheirOrder) {
  TempDir dir;
  // The gedcom path given below lies in this folder, so "photos/a.jpg" resolves beside it and is
  // reported as one file to copy.
  write_file(dir.path() / "photos" / "a.jpg", "jpeg");
  std::string text = body({
      "1 CHAR ANSEL",
      "1 CHAR utf-8",
      "1 CHAR UTF-8",
      "0 @I1@ INDI",
      "1 NOTE @N1@",
      "1 _UID 1",
      "1 _UID 2",
      "1 DEAT",
      "2 AGE 80",
      "1 OBJE",
      "2 FILE photos/a.jpg",
      "1 OBJE",
      "2 FILE https://example.org/a.jpg",
      "0 @I2@ INDI",
      "0 @F1@ FAM",
      "1 CHIL @I9@",
  });
  // The passed-in decoding warning must come first, ahead of every warning the parse makes itself.
  auto parsed = gedcom::parse_text(text, {"decoding warning"}, (dir.path() / "family.ged").string());
  ASSERT_TRUE(parsed) << parsed.error();
  // The later CHAR line sets the encoding. Every declaration not spelled exactly "UTF-8" gets its
  // own warning, lowercase "utf-8" included.
  EXPECT_EQ(parsed->encoding, "UTF-8");
  // The URL reference counts among the unresolved media, @I9@ is the missing relationship
  // reference, and @I2@ is the person with no name.
  Strings expected = {
      "decoding warning",
      "Declared encoding ANSEL; non-UTF-8 characters need review.",
      "Declared encoding utf-8; non-UTF-8 characters need review.",
      "1 shared note reference(s) could not be resolved; their identifiers were retained in person notes.",
      "1 relationship reference(s) point to people not present in this GEDCOM",
      "1 unsupported EVENT:AGE tag(s) retained in the original file",
      "2 unsupported INDI:_UID tag(s) retained in the original file",
      "Some people have no name and will appear as Unknown person.",
      "1 locally available media file(s) will be copied into this tree.",
      "1 media reference(s) could not be resolved locally and will remain in the original GEDCOM.",
  };
  EXPECT_EQ(parsed->warnings, expected);
}

// A value of megabytes is shortened to what the tree stores, between characters, and the import
// notes say how many were; a person's notes share one bound as they are stored together.
TEST(GedcomParseTest, LongTextsAreBoundedAndTheNotesSaySo) {
  // Two bounds apply: 500 characters for names, dates and places, and 100000 for notes, details
  // and source titles. Both are counted in characters, not bytes.
  const std::string huge(3'000'000, 'N');
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "\xC3\xA9";
  std::string note_lines = "1 NOTE " + std::string(60'000, 'a') + "\n2 CONC " + std::string(60'000, 'b');
  std::string text = body({
      "0 @I1@ INDI",
      "1 NAME " + huge + " /Smith/",
      "1 NAME " + accented,
      "1 SEX M",
      note_lines,
      "1 NOTE second",
      "1 BIRT",
      "2 PLAC " + huge,
      "2 DATE 1900",
      "1 OCCU " + huge,
      "0 @I2@ INDI",
      "1 NAME Ann /Smith/",
      "1 NOTE " + std::string(99'999, 'c'),
      "1 NOTE d",
      "0 @I3@ INDI",
      "1 NAME Bo",
      "1 NOTE " + std::string(99'998, 'e'),
      "1 NOTE f",
      "1 NOTE g",
      "0 @S1@ SOUR",
      "1 TITL " + huge,
  });
  auto parsed = parsed_ok(text);
  ASSERT_EQ(parsed.people.size(), 3u);
  const auto& smith = person(parsed, 0);
  // The 500-character cut falls inside the given name, so " /Smith/" is lost as well.
  EXPECT_EQ(smith.name, std::string(500, 'N'));
  ASSERT_EQ(smith.alternate_names.size(), 1u);
  // The accented name has 600 two-byte characters; the bound keeps 500, which are the first 1000
  // bytes, and never splits a character.
  EXPECT_EQ(smith.alternate_names[0], accented.substr(0, 1000));
  EXPECT_EQ(smith.sex, "M");
  // 120000 characters of the first note fill the bound; the second note gives way.
  EXPECT_EQ(smith.notes, (Strings{std::string(60'000, 'a') + std::string(40'000, 'b')}));
  ASSERT_EQ(smith.facts.size(), 2u);
  EXPECT_EQ(smith.facts[0].place, std::string(500, 'N'));
  EXPECT_EQ(smith.facts[0].date, "1900");
  EXPECT_EQ(smith.facts[1].detail, std::string(100'000, 'N'));
  // Notes joined by a line feed: 99999 + 1 + 1 would be one over, so "d" goes.
  EXPECT_EQ(person(parsed, 1).notes, (Strings{std::string(99'999, 'c')}));
  // 99998 + 1 + 1 fits exactly; "g" goes.
  EXPECT_EQ(person(parsed, 2).notes, (Strings{std::string(99'998, 'e'), "f"}));
  EXPECT_EQ(parsed.sources.at("@S1@"), std::string(100'000, 'N'));

  // The check guards the index arithmetic below, since the size of the other warnings is not fixed
  // here.
  ASSERT_GE(parsed.warnings.size(), 2u);
  EXPECT_EQ(parsed.warnings[parsed.warnings.size() - 2],
            "3 name(s), date(s), place(s) or other short text(s) longer than 500 characters were shortened; the "
            "original GEDCOM keeps them in full.");
  EXPECT_EQ(parsed.warnings.back(),
            "5 note(s), detail(s) or source title(s) longer than 100000 characters were shortened; the original "
            "GEDCOM keeps them in full.");

  // A value exactly at its bound is neither cut nor reported, so both bounds include their limit.
  auto plain =
      parsed_ok(body({"0 @I1@ INDI", "1 NAME " + std::string(500, 'x'), "1 NOTE " + std::string(100'000, 'y')}));
  EXPECT_EQ(person(plain).name.size(), 500u);
  EXPECT_TRUE(plain.warnings.empty());
}

TEST(GedcomParseTest, ParseReadsDecodesAndKeepsTheDecodingWarningFirst) {
  TempDir dir;
  std::string text = body({"1 CHAR ANSI", "0 @I1@ INDI", "1 NAME Jos\xE9"});
  write_file(dir.path() / "latin.ged", text);
  // parse reads the file, decodes byte 0xE9 as Latin-1 into the UTF-8 pair C3 A9, and puts its
  // decoding warning before the CHAR warning.
  auto parsed = gedcom::parse((dir.path() / "latin.ged").string());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(person(*parsed).name, "Jos\xC3\xA9");
  ASSERT_EQ(parsed->warnings.size(), 2u);
  // Only the first 44 characters of the decoding warning are compared.
  EXPECT_EQ(parsed->warnings[0].substr(0, 44), "Non-UTF-8 characters were decoded as Latin-1");
  EXPECT_EQ(parsed->warnings[1], "Declared encoding ANSI; non-UTF-8 characters need review.");

  auto missing = gedcom::parse((dir.path() / "missing.ged").string());
  ASSERT_FALSE(missing);
  // A missing file is returned as an error carrying the system's message, not as an empty parse.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Written as one program writes a Cyrillic tree: a byte order mark, CRLF lines, and a long note cut
// into CONC lines by bytes, inside a letter.
TEST(GedcomParseTest, AFileWithAMarkAndLettersCutAcrossLinesReadsAsWritten) {
  TempDir dir;
  const std::string text =
      "\xEF\xBB\xBF"
      "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 NAME \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD /\xD0\x9F/\r\n"
      "1 NOTE \xD0\xB4\xD0\r\n2 CONC \xB0 \xE2\x82\r\n2 CONC \xAC\r\n0 TRLR";
  write_file(dir.path() / "cut.ged", text);
  // The byte order mark is skipped. The CONC pieces are joined as bytes before decoding, so the
  // split sequences D0|B0 and E2 82|AC become whole characters and no Latin-1 warning follows.
  auto parsed = gedcom::parse((dir.path() / "cut.ged").string());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(person(*parsed).notes, Strings{"\xD0\xB4\xD0\xB0 \xE2\x82\xAC"});
  EXPECT_TRUE(parsed->warnings.empty()) << parsed->warnings.front();
}

// Everything a parse gives, maps in their own order (the order the import notes and the import
// follow), as one text.
std::string describe(const Result<Parsed>& result) {
  // A refusal is also turned into text, so the parts comparison below covers refusals and their
  // messages.
  if (!result) return "error: " + result.error();
  std::ostringstream out;
  // Each item is bracketed so that empty items and the boundaries between items show in the text.
  auto list = [&](const Strings& items) {
    for (const auto& item : items) out << "[" << item << "]";
    out << "\n";
  };
  auto fact = [&](const gedcom::ImportedFact& f) {
    // An absent source prints as "-", so it differs from an empty one.
    out << "  fact " << f.kind << "|" << f.date << "|" << f.place << "|" << f.detail << "|" << f.source.value_or("-")
        << "\n  ";
    list(f.notes);
  };
  for (const auto& p : result->people) {
    out << "person " << p.xref << "|" << p.name << "|" << p.sex << "\n";
    list(p.alternate_names);
    list(p.notes);
    for (const auto& f : p.facts) fact(f);
    for (const auto& m : p.media) out << "  media " << m.file << "|" << m.title << "|" << m.xref.value_or("-") << "\n";
    // adoptive_families is an unordered set, so it is sorted here; otherwise its iteration order
    // could differ between two equal results.
    Strings adoptive(p.adoptive_families.begin(), p.adoptive_families.end());
    std::ranges::sort(adoptive);
    list(adoptive);
  }
  for (const auto& f : result->families) {
    out << "family " << f.xref << "|" << f.husband.value_or("-") << "|" << f.wife.value_or("-") << "|" << f.relationship
        << "\n";
    list(f.children);
    list(f.notes);
    for (const auto& x : f.facts) fact(x);
  }
  list(result->warnings);
  out << "encoding " << result->encoding << "\n";
  for (const auto* map : {&result->sources, &result->source_repositories, &result->repositories, &result->notes}) {
    for (const auto& [key, value] : *map) out << key << "=" << value << ";";
    out << "\n";
  }
  for (const auto& [key, media] : result->media) out << key << "=" << media.file << "|" << media.title << ";";
  return out.str();
}

// Each text is parsed as one part for reference, then in many part counts, and every description
// must match that reference exactly.
TEST(GedcomParseTest, ReadingInPartsGivesWhatOnePassGives) {
  std::vector<std::string> texts = {
      // Records of every kind, some xrefs repeated in far apart records, so that the cuts between
      // parts fall between the repeats.
      body({
          "1 CHAR ANSEL",        "0 @S1@ SOUR",     "1 TITL Parish",
          "2 CONC  book",        "1 REPO @R1@",     "0 @M1@ OBJE",
          "1 FILE photos/a.jpg", "1 TITL Portrait", "0 @I1@ INDI",
          "1 NAME Ann /Ash/",    "1 SEX F",         "1 BIRT",
          "2 DATE 1801",         "2 PLAC Leeds",    "2 SOUR @S1@",
          "2 NOTE @N1@",         "1 OBJE @M1@",     "1 FAMC @F1@",
          "2 PEDI adopted",      "1 _UID 1",        "0 @N1@ NOTE First",
          "1 CONC  text",        "0 @S2@ SOUR",     "1 TITL Census",
          "1 REPO @R2@",         "0 @R1@ REPO",     "1 NAME Archive",
          "0 @F1@ FAM",          "1 HUSB @I2@",     "1 WIFE @I1@",
          "1 CHIL @I3@",         "1 MARR",          "2 DATE 1820",
          "1 _SREL Married",     "1 _X y",          "0 @I2@ INDI",
          "1 NAME Bob /Ash/",    "1 CHAR utf-8",    "1 OBJE",
          "2 FILE own.jpg",      "1 _UID 2",        "0 @S1@ SOUR",
          "1 ABBR Book",         "0 @M1@ OBJE",     "1 TITL Kept",
          "0 @M2@ OBJE",         "1 FILE b.jpg",    "0 @N1@ NOTE Second",
          "0 @R1@ REPO",         "1 NAME Office",   "0 @S3@ SOUR",
          "1 REPO @R1@",         "0 @I3@ INDI",     "1 NAME Cy /Ash/",
          "1 NOTE @N1@",         "1 OBJE @M2@",     "1 ADOP",
          "2 FAMC @F1@",         "0 @M2@ OBJE",     "1 FILE c.jpg",
          "1 CHAR UTF-8",        "0 _EVDEF",        "0 @S2@ SOUR",
      }),
      // Notes that name no note record, and texts over their bounds, in people far apart.
      body({"0 @I1@ INDI", "1 NAME " + std::string(600, 'a'), "1 NOTE @N9@", "0 @I2@ INDI", "1 NOTE @N1@",
            "1 NOTE " + std::string(60'000, 'b'), "1 NOTE " + std::string(60'000, 'd'), "0 @N1@ NOTE Kept",
            "0 @I3@ INDI", "1 BIRT", "2 NOTE @N8@", "2 PLAC " + std::string(600, 'c'), "0 @F1@ FAM", "1 HUSB @I3@",
            "1 NOTE @N7@", "1 MARR", "2 NOTE @N1@"}),
      // A record open at the very end has no closing line and is dropped.
      "0 HEAD\n0 @I1@ INDI\n1 NAME A\n0 TRLR\n0 @I2@ INDI\n1 NAME B\n",
      // Carriage returns, and level-0 lines that are written in other ways.
      "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A\r\n00 @I2@ INDI\r\n+0 @I3@ INDI\r\n0\r\n0 @I4@ INDI\r\n0 TRLR\r\n",
      // Refusals: a malformed line in the middle (the first of several named), a missing trailer,
      // no people, a repeated person.
      body({"0 @I1@ INDI", "1 NAME A", "0 @I2@ INDI", "x NAME B", "0 @I3@ INDI", "1 NAME C", "0 @I4@ INDI",
            "<p>HTML</p>", "0 @I5@ INDI", "", "0 @I6@ INDI"}),
      // Citation details in records far apart.
      body({"0 @I1@ INDI", "1 BIRT", "2 SOUR @S1@", "3 PAGE 1", "0 @I2@ INDI", "1 SOUR @S1@", "2 PAGE 2", "0 @F1@ FAM",
            "1 MARR", "2 SOUR @S1@", "3 DATA", "4 TEXT t", "0 @I3@ INDI", "1 DEAT", "2 SOUR @S2@", "3 PAGE 3"}),
      // Citations in words under events, continued, in records far apart.
      body({"0 @I1@ INDI",
            "1 BIRT",
            "2 SOUR Register 1",
            "3 CONT line",
            "3 PAGE 1",
            "0 @I2@ INDI",
            "1 DEAT",
            "2 SOUR Register 2",
            "0 @F1@ FAM",
            "1 HUSB @I2@",
            "1 MARR",
            "2 SOUR Register 3",
            "3 CONC  more",
            "0 @I3@ INDI",
            "1 BURI",
            "2 SOUR",
            "0 @I4@ INDI",
            "1 BURI",
            "2 SOUR Register 4",
            "3 CONT end"}),
      "0 HEAD\n0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n-1 NAME B\n0 @I3@ INDI\n",
      "0 HEAD\n0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 NAME B\n",
      body({"0 @S1@ SOUR", "1 TITL A", "0 @S2@ SOUR", "1 TITL B"}),
      body({"0 @I1@ INDI", "1 NAME A", "0 @I2@ INDI", "0 @I1@ INDI"}),
  };
  for (const char* file : {"555SAMPLE.GED", "royal92.ged", "kennedy.ged", "REMARR.GED"}) {
    // The samples are read in binary so that carriage returns and non-UTF-8 bytes reach the parser
    // unchanged; an empty read means the file was not found.
    std::ifstream in(std::filesystem::path(WENDRAKE_SAMPLES_DIR) / file, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(texts.back().empty()) << file;
  }
  for (const auto& text : texts) {
    const std::string whole = describe(gedcom::parse_text_in_parts(text, {"decoding warning"}, "/nowhere/a.ged", 1));
    // Part counts such as 500 exceed the line count of the short texts, which tests parts holding
    // few lines or none.
    for (size_t parts : {2, 3, 4, 5, 7, 11, 16, 29, 64, 500}) {
      // On a mismatch the message names the part count and the first 300 characters of the text.
      EXPECT_EQ(describe(gedcom::parse_text_in_parts(text, {"decoding warning"}, "/nowhere/a.ged", parts)), whole)
          << parts << " parts of\n"
          << text.substr(0, 300);
    }
  }
}

}  // namespace

namespace {

TEST(GedcomPersonIndexTest, FindsEveryPersonAndNoOneElse) {
  // Enough people that the table wraps and xrefs share slots, as in a large file.
  std::vector<gedcom::ImportedPerson> people(20'000);
  // The xrefs run from "@I0@" to "@I19999@", each distinct.
  for (size_t i = 0; i < people.size(); ++i) people[i].xref = "@I" + std::to_string(i) + "@";
  auto index = gedcom::PersonIndex::build(people);
  ASSERT_TRUE(index);
  // find gives the person's position in the vector the index was built from.
  for (size_t i = 0; i < people.size(); ++i) EXPECT_EQ(index->find(people[i].xref), i);
  // Lookups match exactly: one past the last number, a missing "@", lowercase, an empty string and
  // a trailing space are all absent.
  for (const char* absent : {"@I20000@", "@I-1@", "I1", "@i1@", "", "@I1@ "}) {
    EXPECT_FALSE(index->contains(absent)) << absent;
  }

  struct Case {
    const char* name;
    size_t at;
    std::string xref;
  };
  const Case kRefused[] = {
      {"first xref again at the end", people.size() - 1, "@I0@"},
      {"neighbour's xref", 1, "@I0@"},
      {"empty xref first", 0, ""},
      {"empty xref last", people.size() - 1, ""},
  };
  // Each refused case copies the full list and changes one xref, so a build fails on a repeat or
  // an empty xref at either end.
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    auto changed = people;
    changed[c.at].xref = c.xref;
    EXPECT_FALSE(gedcom::PersonIndex::build(changed));
  }
  const std::vector<gedcom::ImportedPerson> nobody;
  // Building from no people succeeds, and the result is used directly, but it finds nobody.
  EXPECT_EQ(gedcom::PersonIndex::build(nobody)->find("@I1@"), std::nullopt);
}

}  // namespace
