#pragma once
// The one result type of the backend: a value, or one sentence saying what went wrong.

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;

// An operation that answers nothing but may fail.
using Status = Result<void>;

// Builds the failing side of a Result from a sentence.
inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

// A file-system error as the page sees it: the system's description and its code.
inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// What a write into the data folder answers once the disk that holds it has no room left, whether
// the file system or SQLite found out. Reading and deleting need no room and go on working.
inline constexpr const char* kDiskFull =
    "The disk that holds your family trees is full. Free some space, then try again.";

// Whether a system error code says a disk has no room left for the writer (no blocks, or none
// left under the user's quota).
inline bool means_disk_full(int code) { return code == ENOSPC || code == EDQUOT; }

// os_error_text for a write into the data folder: kDiskFull when its disk has no room left. Writes
// elsewhere (a backup's destination, the temporary folder) keep the system's words, since the disk
// that is full there is not the one that holds the trees.
inline std::string write_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    if (means_disk_full(ec.value())) return kDiskFull;
  }
  return os_error_text(ec);
}
