#include <filesystem>

#include <gtest/gtest.h>

#include "app/shell/instance_lock.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

TEST(ShellInstanceLock, LockFileSitsBesideTheDataFolder) {
  EXPECT_EQ(shell::InstanceLock::lock_path("/home/me/.local/share/org.wendrake.Wendrake"),
            fs::path("/home/me/.local/share/org.wendrake.Wendrake.lock"));
  EXPECT_EQ(shell::InstanceLock::lock_path("/home/me/.local/share/org.wendrake.Wendrake/"),
            fs::path("/home/me/.local/share/org.wendrake.Wendrake.lock"));
}

TEST(ShellInstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  testing_support::TempDir dir;
  auto data_dir = dir.path() / "share" / "org.wendrake.Wendrake";
  {
    auto first = shell::InstanceLock::acquire(data_dir);
    ASSERT_TRUE(first) << first.error();
    // Nothing inside the data folder is made: the refused start must leave it alone.
    EXPECT_FALSE(fs::exists(data_dir));
    auto second = shell::InstanceLock::acquire(data_dir);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), shell::kAlreadyRunning);
    // Another data folder is another program's.
    EXPECT_TRUE(shell::InstanceLock::acquire(dir.path() / "share" / "other"));
  }
  EXPECT_TRUE(shell::InstanceLock::acquire(data_dir));
}

TEST(ShellInstanceLock, UnwritablePlaceGivesTheSystemText) {
  testing_support::TempDir dir;
  // A file where the parent folder should be.
  auto blocker = dir.path() / "file";
  { std::FILE* f = std::fopen(blocker.c_str(), "w"); std::fclose(f); }
  auto r = shell::InstanceLock::acquire(blocker / "sub" / "org.wendrake.Wendrake");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error"), std::string::npos) << r.error();
}

}  // namespace
