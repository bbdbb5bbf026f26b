/*
 * Finds every candidate pair of the tree, then turns each pair's graded evidence into one issue,
 * keeping pair order.
 */
#include "issues/duplicates.h"

namespace issues {

std::vector<Issue> duplicate_issues(const TreeIndex& index, int64_t revision) {
  auto pairs = duplicate_pairs(index);
  std::vector<Issue> out;
  out.reserve(pairs.size());
  DuplicateEvidence evidence(index);
  for (uint64_t pair : pairs) out.push_back(evidence.issue(pair, revision));
  return out;
}

}  // namespace issues
