#pragma once
// What the duplicate search and its evidence read of one person: the name keys a pair is found by,
// and the facts both sides of a pair are compared on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "issues/date_bounds.h"
#include "issues/tree_rows.h"

namespace issues {

// The earlier list position of a duplicate pair (the high half) and the later (the low half).
inline uint32_t first_of(uint64_t pair) { return static_cast<uint32_t>(pair >> 32); }
inline uint32_t second_of(uint64_t pair) { return static_cast<uint32_t>(pair & 0xffffffffu); }

// What the pair tests need of one person, computed once per person.
struct PersonKeys {
  std::string name;                   // normalised name
  std::vector<std::string> variants;  // normalised variants
  std::optional<int32_t> birth_year;
};

bool name_matches(const PersonKeys& a, const PersonKeys& b);

// `index`, when given, holds `p` among its rows and has its birth year already.
PersonKeys keys_of(const PersonRow& p, const TreeIndex* index);

const FactRow* first_fact(const PersonRow& person, std::string_view kind);
std::optional<DateBounds> first_death_bounds(const PersonRow& person);
// The birth fact the person's birth year is read from (see `birth`), or null.
const FactRow* dated_birth(const PersonRow& person);
bool sex_differs(const PersonRow& a, const PersonRow& b);
// Facts that cite a source.
size_t cited(const PersonRow& p);
// How much a record holds: the richer of two merged records survives.
size_t survivor_score(const PersonRow& p);

}  // namespace issues
