#pragma once
// Reading free-text dates into ranges of years. Only years are read; months and days never are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace issues {

// The years a date text allows, and how the text was understood (shown in evidence lines).
struct DateBounds {
  std::string label;
  std::optional<int32_t> lower;  // absent: open below
  std::optional<int32_t> upper;  // absent: open above

  bool operator==(const DateBounds&) const = default;
};

// Reads a date text: GEDCOM-style qualifiers and ranges in any ASCII case, a historical dual year
// ("1750/51"), otherwise the first four-digit year from 100 to 2200. None when no year is found.
std::optional<DateBounds> bounds(std::string_view text);

}  // namespace issues
