#include "shell/instance_lock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "db/store.h"

namespace shell {

std::filesystem::path InstanceLock::lock_path(const std::filesystem::path& data_dir) {
  return data_dir / "instance.lock";
}

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& data_dir) {
  if (auto made = db::make_private_folder(data_dir); !made) return fail(made.error());
  // The folder is found through its real path, so every way of naming it (a linked
  // XDG_DATA_HOME, a link to the folder itself) reaches the same lock.
  std::error_code ec;
  auto real = std::filesystem::canonical(data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  auto file = lock_path(real);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(std::error_code(errno, std::system_category())));
  // flock goes with the process: a crashed program never leaves a stale lock behind.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(kAlreadyRunning);
    return fail(os_error_text(std::error_code(err, std::system_category())));
  }
  return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shell
