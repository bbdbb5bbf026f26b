#pragma once
// The review queue of one tree, computed afresh on every call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "issues/issue.h"

namespace issues {

// Reads the whole tree, applies every rule in its fixed order, sets each issue's review flags and
// answers the sorted list; fails with the store's or the database's text.
Result<std::vector<Issue>> list_issues(const Store& store, const std::string& tree_id);

// The same list as JSON text, exactly as `write_json` writes each issue of `list_issues`, without
// holding the issues themselves: the list of a one-name study runs to gigabytes.
Result<std::string> list_issues_json(const Store& store, const std::string& tree_id);

// The first issue of the list with exactly this key, or null.
const Issue* find_issue(const std::vector<Issue>& list, std::string_view key);

// The issue with this key as `list_issues` would list it, review flags included, or none when the
// list holds no such issue; only the rule that makes such a key runs, on the ids the key names.
Result<std::optional<Issue>> find_listed_issue(const Store& store, const std::string& tree_id, std::string_view key);

}  // namespace issues
