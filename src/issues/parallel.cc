#include "issues/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace issues {

namespace {

// Every core by default: while a large tree's issues are listed the user waits for them, and the
// page and the program's other commands still get their turns from the system's scheduler.
constexpr std::size_t kEveryCore = 0;

std::atomic<std::size_t> most_threads = kEveryCore;

}  // namespace

ThreadsAtMost::ThreadsAtMost(std::size_t threads) : before_(most_threads.exchange(std::max<std::size_t>(threads, 1))) {}

ThreadsAtMost::~ThreadsAtMost() { most_threads = before_; }

void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  // Below this many items per thread, starting a thread costs more than it saves.
  constexpr std::size_t kLeastPerThread = 256;
  // Each thread takes the next range as it finishes one: on a busy machine a thread the system
  // holds back leaves its share to the others instead of keeping all of them waiting at the end.
  constexpr std::size_t kRangesPerThread = 4;
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t most = most_threads;
  const std::size_t threads =
      std::clamp<std::size_t>(count / kLeastPerThread, 1, most == kEveryCore ? cores : std::min(cores, most));
  if (threads <= 1) {
    if (count > 0) work(0, count);
    return;
  }
  const std::size_t ranges = std::min(threads * kRangesPerThread, std::max<std::size_t>(count / kLeastPerThread, 1));
  auto bound = [&](std::size_t k) { return count * k / ranges; };
  std::atomic<std::size_t> next = 0;
  // Runs ranges until none is left; the first failure ends this thread's share, which the others
  // then take on.
  auto take_ranges = [&]() -> std::exception_ptr {
    for (std::size_t k = next++; k < ranges; k = next++) {
      try {
        work(bound(k), bound(k + 1));
      } catch (...) {
        return std::current_exception();
      }
    }
    return nullptr;
  };
  std::vector<std::future<std::exception_ptr>> others;
  others.reserve(threads - 1);
  // As many threads as can be started; their ranges are taken by those that could.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      others.push_back(std::async(std::launch::async, take_ranges));
    } catch (const std::system_error&) {
      break;
    }
  }
  std::exception_ptr failed = take_ranges();
  // Every call is waited for before anything is thrown: they all use the caller's data.
  for (auto& other : others) {
    auto other_failed = other.get();
    if (!failed) failed = other_failed;
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace issues
