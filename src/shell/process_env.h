#pragma once
// What the shell sets in its environment for the engine's processes, which inherit it, and what the
// program's own process keeps from the programs it starts.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The allocator's tunables (`GLIBC_TUNABLES`, colon-separated, as `current` holds them; empty when
// unset) with transparent huge pages asked for. None when `current` already says whether to ask:
// the user's choice stays.
std::optional<std::string> tunables_with_huge_pages(std::string_view current);

// Marks every open descriptor of the system's random device (/dev/urandom, /dev/random) to be closed
// when a program is started. The engine's libraries open the device without that mark and keep it
// for the life of the process (its allocator's at start-up, its own a moment later on a thread of
// its own), so every program started would get it. Answers how many it marked.
int close_random_devices_on_exec();

}  // namespace shell
