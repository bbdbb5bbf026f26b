#pragma once
// Files the user or a GEDCOM names, opened for reading only when they are plain files on a disk: a
// named pipe would hang the read, a device may never end, and a kernel pseudo-file (under /proc or
// /sys) reads as something else than it claims. Copies go through one bounded buffer, so a file of
// any size costs the same memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace base {

// The refusal of a path that names no plain local file.
inline constexpr const char* kSelectLocalFile = "Select a local file";

// The size of the buffer that every copy goes through.
inline constexpr size_t kCopyChunk = 1 << 20;

// An open regular file; closed when dropped.
class LocalFile {
 public:
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&& other) noexcept;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  ~LocalFile();

  // The size the file system gave when the file was opened.
  uint64_t size() const { return identity_.size; }

  // What tells this file's content from an earlier or later one at its path, as it was opened: the
  // file system's number of the file, its size and the time it was last written.
  struct Identity {
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;
  };
  const Identity& identity() const { return identity_; }

  // Up to `size` bytes into `buffer`; 0 at the end; the system's error text on failure.
  Result<size_t> read(char* buffer, size_t size);

  // Hands the descriptor to the caller, who closes it from then on.
  int release();

 private:
  friend Result<LocalFile> open_local_file(std::string_view path);
  LocalFile(int fd, Identity identity) : fd_(fd), identity_(identity) {}
  int fd_ = -1;
  Identity identity_;
};

// Opens `path` for reading without waiting on it. "Select a local file" when the path holds a NUL
// character or names anything but a regular file on a disk (a named pipe, socket, device or kernel
// pseudo-file); the system's error text when it cannot be opened or is a folder. The path is looked
// at before it is opened and the opened file again, so a file swapped in between is refused too.
Result<LocalFile> open_local_file(std::string_view path);

// A file being written that did not exist before, inside the data folder (a copy into a tree);
// removed again when dropped unfinished. A disk with no room left answers kDiskFull.
class NewFile {
 public:
  // Creates `path`, private to the user, failing with the system's error text (also when it exists).
  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  Status write(const char* bytes, size_t size);

  // Closes the file and keeps it.
  Status finish();

 private:
  NewFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Copies the rest of `from` into the new file `target`; on failure `target` is gone again.
Status copy_to_new_file(LocalFile& from, const std::filesystem::path& target);

}  // namespace base
