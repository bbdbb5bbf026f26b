#include "base/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace base {
namespace {

std::string errno_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

// New files are made only inside the data folder.
std::string write_errno_text(int code) { return write_error_text(std::error_code(code, std::generic_category())); }

// What a path or an open file may be: a folder keeps the system's own refusal, as reading one would.
Status check_kind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return fail(errno_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(kSelectLocalFile);
  return {};
}

// Files of the kernel's own file systems say they are regular files but are made up as they are
// read: their size is 0 whatever they hold, and some never end.
bool on_pseudo_file_system([[maybe_unused]] int fd) {
#ifdef __linux__
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC: return true;
    default: return false;
  }
#else
  return false;
#endif
}

}  // namespace

LocalFile::LocalFile(LocalFile&& other) noexcept : fd_(other.fd_), identity_(other.identity_) { other.fd_ = -1; }

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    identity_ = other.identity_;
    other.fd_ = -1;
  }
  return *this;
}

LocalFile::~LocalFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> LocalFile::read(char* buffer, size_t size) {
  while (true) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(errno_text(errno));
  }
}

int LocalFile::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<LocalFile> open_local_file(std::string_view path) {
  // The system would read the path only up to the NUL and open another file than the one named.
  if (path.find('\0') != std::string_view::npos) return fail(kSelectLocalFile);
  const std::string text(path);
  // Looked at first so that a pipe or a device is never opened at all: opening some devices acts.
  struct stat before {};
  if (::stat(text.c_str(), &before) == 0) {
    if (auto kind = check_kind(before); !kind) return fail(kind.error());
  }
  int fd = ::open(text.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return fail(errno_text(code));
  }
  Status kind = check_kind(info);
  if (kind && on_pseudo_file_system(fd)) kind = fail(kSelectLocalFile);
  if (!kind) {
    ::close(fd);
    return fail(kind.error());
  }
  // Reads of a regular file never wait, so the flag only mattered for the opening.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return LocalFile(
      fd, LocalFile::Identity{static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
                              static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
}

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_errno_text(errno));
  return NewFile(fd, path);
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

NewFile::~NewFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

Status NewFile::write(const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd_, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(write_errno_text(errno));
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return {};
}

Status NewFile::finish() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int code = errno;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    return fail(write_errno_text(code));
  }
  return {};
}

Status copy_to_new_file(LocalFile& from, const std::filesystem::path& target) {
  auto out = NewFile::create(target);
  if (!out) return fail(out.error());
  std::string buffer(kCopyChunk, '\0');
  while (true) {
    auto got = from.read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (auto st = out->write(buffer.data(), *got); !st) return st;
  }
  return out->finish();
}

}  // namespace base
