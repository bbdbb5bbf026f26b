// The gazetteer file that ships with the program: every user of the machine reads it, while the
// user's own trees stay private. A gazetteer made private to whoever built it (root, set-up as the
// README says) left every other user with "unable to open database file" at the first place lookup.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "places/gazetteer.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuildDir = WENDRAKE_BUILD_DIR;

// A file's permission bits as `ls` and `chmod` write them ("0644": the owner writes, the group and
// everyone else read).
std::string mode_of(const fs::path& file) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(file).permissions() & fs::perms::all));
  return text;
}

TEST(PlacesGazetteerFile, TheBuiltFileIsReadableByEveryUser) {
  auto found = Gazetteer::from_resource_dir(kBuildDir, "");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(mode_of(found->path), "0644") << found->path;
}

// The builder decides the file's mode itself, whatever the umask of the build: under a umask that
// makes every new file private, the gazetteer is still readable by all.
TEST(PlacesGazetteerFile, TheBuilderWritesAFileReadableByAllUnderAPrivateUmask) {
  const fs::path tool = kBuildDir / "tools" / "build_gazetteer";
  if (!fs::exists(tool)) GTEST_SKIP() << "this build has no " << tool;
  testing_support::TempDir dir;
  const fs::path places = dir.path() / "places.jsonl";
  std::ofstream(places).flush();  // no places: the file and its tables alone
  const fs::path output = dir.path() / "gazetteer.sqlite";
  const std::string command =
      "umask 077 && '" + tool.string() + "' '" + places.string() + "' '" + output.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(mode_of(output), "0644");
  // Nothing of the temporary file it wrote first is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
  auto conn = Gazetteer{output}.connection();
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_TRUE(conn->exec("SELECT count(*) FROM places; SELECT count(*) FROM place_names;"));
}

}  // namespace
