#include <optional>
#include <string>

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

}  // namespace
