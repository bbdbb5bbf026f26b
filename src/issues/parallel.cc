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

// Not every core: the program answers other commands meanwhile, and the page draws; but while a
// large tree's issues are listed the user waits for them, so most cores take part.
constexpr std::size_t kMostThreads = 6;

std::atomic<std::size_t> most_threads = kMostThreads;

}  // namespace

ThreadsAtMost::ThreadsAtMost(std::size_t threads) : before_(most_threads.exchange(std::max<std::size_t>(threads, 1))) {}

ThreadsAtMost::~ThreadsAtMost() { most_threads = before_; }

void in_parallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  // Below this many items per thread, starting a thread costs more than it saves.
  constexpr std::size_t kLeastPerThread = 256;
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  const std::size_t threads =
      std::clamp<std::size_t>(count / kLeastPerThread, 1, std::min<std::size_t>(cores, most_threads));
  if (threads <= 1) {
    if (count > 0) work(0, count);
    return;
  }
  auto bound = [&](std::size_t k) { return count * k / threads; };
  std::vector<std::future<void>> others;
  others.reserve(threads - 1);
  std::exception_ptr failed;
  // A range whose thread cannot be started runs here.
  std::size_t here = 1;
  for (std::size_t k = threads - 1; k >= 1; --k) {
    try {
      others.push_back(
          std::async(std::launch::async, [&work, begin = bound(k), end = bound(k + 1)] { work(begin, end); }));
    } catch (const std::system_error&) {
      here = k + 1;
      break;
    }
  }
  try {
    work(0, bound(here));
  } catch (...) {
    failed = std::current_exception();
  }
  // Every call is waited for before anything is thrown: they all use the caller's data.
  for (auto& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace issues
