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

namespace {

// Below this many items per thread, starting a thread costs more than it saves.
constexpr std::size_t kLeastPerThread = 256;
// Each thread takes the next range as it finishes one: on a busy machine a thread the system
// holds back leaves its share to the others instead of keeping all of them waiting at the end.
constexpr std::size_t kRangesPerThread = 4;

std::size_t cores_to_use() {
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t most = most_threads;
  return most == kEveryCore ? cores : std::min(cores, most);
}

// Calls `run(k)` for each k below `ranges` on up to `threads` threads, each taking the next k as it
// finishes one; returns once every call has returned, then throws the first failure again.
void take_in_turn(std::size_t threads, std::size_t ranges, const std::function<void(std::size_t)>& run) {
  if (threads <= 1 || ranges <= 1) {
    for (std::size_t k = 0; k < ranges; ++k) run(k);
    return;
  }
  threads = std::min(threads, ranges);
  std::atomic<std::size_t> next = 0;
  // Runs ranges until none is left; the first failure ends this thread's share, which the others
  // then take on.
  auto take_ranges = [&]() -> std::exception_ptr {
    for (std::size_t k = next++; k < ranges; k = next++) {
      try {
        run(k);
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

}  // namespace

void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t threads = std::clamp<std::size_t>(count / kLeastPerThread, 1, cores_to_use());
  if (threads <= 1) {
    if (count > 0) work(0, count);
    return;
  }
  const std::size_t ranges = std::min(threads * kRangesPerThread, std::max<std::size_t>(count / kLeastPerThread, 1));
  auto bound = [&](std::size_t k) { return count * k / ranges; };
  take_in_turn(threads, ranges, [&](std::size_t k) { work(bound(k), bound(k + 1)); });
}

std::size_t parts_for(std::size_t count, std::size_t per_part) {
  // A part is worth its own work only when its items are many more than that.
  const std::size_t threads = cores_to_use();
  const std::size_t worth = count / (kLeastPerThread + 4 * per_part);
  return std::clamp<std::size_t>(std::min(worth, threads * kRangesPerThread), 1, std::max<std::size_t>(count, 1));
}

void in_parts(std::size_t count, std::size_t parts,
              const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
  if (count == 0 || parts == 0) return;
  auto bound = [&](std::size_t k) { return count * k / parts; };
  take_in_turn(cores_to_use(), parts, [&](std::size_t k) { work(k, bound(k), bound(k + 1)); });
}

}  // namespace issues
