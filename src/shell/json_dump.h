#pragma once
// Internal to the shell's replies and streamed answers: JSON as it goes to the page.

#include <string>

#include <nlohmann/json.hpp>

namespace shell {

inline std::string dump(const nlohmann::ordered_json& value) {
  // ASCII only: the text also goes into script source, where U+2028 and friends must not appear raw.
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace shell
