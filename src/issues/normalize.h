#pragma once
// The comparison key of a name or a place shared by the issue rules.

#include <string>
#include <string_view>

namespace issues {

// Full Unicode lower case (locale independent), keeping only alphabetic and numeric characters:
// "Anna  Müller" gives "annamüller", "St. Louis, MO" gives "stlouismo". No normal form is applied
// first, so a combining accent is dropped while a precomposed letter stays.
std::string normalize(std::string_view text);

}  // namespace issues
