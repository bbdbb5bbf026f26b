// Finding a GEDCOM's media files beside it or inside its archive, and never outside them.

#include "gedcom/media.h"

#include <gtest/gtest.h>

#include "gedcom_test_files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using gedcom_test::write_file;
using gedcom_test::write_zip;
using testing_support::TempDir;

// "bytes" for found content, "none" for nothing, "error: ..." for an error.
std::string outcome(const fs::path& gedcom, std::string_view reference) {
  auto found = gedcom::read_local_media(gedcom.string(), reference);
  if (!found) return "error: " + found.error();
  return found->has_value() ? **found : "none";
}

TEST(GedcomMediaTest, FilesBesideTheGedcom) {
  TempDir dir;
  fs::path root = dir.path() / "export";
  write_file(root / "family.ged", "0 HEAD\n0 TRLR\n");
  write_file(root / "photos" / "a.jpg", "photo a");
  write_file(root / "Photos" / "b.jpg", "photo b");
  write_file(dir.path() / "secret.txt", "outside");
  fs::create_directories(root / "photos" / "album");
  fs::create_symlink(dir.path() / "secret.txt", root / "photos" / "escape.jpg");
  fs::create_symlink(root / "photos" / "a.jpg", root / "photos" / "inside.jpg");
  fs::path gedcom = root / "family.ged";

  struct Case {
    std::string reference;
    std::string expected;
  } cases[] = {
      {"photos/a.jpg", "photo a"},
      {"photos\\a.jpg", "photo a"},
      {"./photos/a.jpg", "photo a"},
      {"photos/./a.jpg", "photo a"},
      {"photos/inside.jpg", "photo a"},
      {"photos/escape.jpg", "none"},
      {"photos/album", "none"},
      {"photos/missing.jpg", "none"},
      {"../secret.txt", "none"},
      {"photos/../photos/a.jpg", "none"},
      {"photos\\..\\..\\secret.txt", "none"},
      {(dir.path() / "secret.txt").string(), "none"},
      {(root / "photos" / "a.jpg").string(), "none"},
      {"C:\\photos\\a.jpg", "none"},
      {"c:photos/a.jpg", "none"},
      {"file://photos/a.jpg", "none"},
      {"photos/a.jpg?x=://", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(gedcom, c.reference), c.expected) << c.reference;

  EXPECT_EQ(outcome(dir.path() / "gone" / "family.ged", "photos/a.jpg"),
            "error: No such file or directory (os error 2)");
}

TEST(GedcomMediaTest, EntriesOfTheArchive) {
  TempDir dir;
  fs::path archive = dir.path() / "export.ZIP";
  write_zip(archive, {{"family.ged", "0 HEAD\n0 TRLR\n"},
                      {"photos/", ""},
                      {"photos/a.jpg", "photo a"},
                      {"Photos/b.jpg", "photo b"},
                      {"scans\\c.jpg", "scan c"}});
  struct Case {
    std::string reference;
    std::string expected;
  } cases[] = {
      {"photos/a.jpg", "photo a"},
      {"photos\\a.jpg", "photo a"},
      {"Photos/a.jpg", "none"},
      {"photos/b.jpg", "none"},
      {"Photos/b.jpg", "photo b"},
      {"scans/c.jpg", "scan c"},
      {"scans\\c.jpg", "scan c"},
      {"photos/", "none"},
      {"../photos/a.jpg", "none"},
      {"/photos/a.jpg", "none"},
      {"http://example.org/photos/a.jpg", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(archive, c.reference), c.expected) << c.reference;

  EXPECT_EQ(outcome(dir.path() / "missing.zip", "photos/a.jpg"), "error: No such file or directory (os error 2)");
  write_file(dir.path() / "broken.zip", "not an archive");
  EXPECT_EQ(outcome(dir.path() / "broken.zip", "photos/a.jpg"), "error: Not a zip archive");
}

}  // namespace
