#pragma once
// The catalogue of trees: create, finish an import, list, rename, delete, and the last opened tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"

namespace db {

// The key of the tree's own name in its database's `meta` table: the catalogue's name, kept with the
// tree so that a catalogue lost or made again lists it under the same name.
inline constexpr const char* kTreeNameKey = "name";

// Writes the tree's name into its own database (the caller's transaction, if any).
Status keep_tree_name(const Connection& tree, std::string_view name);

// Makes a tree's folder, database and catalogue row in the given state ("ready", or "importing" for
// an import or restore that will fill it) and records "Created tree". The name is cleaned as a
// person's is (db::clean_name); "Enter a tree name" for a blank one, "A tree name can be at most 500
// characters long" for a longer one.
Result<Tree> create_tree_with_state(const Store& store, std::string_view name, std::string_view state);

// Marks an importing tree ready; "Importing tree not found" when no importing tree has the id.
Status complete_import_tree(const Store& store, std::string_view tree_id);

// Every ready tree, newest first, with its people count and its name cut to the tree-name limit. A
// tree whose database cannot be opened is still listed (count 0) so that it stays visible and can be
// deleted; one that another connection holds is listed with the count its database answers without
// waiting for the lock.
Result<std::vector<Tree>> list_trees(const Store& store);

// Removes what a failed import or restore made: its folder first (no free space needed), then its
// catalogue row while it is still "importing". Nothing of the catalogue is read or written before
// the folder is gone.
Status discard_unfinished_tree(const Store& store, std::string_view tree_id);

// Renames a tree, in the catalogue and in its own database, and records "Renamed tree". The id is
// checked before the name, which is cleaned and refused as create_tree_with_state's is.
Status rename_tree(const Store& store, std::string_view tree_id, std::string_view name);

// Removes the tree's folder, then its catalogue row, and forgets it as the last opened tree.
// A folder that is already gone when the delete starts does not stop the catalogue row from being
// removed; a removal that fails keeps the row (and puts the folder back as far as it can).
Status delete_tree(const Store& store, std::string_view tree_id);

// The remembered tree when it is still a ready tree; otherwise forgets it and answers none.
Result<std::optional<std::string>> last_opened_tree_id(const Store& store);

// Remembers the tree the user opened.
Status set_last_opened_tree_id(const Store& store, std::string_view tree_id);

// What start-up left for the user to read (the catalogue made again), taken away as it is answered
// so that it is told once; none when there is nothing to tell.
Result<std::optional<std::string>> take_start_notice(const Store& store);

}  // namespace db
