#pragma once
// Small text helpers shared by every subsystem.

#include <string>
#include <string_view>

namespace db {

// Removes leading and trailing Unicode white space (the White_Space property) from UTF-8 text.
std::string trim(std::string_view text);

// The same, as a view into `text`.
std::string_view trim_view(std::string_view text);

// True when the text is empty or made only of Unicode white space.
bool is_blank(std::string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// ASCII-only lower-casing; other bytes pass through unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace db
