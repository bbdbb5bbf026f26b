#pragma once
// Parent, spouse and partner links between two people of a tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// True for the six kinds a writer accepts (compared byte for byte).
bool is_relationship_kind(std::string_view kind);

// The words a kind takes in change summaries; "relationship" for any other value.
std::string relationship_label(std::string_view kind);

// Adds a link (provenance "user") and records "Added {label} relationship".
Result<Relationship> add_relationship(const Store& store, std::string_view tree_id, std::string_view from_id,
                                      std::string_view to_id, std::string_view kind,
                                      const std::optional<std::string>& source_id);

// Rewrites the ends, kind and source of a link (provenance kept) and records "Updated relationship".
Result<Relationship> update_relationship(const Store& store, std::string_view tree_id, std::string_view relationship_id,
                                         std::string_view from_id, std::string_view to_id, std::string_view kind,
                                         const std::optional<std::string>& source_id);

// Removes a link and records "Removed {label} relationship".
Status remove_relationship(const Store& store, std::string_view tree_id, std::string_view relationship_id);

// Every link of the tree in insertion order, read on the caller's connection.
Result<std::vector<Relationship>> list_relationships_from(const Connection& conn);

// The links at either end of which stands one of two people, in insertion order, read on the
// caller's connection.
Result<std::vector<Relationship>> list_relationships_of(const Connection& conn, std::string_view a, std::string_view b);

}  // namespace db
