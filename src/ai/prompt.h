#pragma once
// Filling the fixed prompt templates of the local model requests.

#include <initializer_list>
#include <string>
#include <string_view>

namespace ai_prompt {

// Replaces each "{}" of the template, in order, with the next value, inserted unchanged. Only the
// template is scanned, so a value that itself holds "{}" is never filled again.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  size_t at = 0;
  while (true) {
    size_t hole = pattern.find("{}", at);
    if (hole == std::string_view::npos || value == values.end()) break;
    out.append(pattern.substr(at, hole - at));
    out.append(*value++);
    at = hole + 2;
  }
  out.append(pattern.substr(at));
  return out;
}

}  // namespace ai_prompt
