// Loops shared out among threads: every item is worked on exactly once, whatever the count, and a
// failure in any range reaches the caller only after every range has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "issues/parallel.h"

namespace {

TEST(InParallel, CoversEveryItemOnce) {
  for (size_t count : {0u, 1u, 255u, 256u, 513u, 1027u, 100'003u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> seen(count);
    std::atomic<size_t> calls = 0;
    issues::in_parallel(count, [&](size_t begin, size_t end) {
      ASSERT_LT(begin, end);
      ++calls;
      for (size_t i = begin; i < end; ++i) ++seen[i];
    });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], 1) << i;
    EXPECT_EQ(calls == 0, count == 0);
  }
}

TEST(InParallel, AFailureIsThrownAfterEveryRangeHasEnded) {
  std::atomic<size_t> done = 0;
  std::atomic<size_t> failed_size = 0;
  EXPECT_THROW(issues::in_parallel(100'000,
                                   [&](size_t begin, size_t end) {
                                     if (begin == 0) {
                                       failed_size = end - begin;
                                       throw std::runtime_error("first range");
                                     }
                                     done += end - begin;
                                   }),
               std::runtime_error);
  // Every other range had run to its end when the failure came back.
  EXPECT_EQ(done + failed_size, 100'000u);
}

}  // namespace
