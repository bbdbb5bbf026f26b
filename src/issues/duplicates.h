#pragma once
// Finding people who may be recorded twice, and the graded evidence for each pair.

#include <cstdint>
#include <vector>

#include "issues/duplicate_evidence.h"
#include "issues/duplicate_pairs.h"
#include "issues/issue.h"
#include "issues/relatives.h"
#include "issues/tree_rows.h"

namespace issues {

// Every duplicate issue of the tree, in ascending pair order.
std::vector<Issue> duplicate_issues(const TreeIndex& index, int64_t revision);

}  // namespace issues
