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

// Reads a date text as `base::read_date` does (years counted astronomically: 44 BC is -43). None
// when the text gives no year it can surely read.
std::optional<DateBounds> bounds(std::string_view text);

}  // namespace issues
