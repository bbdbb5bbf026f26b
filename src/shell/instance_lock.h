#pragma once
// Keeps a second copy of the program from starting while one runs: the second one would sweep
// away the trees that the first one is still importing. A second start, from a menu or a launcher,
// instead asks the running copy to bring its window forward, through a socket beside the lock
// (its "door"), as desktop programs do.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

inline constexpr const char* kAlreadyRunning =
    "Wendrake is already running. Close its window before starting it again.";

class InstanceLock {
 public:
  // Takes the lock file inside the data directory, made private to the user when missing, through
  // the directory's real path, and opens the door beside it; nothing else of the data directory is
  // touched. Fails with kAlreadyRunning while another process holds the lock, or with the file
  // system's text. The lock lasts as long as this object (or the process).
  static Result<InstanceLock> acquire(const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  // The lock file inside a data directory.
  static std::filesystem::path lock_path(const std::filesystem::path& data_dir);
  // The door's socket inside a data directory.
  static std::filesystem::path door_path(const std::filesystem::path& data_dir);

  // The door's listening socket, ready to accept when a later start knocks; -1 when it could not be
  // opened (a data folder whose path is too long for a socket), and a later start then shows its
  // refusal instead.
  int door() const { return door_; }

 private:
  InstanceLock(int fd, int door, std::filesystem::path door_file)
      : fd_(fd), door_(door), door_file_(std::move(door_file)) {}
  int fd_;
  int door_ = -1;
  std::filesystem::path door_file_;
};

// Asks the copy that holds the lock of `data_dir` to bring its window forward, handing it the
// launcher's start-up id (DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN; empty when there is none), so
// that the desktop lets that window come to the front. Succeeds once the running copy has taken
// the request; fails with the system's text when nothing takes it within `wait`.
Status ask_running_copy_to_show(const std::filesystem::path& data_dir, std::string_view startup_id,
                                std::chrono::milliseconds wait);

// Takes one request from the door and answers it: the start-up id it carries (empty when none or
// not well formed). Fails when no well-formed request arrives in time, or when the caller is
// another user.
Result<std::string> take_show_request(int door);

}  // namespace shell
