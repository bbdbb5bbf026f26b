#pragma once
// Keeps a second copy of the program from starting while one runs: the second one would sweep
// away the trees that the first one is still importing.

#include <filesystem>

#include "base/result.h"

namespace shell {

inline constexpr const char* kAlreadyRunning =
    "Wendrake is already running. Close its window before starting it again.";

class InstanceLock {
 public:
  // Takes the lock file inside the data directory, made private to the user when missing, through
  // the directory's real path; nothing else of the data directory is touched. Fails with
  // kAlreadyRunning while another process holds it, or with the file system's text. The lock
  // lasts as long as this object (or the process).
  static Result<InstanceLock> acquire(const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  // The lock file inside a data directory.
  static std::filesystem::path lock_path(const std::filesystem::path& data_dir);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace shell
