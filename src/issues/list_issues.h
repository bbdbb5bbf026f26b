#pragma once
// The review queue of one tree, computed afresh on every call.

#include <string>
#include <string_view>
#include <vector>

#include "db/result.h"
#include "db/store.h"
#include "issues/issue.h"

namespace issues {

// Reads the whole tree, applies every rule in its fixed order, sets each issue's review flags and
// answers the sorted list; fails with the store's or the database's text.
Result<std::vector<Issue>> list_issues(const Store& store, const std::string& tree_id);

// The first issue of the list with exactly this key, or null.
const Issue* find_issue(const std::vector<Issue>& list, std::string_view key);

}  // namespace issues
