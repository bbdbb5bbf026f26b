/*
 * Prepares what the engine's child processes inherit. One function adds a huge-page request to the
 * allocator's colon-separated tunables unless the user already named that tunable; the other walks
 * the process's open descriptors and marks those of the random device to close when a program is
 * started.
 */
#include "shell/process_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace shell {

std::optional<std::string> tunables_with_huge_pages(std::string_view current) {
  constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
  std::size_t at = 0;
  // The <= lets an empty string, or one ending in a colon, still check one empty entry before
  // stopping.
  while (at <= current.size()) {
    std::size_t end = current.find(':', at);
    if (end == std::string_view::npos) end = current.size();
    std::string_view entry = current.substr(at, end - at);
    // An entry's name is the text before '=', or the whole entry without one:
    // "glibc.malloc.hugetlb=0:x=1" gives none, while "x=1" gives "x=1:glibc.malloc.hugetlb=1".
    if (entry.substr(0, entry.find('=')) == kTunable) return std::nullopt;
    at = end + 1;
  }
  std::string tunables(current);
  if (!tunables.empty()) tunables += ':';
  tunables += kTunable;
  tunables += "=1";
  return tunables;
}

int close_random_devices_on_exec() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  int listing = ::dirfd(folder);
  int marked = 0;
  while (dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which do not parse as numbers, and the listing's own descriptor.
    if (end == entry->d_name || *end != '\0' || fd == listing) continue;
    char target[64] = {};
    ssize_t length = ::readlinkat(listing, entry->d_name, target, sizeof target - 1);
    if (length <= 0) continue;
    std::string_view device(target, static_cast<size_t>(length));
    if (device != "/dev/urandom" && device != "/dev/random") continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    // Descriptors already marked are skipped, so the count holds only newly marked ones.
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    if (::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) == 0) ++marked;
  }
  ::closedir(folder);
  return marked;
}

}  // namespace shell
