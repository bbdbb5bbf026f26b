#pragma once
// Long loops over a tree's people or issues, shared out among a few threads.

#include <cstddef>
#include <functional>

namespace issues {

// Calls `work(begin, end)` on consecutive ranges that together cover [0, count), some of them on
// other threads, and returns once every call has returned. A short loop runs on the calling thread
// alone. An exception from any call is thrown again here, after every call has ended.
void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

// While one lives, a loop is shared out among at most `threads` threads (at least one; otherwise every
// core takes part): what a list worked out on one thread gives can be set beside what several give.
class ThreadsAtMost {
 public:
  explicit ThreadsAtMost(std::size_t threads);
  ~ThreadsAtMost();
  ThreadsAtMost(const ThreadsAtMost&) = delete;
  ThreadsAtMost& operator=(const ThreadsAtMost&) = delete;

 private:
  std::size_t before_;
};

}  // namespace issues
