#pragma once
// The search for people who may be recorded twice: which pairs make a duplicate issue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "issues/tree_rows.h"

namespace issues {

// Every pair of people that makes a duplicate issue, as the earlier list position in the high half
// and the later in the low half, ascending. Pairs come only from people who share a normalised name
// or variant.
std::vector<uint64_t> duplicate_pairs(const TreeIndex& index);

// The same pairs handed over where the caller keeps them, with no list of them all in between (a
// one-name study has tens of millions): `room(count)` is told once how many there are, before
// anything else; then `put(at, first, later)` gets each person's later partners, ascending, whose
// pairs take places `at` to `at + later.size()` of the ascending order. `put` is called on several
// threads at once, for different people.
void each_duplicate_pair(const TreeIndex& index, const std::function<void(size_t count)>& room,
                         const std::function<void(size_t at, uint32_t first, std::span<const uint32_t> later)>& put);

}  // namespace issues
