#pragma once
// Named pipes for the tests of paths that must be refused without being read, and a bounded wait
// that frees a reader stuck on one, so a regression fails the test instead of hanging it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

namespace testing_support {

inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Runs `work` and answers its result, or nothing when it has not finished after a minute: then each
// pipe is opened for writing and closed again, which ends any read waiting on it.
template <class Work>
auto within_a_minute(Work work, const std::vector<std::filesystem::path>& pipes) -> std::optional<decltype(work())> {
  auto task = std::async(std::launch::async, std::move(work));
  if (task.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return task.get();
  for (const auto& pipe : pipes) {
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  task.wait();
  return std::nullopt;
}

}  // namespace testing_support
