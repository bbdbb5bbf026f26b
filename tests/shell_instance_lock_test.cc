#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "shell/instance_lock.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

TEST(ShellInstanceLock, LockFileSitsInsideTheDataFolder) {
  EXPECT_EQ(shell::InstanceLock::lock_path("/home/me/.local/share/org.wendrake.Wendrake"),
            fs::path("/home/me/.local/share/org.wendrake.Wendrake/instance.lock"));
}

// A second start whose XDG_DATA_HOME reached the same folder through a link ran beside the first,
// and its start-up sweep deleted the first one's running import.
TEST(ShellInstanceLock, EveryNameOfTheDataFolderReachesTheSameLock) {
  testing_support::TempDir dir;
  auto share = dir.path() / "share";
  auto data_dir = share / "org.wendrake.Wendrake";
  auto first = shell::InstanceLock::acquire(data_dir);
  ASSERT_TRUE(first) << first.error();
  fs::create_directory_symlink(share, dir.path() / "linked-share");
  fs::create_directory_symlink(data_dir, dir.path() / "linked-data");
  for (const auto& other : {dir.path() / "linked-share" / "org.wendrake.Wendrake", dir.path() / "linked-data",
                            share / "." / "org.wendrake.Wendrake"}) {
    auto second = shell::InstanceLock::acquire(other);
    ASSERT_FALSE(second) << other;
    EXPECT_EQ(second.error(), shell::kAlreadyRunning) << other;
  }
}

TEST(ShellInstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  testing_support::TempDir dir;
  auto data_dir = dir.path() / "share" / "org.wendrake.Wendrake";
  {
    auto first = shell::InstanceLock::acquire(data_dir);
    ASSERT_TRUE(first) << first.error();
    // Nothing but the lock is made in the data folder, and that folder is the user's alone.
    std::vector<fs::path> made;
    for (const auto& item : fs::directory_iterator(data_dir)) made.push_back(item.path());
    EXPECT_EQ(made, std::vector<fs::path>{data_dir / "instance.lock"});
    EXPECT_EQ(fs::status(data_dir).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(data_dir / "instance.lock").permissions(), fs::perms::owner_read | fs::perms::owner_write);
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
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    std::fclose(f);
  }
  auto r = shell::InstanceLock::acquire(blocker / "sub" / "org.wendrake.Wendrake");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error"), std::string::npos) << r.error();
}

}  // namespace
