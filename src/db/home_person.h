#pragma once
// The tree's home person: the person the family-tree canvas starts from.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// The home person's id, or none. A stored id whose person no longer exists is cleared (without a
// change entry) and reads as none.
Result<std::optional<std::string>> home_person_id_from(const Connection& conn);

// Makes an existing person the home person and records "Set home person"; nothing is written when
// it already is. "Home person not found in this tree" for an unknown person.
Status set_home_person_id(const Store& store, std::string_view tree_id, std::string_view person_id);

// Clears the home person and records "Cleared home person"; nothing is written when there is none.
Status clear_home_person_id(const Store& store, std::string_view tree_id);

}  // namespace db
