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

}  // namespace commands
