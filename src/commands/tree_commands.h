#pragma once
// The tree-store commands that are more than one call of a tree-store operation with the arguments
// as they came. Every other tree-store command calls its `db::` operation directly from the table.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"

namespace commands {

// A new tree, ready at once (imports and restores create theirs in state "importing").
Result<db::Tree> create_tree(const Store& store, const std::string& name);

// Opens the tree, then reads on that connection.
Result<std::vector<db::Relationship>> list_relationships(const Store& store, const std::string& tree_id);
Result<std::optional<std::string>> get_home_person(const Store& store, const std::string& tree_id);

// The page has closed the tree (or deleted it): lets go of what the program keeps of it between
// calls and hands the freed memory back to the system; a read of it still under way is stopped, not
// waited for. Answers what was let go of, of "placeReviewQueue" (the resolver's queue),
// "placeReviewCounts" (the resolver's counts), "placeMap" (the places map), "issueList" (Review's
// ordered list) and "routeLinks" (the canvas's links for routes), in that order; nothing for a tree
// none of them is of, deleted ones included. Fails with "Invalid tree ID" for text that is no UUID.
Result<std::vector<std::string>> close_tree(const Store& store, const std::string& tree_id);

}  // namespace commands
