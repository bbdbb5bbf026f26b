// Finding a GEDCOM's media files beside it or inside its archive, and never outside them.

#include "gedcom/media.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <set>

#include "gedcom_test_files.h"
#include "support/odd_files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using gedcom_test::write_file;
using gedcom_test::write_zip;
using testing_support::TempDir;

// The copied bytes for a usable file, "none" for nothing, "error: ..." for an error.
std::string outcome(const fs::path& gedcom, std::string_view reference) {
  TempDir out;
  fs::path target = out.path() / "copy";
  auto copied = gedcom::LocalMedia(gedcom.string()).copy_to(reference, target);
  if (!copied) return "error: " + copied.error();
  return *copied ? testing_support::read_file(target) : "none";
}

TEST(GedcomMediaTest, FilesBesideTheGedcom) {
  TempDir dir;
  fs::path root = dir.path() / "export";
  write_file(root / "family.ged", "0 HEAD\n0 TRLR\n");
  write_file(root / "photos" / "a.jpg", "photo a");
  write_file(root / "Photos" / "b.jpg", "photo b");
  write_file(dir.path() / "secret.txt", "outside");
  write_file(root / ".ssh" / "id_rsa", "private key");
  write_file(root / "photos" / ".hidden.jpg", "hidden");
  fs::create_directories(root / "photos" / "album");
  fs::create_symlink(root / ".ssh" / "id_rsa", root / "photos" / "key.jpg");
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
      // Hidden files and folders, and links to them, stay where they are.
      {".ssh/id_rsa", "none"},
      {".ssh\\id_rsa", "none"},
      {"./.ssh/id_rsa", "none"},
      {"photos/.hidden.jpg", "none"},
      {"photos/key.jpg", "none"},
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
                      {"scans\\c.jpg", "scan c"},
                      {".config/token", "secret"}});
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
      {".config/token", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(archive, c.reference), c.expected) << c.reference;

  EXPECT_EQ(outcome(dir.path() / "missing.zip", "photos/a.jpg"), "error: No such file or directory (os error 2)");
  write_file(dir.path() / "broken.zip", "not an archive");
  EXPECT_EQ(outcome(dir.path() / "broken.zip", "photos/a.jpg"), "error: Not a zip archive");
}

// A pipe beside the GEDCOM is no media file and must not hang the lookup that looks at it; a
// reference holding a NUL once found the file named by the text before the NUL.
TEST(GedcomMediaTest, OnlyPlainFilesAreMedia) {
  TempDir dir;
  write_file(dir.path() / "family.ged", "0 HEAD\n0 TRLR\n");
  write_file(dir.path() / "a.png", "png");
  testing_support::make_fifo(dir.path() / "pipe.jpg");
  fs::create_symlink("/dev/zero", dir.path() / "zero.jpg");
  fs::path gedcom = dir.path() / "family.ged";
  const std::string nul_reference("a.png\0.exe", 10);

  auto outcomes = testing_support::within_a_minute(
      [&] {
        return std::vector<std::string>{outcome(gedcom, "pipe.jpg"), outcome(gedcom, "zero.jpg"),
                                        outcome(gedcom, nul_reference), outcome(gedcom, "a.png")};
      },
      {dir.path() / "pipe.jpg"});
  ASSERT_TRUE(outcomes) << "the lookup waited on a named pipe";
  EXPECT_EQ(*outcomes, (std::vector<std::string>{"none", "none", "none", "png"}));

  gedcom::LocalMedia media(gedcom.string());
  EXPECT_EQ(media.check("pipe.jpg")->use, gedcom::MediaCheck::Use::kUnavailable);
  EXPECT_EQ(media.check(nul_reference)->use, gedcom::MediaCheck::Use::kUnavailable);
  EXPECT_EQ(media.copy_to("pipe.jpg", dir.path() / "copy"), false);
  EXPECT_FALSE(fs::exists(dir.path() / "copy"));
}

using Use = gedcom::MediaCheck::Use;

