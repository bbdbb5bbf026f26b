#pragma once
// The search for people who may be recorded twice: which pairs make a duplicate issue.

#include <cstdint>
#include <vector>

#include "issues/tree_rows.h"

namespace issues {

// Every pair of people that makes a duplicate issue, as the earlier list position in the high half
// and the later in the low half, ascending. Pairs come only from people who share a normalised name
// or variant.
std::vector<uint64_t> duplicate_pairs(const TreeIndex& index);

}  // namespace issues
