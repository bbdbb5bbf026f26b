#pragma once
// What the shell sets in its environment for the engine's processes, which inherit it.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The allocator's tunables (`GLIBC_TUNABLES`, colon-separated, as `current` holds them; empty when
// unset) with transparent huge pages asked for. None when `current` already says whether to ask:
// the user's choice stays.
std::optional<std::string> tunables_with_huge_pages(std::string_view current);

}  // namespace shell
