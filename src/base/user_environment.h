#pragma once
// What this process adds to its environment for the engine's processes, kept apart from what the user
// gave it: programs started on the user's behalf (the browser's opener) get the user's environment
// back, without our settings.

#include <string>
#include <vector>

namespace base {

// Sets `name` to `value` in this process's environment (leaving a value the user set alone unless
// `overwrite`), remembering the user's own. Call while the process has one thread, before any child starts.
void set_for_engine(const std::string& name, const std::string& value, bool overwrite);

// The environment as "NAME=value" entries, with every setting made by set_for_engine undone.
std::vector<std::string> user_environment();

}  // namespace base
