// Reading the chosen file (plain or zipped) within the import limit, and decoding its bytes.

#include "gedcom/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "gedcom/archive.h"
#include "gedcom/preview.h"
#include "gedcom_test_files.h"
#include "support/odd_files.h"
#include "support/support.h"

namespace {

using gedcom_test::write_file;
using gedcom_test::write_zip;
using gedcom_test::ZipEntry;
using testing_support::TempDir;

// The refusal text for the default limit. Later tests expect exactly this sentence for a plain
// file one byte past gedcom::kImportLimit, and for a zip entry that declares more than it.
constexpr const char* kTooLarge = "GEDCOM exceeds the 100 MB import limit";

// The limit is a parameter so the boundaries are tried at a few kilobytes; a plain file or an
// entry of exactly the limit is read, a byte more is refused, and an entry that declares more is
// never inflated while one that understates its size is stopped a byte past the limit.
TEST(GedcomReadTest, TheLimitHoldsForPlainFilesAndArchiveEntries) {
  // A limit this small is not shown in megabytes: read_gedcom's message gives the byte count, as
  // in "4000 bytes".
  constexpr uint64_t kLimit = 4000;
  const std::string refused = "GEDCOM exceeds the 4000 bytes import limit";
  struct Case {
    const char* what;
    bool zipped;
    uint64_t size;
    // std::nullopt keeps the size the zip writer recorded. A value is patched into both zip
    // headers by set_declared_size, whose field is 32 bits wide.
    std::optional<uint32_t> declared;  // what the archive claims instead of the true size
    std::string error;
  };
  // How the zip rows trace. "Understating far over" holds 200000 bytes but claims 10, and is still
  // refused. "Declaring a byte over" holds 10 bytes but claims 4001, and is refused without
  // reading them. "Declaring the limit" claims exactly 4000 and is read, so a declared size fails
  // only when it is greater than the limit.
  const Case cases[] = {
      {"plain, exactly the limit", false, kLimit, std::nullopt, ""},
      {"plain, a byte over", false, kLimit + 1, std::nullopt, refused},
      {"plain, empty", false, 0, std::nullopt, ""},
      {"zipped, exactly the limit", true, kLimit, std::nullopt, ""},
      {"zipped, a byte over", true, kLimit + 1, std::nullopt, refused},
      {"zipped, understating a byte over", true, kLimit + 1, 1000, refused},
      {"zipped, understating far over", true, 50 * kLimit, 10, refused},
      {"zipped, declaring a byte over", true, 10, kLimit + 1, refused},
      {"zipped, declaring the limit", true, kLimit, kLimit, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The file name is reused on each pass. write_file truncates and write_zip opens with
    // ZIP_TRUNCATE, so every case replaces the previous one. The extension alone decides whether
    // read_gedcom takes the archive path.
    auto file = dir.path() / (c.zipped ? "family.zip" : "family.ged");
    const std::string bytes(c.size, 'x');
    if (c.zipped) {
      write_zip(file, {{"family.ged", bytes}});
      // The patch comes after the archive is written, because libzip records the true size.
      if (c.declared) gedcom_test::set_declared_size(file, "family.ged", *c.declared);
    } else {
      write_file(file, bytes);
    }
    // The limit is passed here; the other tests leave it out and get gedcom::kImportLimit.
    auto read = gedcom::read_gedcom(file.string(), kLimit);
    // Success is mapped to an empty string, so one comparison checks both outcomes. An empty error
    // in the table means the read must succeed.
    EXPECT_EQ(read ? "" : read.error(), c.error) << c.what;
    // The content must come back byte for byte, the empty plain file included.
    if (read) EXPECT_EQ(*read, bytes) << c.what;
  }
  // The units step by 1000, not 1024: 200,000,000 bytes is "200 MB" and 10,000,000,000 is "10 GB".
  // The second value does not fit in 32 bits.
  EXPECT_EQ(gedcom::limit_text(200'000'000), "200 MB");
  EXPECT_EQ(gedcom::limit_text(10'000'000'000), "10 GB");
}

// The real limit, 100 MB: a file of that many bytes is read whole, one a byte longer is refused. The
// file is sparse, so the case costs reading it, not writing it.
TEST(GedcomReadTest, PlainFileAtTheLimitIsAcceptedAndOneByteMoreIsRefused) {
  TempDir dir;
  auto file = dir.path() / "big.ged";
  // resize_file grows the empty file with zero bytes, so the read returns kImportLimit zeros.
  write_file(file, "");
  std::filesystem::resize_file(file, gedcom::kImportLimit);
  auto read = gedcom::read_gedcom(file.string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), gedcom::kImportLimit);

  // One more byte is enough to cross the limit, and the error names the default limit.
  std::filesystem::resize_file(file, gedcom::kImportLimit + 1);
  read = gedcom::read_gedcom(file.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kTooLarge);
}

// Missing paths and directories fail with the operating system's message and its error number
// appended. Both extensions are tried, so the archive branch reports a failed open in the same
// words as the plain-file branch.
TEST(GedcomReadTest, UnreadableFilesGiveTheSystemsText) {
  TempDir dir;
  // These directories carry file extensions, so their names alone would send them down the GEDCOM
  // and zip paths.
  std::filesystem::create_directories(dir.path() / "folder.ged");
  std::filesystem::create_directories(dir.path() / "folder.zip");
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"missing.ged", "No such file or directory (os error 2)"},
      {"missing.zip", "No such file or directory (os error 2)"},
      {"folder.ged", "Is a directory (os error 21)"},
      {"folder.zip", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto read = gedcom::read_gedcom((dir.path() / c.name).string());
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

// A named pipe picked as the GEDCOM once hung the preview for good; a kernel pseudo-file read as
// whatever it held; a path with a NUL read the file named by the text before the NUL. Each is
// refused at once with the sentence that asks for a local file.
TEST(GedcomReadTest, AnythingButAPlainFileIsRefusedAtOnce) {
  TempDir dir;
  write_file(dir.path() / "family.ged", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n");
  // A named pipe is made under each extension, so both the plain and the archive branch must
  // refuse before waiting on it.
  testing_support::make_fifo(dir.path() / "pipe.ged");
  testing_support::make_fifo(dir.path() / "pipe.zip");
  const std::vector<std::string> paths = {(dir.path() / "pipe.ged").string(), (dir.path() / "pipe.zip").string(),
                                          "/proc/self/status", "/dev/null",
                                          (dir.path() / "family.ged").string() + std::string("\0.txt", 5)};
  // The loop runs inside within_a_minute; an empty result from it is taken below as a hang. The
  // two pipe paths are handed to it as well.
  auto errors = testing_support::within_a_minute(
      [&] {
        std::vector<std::string> out;
        for (const auto& path : paths) {
          // preview is the entry point tried here, so every path must be refused before any
          // reading starts.
          auto previewed = gedcom::preview(path);
          out.push_back(previewed ? "previewed" : previewed.error());
        }
        return out;
      },
      {dir.path() / "pipe.ged", dir.path() / "pipe.zip"});
  ASSERT_TRUE(errors) << "the preview waited on a named pipe";
  // All five paths give the same sentence: pipes, a /proc file, a device and the NUL path alike.
  EXPECT_EQ(*errors, std::vector<std::string>(paths.size(), "Select a local file"));
  // Beside them, the real file previews, so the refusals come from the paths and not from the
  // folder.
  EXPECT_TRUE(gedcom::preview((dir.path() / "family.ged").string()));
}

// The rule is a last extension of exactly ".zip", in any letter case, on the final path component
// only. "/x/.zip" is a name with no extension, while "/x/..zip" has one. This matches how
// std::filesystem::path::extension splits names.
TEST(GedcomReadTest, OnlyAThreeLetterZipExtensionMakesAnArchive) {
  struct Case {
    const char* path;
    bool archive;
  } cases[] = {
      {"/x/family.zip", true}, {"/x/family.ZIP", true},      {"/x/family.Zip", true},   {"/x/family.zip.ged", false},
      {"/x/.zip", false},      {"/x/family", false},         {"/x/family.zipx", false}, {"/x/family.zi", false},
      {"family.zip", true},    {"/x.zip/family.ged", false}, {"/x/..zip", true},
  };
  for (const auto& c : cases) EXPECT_EQ(gedcom::has_zip_extension(c.path), c.archive) << c.path;
}

// Each name fails the extension rule, so the text is returned untouched even where the name
// contains "zip".
TEST(GedcomReadTest, PlainTextNamedLikeAnArchiveIsReadAsIs) {
  TempDir dir;
  for (const char* name : {"family.zip.ged", ".zip", "family.txt"}) {
    write_file(dir.path() / name, "0 HEAD\n0 TRLR\n");
    auto read = gedcom::read_gedcom((dir.path() / name).string());
    ASSERT_TRUE(read) << name << ": " << read.error();
    EXPECT_EQ(*read, "0 HEAD\n0 TRLR\n") << name;
  }
}

// The entry chosen is the first in central-directory order whose name ends in ".ged" in any case,
// so "other.ged" is never reached. Directory entries are skipped, nested paths count,
// "photo.ged.jpg" fails because only the ending matters, and a stored (uncompressed) entry reads
// like a deflated one.
TEST(GedcomZipTest, TheFirstEntryEndingInGedIsTheGedcom) {
  TempDir dir;
  struct Case {
    std::vector<ZipEntry> entries;
    std::string expected;
  } cases[] = {
      {{{"readme.txt", "read me"}, {"Tree.GED", "tree"}, {"other.ged", "other"}}, "tree"},
      {{{"exports/", ""}, {"exports/Family.GED", "nested"}}, "nested"},
      {{{"photo.ged.jpg", "jpeg"}, {"ÄRZTE.GED", "unicode name"}}, "unicode name"},
      {{{"stored.ged", "not compressed", false, true}}, "not compressed"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The upper-case ".ZIP" checks again that the extension test ignores case. A separate file per
    // case keeps the archives apart.
    auto file = dir.path() / ("case" + std::to_string(i) + ".ZIP");
    write_zip(file, cases[i].entries);
    auto read = gedcom::read_gedcom(file.string());
    ASSERT_TRUE(read) << i << ": " << read.error();
    EXPECT_EQ(*read, cases[i].expected) << i;
  }
}

TEST(GedcomZipTest, ArchivesWithoutAUsableGedcomAreRefused) {
  TempDir dir;
  // "folder.ged/" ends in a slash, not ".ged", so this archive has no candidate entry at all.
  write_zip(dir.path() / "photos.zip", {{"photo.jpg", "jpeg"}, {"folder.ged/", ""}});
  auto read = gedcom::read_gedcom((dir.path() / "photos.zip").string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "ZIP contains no GEDCOM file");

  // Plain text named ".zip" is sent to the archive branch by its name, and the archive library's
  // error is passed through.
  write_file(dir.path() / "text.zip", "0 HEAD\n0 TRLR\n");
  read = gedcom::read_gedcom((dir.path() / "text.zip").string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Not a zip archive");
}

TEST(GedcomZipTest, AnEncryptedEntryBeforeTheGedcomEndsTheRead) {
  // The test is skipped where libzip cannot write AES-256 entries.
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "libzip built without AES";
  TempDir dir;
  auto file = dir.path() / "locked.zip";
  // notes.txt is not the GEDCOM, yet its missing-password error is what the read returns, so the
  // scan does not pass over it to reach family.ged.
  write_zip(file, {{"notes.txt", "hidden", true}, {"family.ged", "0 HEAD\n0 TRLR\n"}});
  auto read = gedcom::read_gedcom(file.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No password provided");
}

TEST(GedcomZipTest, AnEntryDeclaringMoreThanTheLimitIsNotInflated) {
  TempDir dir;
  auto file = dir.path() / "claims.zip";
  write_zip(file, {{"family.ged", "0 HEAD\n0 TRLR\n"}});
  // The entry holds 14 bytes but claims kImportLimit + 1. The refusal names the limit, so the
  // declared size is compared before inflating. The value must fit the 32-bit field.
  gedcom_test::set_declared_size(file, "family.ged", gedcom::kImportLimit + 1);
  auto read = gedcom::read_gedcom(file.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kTooLarge);
}

TEST(GedcomZipTest, ReadingAnEntryKeepsAtMostOneByteBeyondTheLimit) {
  TempDir dir;
  auto file = dir.path() / "small.zip";
  write_zip(file, {{"a.ged", std::string(5000, 'a')}});
  // This opens the archive directly to call read_entry with a small limit. Index 0 is the only
  // entry.
  auto archive = gedcom::Archive::open(file.string());
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->open_entry(0);
  ASSERT_TRUE(entry) << entry.error();
  // entry->get() lends the raw pointer; entry keeps ownership until the test ends.
  auto bytes = gedcom::read_entry(entry->get(), 100, 1ull << 40);
  ASSERT_TRUE(bytes) << bytes.error();
  // Of 5000 bytes, limit + 1 = 101 are kept. That one extra byte is how a caller tells "over the
  // limit" from "exactly at it" without reading the rest.
  EXPECT_EQ(bytes->size(), 101u);
}

TEST(GedcomDecodeTest, EncodingsAndByteOrderMarks) {
  const std::string le_warning = "UTF-16LE GEDCOM decoded; review names and places after import.";
  const std::string be_warning = "UTF-16BE GEDCOM decoded; review names and places after import.";
  const std::string latin_warning =
      "Non-UTF-8 characters were decoded as Latin-1. ANSEL and legacy encodings may need manual correction; the "
      "original file is preserved.";
  // The rules these cases pin down. Any run of UTF-8 marks at the start is dropped, but a mark
  // later on is kept. A UTF-16 mark picks the byte order with a warning; only the first mark is
  // consumed, a trailing odd byte is dropped, and lone surrogates become U+FFFD. Invalid UTF-8
  // bytes are read as Latin-1 one by one while valid sequences stay. A letter split across a line
  // end and the next CONC value is rejoined with no warning, but across CONT it is not.
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    // An empty warning in the table means no warning at all; otherwise exactly that one warning is
    // expected, however many bytes needed it.
    std::string warning;  // empty: none
  } cases[] = {
      {"ascii", "0 HEAD\n", "0 HEAD\n", ""},
      {"utf-8 with two marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "0 HEAD",
       "0 HEAD", ""},
      {"utf-8 mark inside stays", "0 \xEF\xBB\xBFHEAD", "0 \xEF\xBB\xBFHEAD", ""},
      {"utf-8 letters", "1 NAME Jos\xC3\xA9", "1 NAME Jos\xC3\xA9", ""},
      {"utf-16le",
       std::string("\xFF\xFE"
                   "0\0 \0H\0E\0A\0D\0",
                   14),
       "0 HEAD", le_warning},
      {"utf-16be",
       std::string("\xFE\xFF\0"
                   "0\0 \0H\0E\0A\0D",
                   14),
       "0 HEAD", be_warning},
      {"utf-16le odd byte dropped",
       std::string("\xFF\xFE"
                   "A\0B",
                   5),
       "A", le_warning},
      {"utf-16le second mark stays",
       std::string("\xFF\xFE\xFF\xFE"
                   "A\0",
                   6),
       "\xEF\xBB\xBF"
       "A",
       le_warning},
      {"utf-16le pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", le_warning},
      {"utf-16le lone high surrogate",
       std::string("\xFF\xFE\x3D\xD8"
                   "A\0",
                   6),
       "\xEF\xBF\xBD"
       "A",
       le_warning},
      {"utf-16be lone low surrogate", std::string("\xFE\xFF\xDE\x00", 4), "\xEF\xBF\xBD", be_warning},
      {"just the mark", "\xFF\xFE", "", le_warning},
      {"latin-1", "1 NAME Jos\xE9", "1 NAME Jos\xC3\xA9", latin_warning},
      {"latin-1 control range", "\x80\x9F", "\xC2\x80\xC2\x9F", latin_warning},
      {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF", latin_warning},
      {"encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", latin_warning},
      {"truncated sequence", "A\xE2\x82", "A\xC3\xA2\xC2\x82", latin_warning},
      {"declared utf-8 but latin-1", "1 CHAR UTF-8\n1 NAME \xE9", "1 CHAR UTF-8\n1 NAME \xC3\xA9", latin_warning},
      {"one byte FF", "\xFF", "\xC3\xBF", latin_warning},
      // A letter cut where a program split a long value into CONC lines by bytes.
      {"letter cut before a continuation",
       "1 NOTE \xD0\r\n2 CONC \xB0"
       "b",
       "1 NOTE \r\n2 CONC \xD0\xB0"
       "b",
       ""},
      {"three-byte letter cut after two", "1 NOTE a\xE2\x82\n2 CONC \xACx", "1 NOTE a\n2 CONC \xE2\x82\xACx", ""},
      {"cut letter with its mark",
       "\xEF\xBB\xBF"
       "0 HEAD\n1 NOTE \xD0\n2 CONC \xB0",
       "0 HEAD\n1 NOTE \n2 CONC \xD0\xB0", ""},
      {"rest on a new line is not the letter's", "1 NOTE \xD0\n2 CONT \xB0", "1 NOTE \xC3\x90\n2 CONT \xC2\xB0",
       latin_warning},
      {"utf-8 letters kept beside a stray byte", "1 NAME Jos\xC3\xA9 \xE9", "1 NAME Jos\xC3\xA9 \xC3\xA9",
       latin_warning},
      {"mark dropped before a stray byte",
       "\xEF\xBB\xBF"
       "0 HEAD\n1 NAME \xE9",
       "0 HEAD\n1 NAME \xC3\xA9", latin_warning},
  };
  // A fresh warnings vector for each case keeps one case's warnings out of the next comparison.
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // Tracing "letter cut before a continuation": lead byte D0 ends the NOTE line. The CRLF and "2
    // CONC " follow, and then B0. D0 is moved behind "CONC ", so the pair D0 B0 forms one valid
    // letter there and the NOTE value is left empty.
    EXPECT_EQ(gedcom::decode_text(c.bytes, warnings), c.text) << c.what;
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.what;
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.what;
    }
  }
}

}  // namespace
