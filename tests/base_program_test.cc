// Where the running program's shipped files lie: the installed layout found from the binary's
// folder, and the build tree, which only a program inside it may fall back on.

#include "base/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

TEST(BaseProgram, TheVersionIsThreeNumbers) {
  const std::string text(base::version());
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"((\d+)\.(\d+)\.(\d+))"))) << text;
  const auto numbers = base::version_numbers();
  EXPECT_EQ(std::to_string(numbers.major), parts[1]);
  EXPECT_EQ(std::to_string(numbers.minor), parts[2]);
  EXPECT_EQ(std::to_string(numbers.patch), parts[3]);
}

TEST(BaseProgram, InstalledDataLiesBesideTheBinarysFolder) {
  EXPECT_EQ(base::installed_data_dir("/usr/bin"), fs::path("/usr/share/wendrake"));
  EXPECT_EQ(base::installed_data_dir("/tmp/root/usr/bin"), fs::path("/tmp/root/usr/share/wendrake"));
  EXPECT_EQ(base::installed_icons_dir("/opt/wendrake/bin"), fs::path("/opt/wendrake/share/icons"));
}

TEST(BaseProgram, OnlyAProgramInsideTheBuildTreeFallsBackOnIt) {
  const fs::path tree = fs::weakly_canonical(WENDRAKE_BUILD_DIR);
  const fs::path outside_tree = tree.parent_path() / (tree.filename().string() + "-elsewhere");
  struct Case {
    fs::path program_dir;
    fs::path expected;
  };
  const Case cases[] = {
      {tree, tree},
      {tree / "bench", tree},
      {tree / "tools", tree},
      {"/usr/bin", {}},
      {tree.parent_path(), {}},
      // A folder whose name only begins like the tree's is not inside it.
      {outside_tree, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(base::own_build_tree(c.program_dir), c.expected) << c.program_dir;
  auto dir = base::program_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(base::own_build_tree(*dir), tree);
}

}  // namespace
