#pragma once
// Identifiers and timestamps for every stored row.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A new random version 4 UUID: 36 lower-case characters with hyphens.
std::string id();

// New random version 4 UUIDs, like `id`, for rows written one after another in one go, handed out
// in ascending order: each index keyed on them then grows at its end, where random ids would land
// all over it (a large import spends most of its time there otherwise).
class AscendingIds {
 public:
  explicit AscendingIds(size_t count);
  // The next id; past the `count` made at the start, a fresh `id()`.
  std::string next();

 private:
  std::vector<std::array<uint64_t, 2>> ids_;
  size_t given_ = 0;
};

// True when the text is any standard form of a UUID: 36 characters with hyphens, 32 hexadecimal
// digits, the hyphenated form in braces, or the "urn:uuid:" form; digits of either case.
bool is_uuid(std::string_view text);

// The current UTC time as RFC 3339 text, offset "+00:00", with 0, 3, 6 or 9 fraction digits.
std::string now();

// The same formatting for a given instant (tests pin the clock through this).
std::string format_time(std::chrono::system_clock::time_point at);

}  // namespace base
