#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <poll.h>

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
    // Nothing but the lock and its door is made in the data folder, and that folder is the user's
    // alone.
    std::vector<fs::path> made;
    for (const auto& item : fs::directory_iterator(data_dir)) made.push_back(item.path());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<fs::path>{data_dir / "instance.door", data_dir / "instance.lock"}));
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

// A second start from a menu asks the running copy to show its window; the launcher's start-up id
// travels with the request, so that the desktop lets that window come forward.
TEST(ShellInstanceLock, ASecondStartKnocksAndTheRunningCopyHearsItsStartupId) {
  testing_support::TempDir dir;
  auto data_dir = dir.path() / "share" / "org.wendrake.Wendrake";
  auto running = shell::InstanceLock::acquire(data_dir);
  ASSERT_TRUE(running) << running.error();
  ASSERT_GE(running->door(), 0);
  struct Case {
    std::string sent;
    std::string heard;
  };
  const Case cases[] = {
      {"gnome-shell-2561-host-wendrake-1_TIME123456", "gnome-shell-2561-host-wendrake-1_TIME123456"},
      {"", ""},
      // Not a start-up id: the window still comes forward, without it.
      {"two words", ""},
      {std::string(600, 'x'), ""},
  };
  for (const auto& c : cases) {
    // As the window's loop does: the request is taken once the door has one waiting.
    auto heard = std::async(std::launch::async, [&] {
      pollfd knock{running->door(), POLLIN, 0};
      ::poll(&knock, 1, -1);
      return shell::take_show_request(running->door());
    });
    auto asked = shell::ask_running_copy_to_show(data_dir, c.sent, std::chrono::seconds(30));
    EXPECT_TRUE(asked) << (asked ? "" : asked.error());
    auto id = heard.get();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, c.heard) << c.sent.substr(0, 50);
  }
}

// Nobody at the door (a copy that holds the lock but cannot answer): the second start hears so and
// shows its refusal instead of waiting for ever.
TEST(ShellInstanceLock, NobodyAtTheDoorIsAFailureNotAWait) {
  testing_support::TempDir dir;
  auto data_dir = dir.path() / "org.wendrake.Wendrake";
  {
    auto running = shell::InstanceLock::acquire(data_dir);
    ASSERT_TRUE(running) << running.error();
  }
  // The copy ended: its door went with it.
  EXPECT_FALSE(fs::exists(shell::InstanceLock::door_path(data_dir)));
  EXPECT_FALSE(shell::ask_running_copy_to_show(data_dir, "", std::chrono::seconds(30)));
  // A copy that listens but never answers.
  auto running = shell::InstanceLock::acquire(data_dir);
  ASSERT_TRUE(running) << running.error();
  auto asked = shell::ask_running_copy_to_show(data_dir, "", std::chrono::milliseconds(300));
  ASSERT_FALSE(asked);
  EXPECT_NE(asked.error().find("(os error"), std::string::npos) << asked.error();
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
