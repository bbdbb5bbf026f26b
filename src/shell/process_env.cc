#include "shell/process_env.h"

namespace shell {

std::optional<std::string> tunables_with_huge_pages(std::string_view current) {
  constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
  std::size_t at = 0;
  while (at <= current.size()) {
    std::size_t end = current.find(':', at);
    if (end == std::string_view::npos) end = current.size();
    std::string_view entry = current.substr(at, end - at);
    if (entry.substr(0, entry.find('=')) == kTunable) return std::nullopt;
    at = end + 1;
  }
  std::string tunables(current);
  if (!tunables.empty()) tunables += ':';
  tunables += kTunable;
  tunables += "=1";
  return tunables;
}

}  // namespace shell
