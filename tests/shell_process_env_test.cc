#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/process_env.h"

namespace {

TEST(ShellProcessEnv, HugePagesAreAskedForUnlessTheUserChose) {
  struct Case {
    const char* current;
    std::optional<std::string> wanted;
  };
  const Case cases[] = {
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0",
       "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
      // The user's own setting, anywhere in the list, stays as it is.
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
      // Only the tunable itself counts, not a name it begins.
      {"glibc.malloc.hugetlbx=0", "glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::tunables_with_huge_pages(c.current), c.wanted) << c.current;
}

// Descriptors of the random device that libraries opened without the mark are closed when a program
// is started; others are left as their owner made them.
TEST(ShellProcessEnv, RandomDevicesAreClosedWhenAProgramStarts) {
  int random = ::open("/dev/urandom", O_RDONLY);
  int marked = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  int other = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(random, 0);
  ASSERT_GE(other, 0);
  EXPECT_GE(shell::close_random_devices_on_exec(), 1);
  EXPECT_NE(::fcntl(random, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(marked, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(other, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(shell::close_random_devices_on_exec(), 0);
  for (int fd : {random, marked, other}) ::close(fd);
}

}  // namespace