// Zip entries are inflated through one buffer and counted as they come out: one entry may not pass
// the size it declares, nor all entries of an import theirs. Looking whether an entry is there
// inflates nothing. An entry that declares more than its limit is left out, as the preview says; one
// that declares less and inflates more is stopped a byte past its claim and left out too.
TEST(GedcomMediaTest, ZipEntriesAreInflatedWithinTheirLimits) {
  TempDir dir;
  fs::path archive = dir.path() / "export.zip";
  // Bytes no compression makes smaller: stored in 4000 bytes, they cannot be the 10 they claim.
  std::string noise(4000, '\0');
  std::mt19937 random(3);
  for (auto& c : noise) c = static_cast<char>(random());
  write_zip(archive, {{"family.ged", "0 HEAD\n0 TRLR\n"},
                      {"a.jpg", std::string(800, 'a')},
                      {"b.jpg", std::string(800, 'b')},
                      {"c.jpg", std::string(800, 'c')},
                      {"big.jpg", std::string(1001, 'x')},
                      {"lying.jpg", std::string(1001, 'y')},
                      {"noise.jpg", noise}});
  gedcom_test::set_declared_size(archive, "lying.jpg", 10);
  gedcom_test::set_declared_size(archive, "noise.jpg", 10);
  const gedcom::MediaLimits limits{1000, 2000};

  gedcom::LocalMedia look(archive.string(), limits);
  auto a = look.check("a.jpg");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->use, Use::kAvailable);
  EXPECT_EQ(a->declared_size, 800u);
  EXPECT_EQ(look.check("a.jpg")->entry, a->entry) << "one identity for every reference to an entry";
  EXPECT_EQ(look.check("missing.jpg")->use, Use::kUnavailable);
  EXPECT_EQ(look.check("big.jpg")->use, Use::kTooLarge);
  EXPECT_EQ(look.check("lying.jpg")->use, Use::kAvailable)
      << "only what the archive declares is seen without inflating";
  EXPECT_EQ(look.check("noise.jpg")->use, Use::kDamaged);

  gedcom::LocalMedia media(archive.string(), limits);
  fs::path out = dir.path() / "out";
  fs::create_directories(out);
  EXPECT_EQ(media.copy_to("big.jpg", out / "big"), false);
  EXPECT_EQ(media.copy_to("lying.jpg", out / "lying"), false);
  EXPECT_EQ(media.copy_to("noise.jpg", out / "noise"), false);
  EXPECT_FALSE(fs::exists(out / "noise"));
  EXPECT_FALSE(fs::exists(out / "big"));
  EXPECT_FALSE(fs::exists(out / "lying"));

  // a, b and a again: the repeat is no second inflation and counts nothing towards the total.
  EXPECT_EQ(media.copy_to("a.jpg", out / "a1"), true);
  EXPECT_EQ(media.copy_to("b.jpg", out / "b1"), true);
  EXPECT_EQ(media.copy_to("a.jpg", out / "a2"), true);
  EXPECT_EQ(testing_support::read_file(out / "a2"), std::string(800, 'a'));
  EXPECT_EQ(media.copy_to("c.jpg", out / "c1").error(), "Media files in the ZIP exceed the 2000 bytes import limit");
  EXPECT_FALSE(fs::exists(out / "c1"));

  EXPECT_EQ(gedcom::LocalMedia(archive.string()).check("big.jpg")->use, Use::kAvailable) << "within the real limits";
}

// A photo referenced more often than a file may have names (65,000 on ext4): each reference past
// that limit once made a full copy of its own, so a small archive could fill the disk. Now a copy
// made there takes the later names. (A file system without such a limit gives one file.)
TEST(GedcomMediaTest, AFileReferencedPastTheLinkLimitIsCopiedOnceMore) {
  TempDir dir;
  fs::path archive = dir.path() / "export.zip";
  const std::string photo(4096, 'p');
  write_zip(archive, {{"family.ged", "0 HEAD\n0 TRLR\n"}, {"photo.jpg", photo}});
  gedcom::LocalMedia media(archive.string());
  fs::path out = dir.path() / "out";
  fs::create_directories(out);
  constexpr int kReferences = 65'010;
  std::set<ino_t> files;
  for (int i = 0; i < kReferences; ++i) {
    fs::path target = out / std::to_string(i);
    auto copied = media.copy_to("photo.jpg", target);
    ASSERT_TRUE(copied && *copied) << i << ": " << (copied ? "not copied" : copied.error());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    files.insert(st.st_ino);
  }
  EXPECT_LE(files.size(), 2u);
  EXPECT_EQ(testing_support::read_file(out / std::to_string(kReferences - 1)), photo);
}

// The real limits: an entry of a gigabyte once took twice its size in memory. Its declared size
// leaves it out before anything is inflated, while one that declares exactly 200 MB is taken. (An
// entry that understates its size is stopped as it passes the limit: tried above at kilobytes.)
TEST(GedcomMediaTest, AGigabyteEntryIsLeftOutAtTheEntryLimit) {
  TempDir dir;
  fs::path archive = dir.path() / "export.zip";
  write_zip(archive, {{"family.ged", "0 HEAD\n0 TRLR\n"}, {"video.mp4", "video"}, {"film.mp4", "film"}});
  gedcom_test::set_declared_size(archive, "video.mp4", 1u << 30);
  gedcom_test::set_declared_size(archive, "film.mp4", gedcom::kMediaEntryLimit);

  gedcom::LocalMedia media(archive.string());
  EXPECT_EQ(media.check("video.mp4")->use, Use::kTooLarge);
  EXPECT_EQ(media.check("film.mp4")->use, Use::kAvailable);
  EXPECT_EQ(media.copy_to("video.mp4", dir.path() / "video"), false);
  EXPECT_FALSE(fs::exists(dir.path() / "video"));
}

}  // namespace
