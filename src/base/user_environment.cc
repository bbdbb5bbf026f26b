#include "base/user_environment.h"

#include <cstdlib>
#include <map>
#include <optional>

extern char** environ;

namespace base {

namespace {

// Each name set for the engine, with the user's value from before (none: the user had not set it).
std::map<std::string, std::optional<std::string>>& user_values() {
  static auto* values = new std::map<std::string, std::optional<std::string>>;
  return *values;
}

}  // namespace

void set_for_engine(const std::string& name, const std::string& value, bool overwrite) {
  const char* before = std::getenv(name.c_str());
  if (before && !overwrite) return;
  user_values().try_emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
  setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> user_environment() {
  const auto& ours = user_values();
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    auto it = ours.find(text.substr(0, text.find('=')));
    if (it == ours.end()) {
      out.push_back(std::move(text));
    } else if (it->second) {
      out.push_back(it->first + "=" + *it->second);
    }
  }
  return out;
}

}  // namespace base
