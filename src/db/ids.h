#pragma once
// Identifiers and timestamps for every stored row.

#include <chrono>
#include <string>
#include <string_view>

namespace db {

// A new random version 4 UUID: 36 lower-case characters with hyphens.
std::string id();

// True when the text is any standard form of a UUID: 36 characters with hyphens, 32 hexadecimal
// digits, the hyphenated form in braces, or the "urn:uuid:" form; digits of either case.
bool is_uuid(std::string_view text);

// The current UTC time as RFC 3339 text, offset "+00:00", with 0, 3, 6 or 9 fraction digits.
std::string now();

// The same formatting for a given instant (tests pin the clock through this).
std::string format_time(std::chrono::system_clock::time_point at);

}  // namespace db
