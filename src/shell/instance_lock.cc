#include "shell/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "db/store.h"

namespace shell {

namespace {

std::string errno_text(int err) { return os_error_text(std::error_code(err, std::system_category())); }

constexpr std::string_view kRequest = "show ";
constexpr std::string_view kAnswer = "shown\n";
// Start-up ids are short words of printable ASCII ("<launcher>-<pid>-<host>-..._TIME<stamp>", or
// an activation token); anything longer or stranger is not handed to the window system.
constexpr size_t kLongestId = 512;

bool socket_address(const std::filesystem::path& file, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = file.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

void set_timeouts(int fd, std::chrono::milliseconds wait) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool well_formed_id(std::string_view id) {
  if (id.size() > kLongestId) return false;
  for (unsigned char c : id) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The door is opened while the lock is held, so a socket file left by a copy that crashed is
// replaced, never one that a running copy listens on.
int open_door(const std::filesystem::path& file) {
  sockaddr_un address;
  if (!socket_address(file, address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(file.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::filesystem::path InstanceLock::lock_path(const std::filesystem::path& data_dir) {
  return data_dir / "instance.lock";
}

std::filesystem::path InstanceLock::door_path(const std::filesystem::path& data_dir) {
  return data_dir / "instance.door";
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
  if (fd < 0) return fail(errno_text(errno));
  // flock goes with the process: a crashed program never leaves a stale lock behind.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(kAlreadyRunning);
    return fail(errno_text(err));
  }
  auto door_file = door_path(real);
  int door = open_door(door_file);
  return InstanceLock(fd, door, door >= 0 ? door_file : std::filesystem::path());
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), door_(other.door_), door_file_(std::move(other.door_file_)) {
  other.fd_ = -1;
  other.door_ = -1;
  other.door_file_.clear();
}

InstanceLock::~InstanceLock() {
  // The socket file goes while the lock is still held, so it never takes away a later copy's.
  if (door_ >= 0) {
    ::unlink(door_file_.c_str());
    ::close(door_);
  }
  if (fd_ >= 0) ::close(fd_);
}

Status ask_running_copy_to_show(const std::filesystem::path& data_dir, std::string_view startup_id,
                                std::chrono::milliseconds wait) {
  std::error_code ec;
  auto real = std::filesystem::canonical(data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  sockaddr_un address;
  if (!socket_address(InstanceLock::door_path(real), address)) return fail(errno_text(ENAMETOOLONG));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno_text(errno));
  set_timeouts(fd, wait);
  auto close_with = [fd](int err) -> Status {
    ::close(fd);
    return fail(errno_text(err));
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return close_with(errno);
  std::string request(kRequest);
  if (well_formed_id(startup_id)) request += startup_id;
  request += '\n';
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return close_with(errno ? errno : EPIPE);
  }
  // The running copy answers from its window's loop: this waits while it is busy starting.
  std::string answer;
  char buffer[16];
  while (answer.size() < kAnswer.size()) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return close_with(errno == EAGAIN ? ETIMEDOUT : errno);
    if (got == 0) return close_with(ECONNRESET);
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (answer != kAnswer) return fail(errno_text(EPROTO));
  return {};
}

Result<std::string> take_show_request(int door) {
  int fd = ::accept4(door, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  auto close_with = [fd](int err) -> Result<std::string> {
    ::close(fd);
    return fail(errno_text(err));
  };
  // The data folder is the user's alone; this says so again for a folder someone opened up.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return close_with(errno);
  if (peer.uid != ::getuid()) return close_with(EPERM);
  // Read on the window's thread: a caller that sends nothing must not hold it for long.
  set_timeouts(fd, std::chrono::seconds(2));
  std::string request;
  char buffer[256];
  while (request.find('\n') == std::string::npos) {
    if (request.size() > kRequest.size() + kLongestId + 1) return close_with(EPROTO);
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return close_with(errno == EAGAIN ? ETIMEDOUT : errno);
    if (got == 0) return close_with(EPROTO);
    request.append(buffer, static_cast<size_t>(got));
  }
  request.resize(request.find('\n'));
  if (!request.starts_with(kRequest)) return close_with(EPROTO);
  std::string id = request.substr(kRequest.size());
  if (!well_formed_id(id)) id.clear();
  ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
  ::close(fd);
  return id;
}

}  // namespace shell
