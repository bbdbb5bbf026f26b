#pragma once
// The change log: every recorded edit appends one row to `changes` and steps the tree's revision.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// Appends one change row and adds one to the revision, on the given connection (inside the caller's
// transaction when it holds one; this opens none). Returns the new change's id.
Result<std::string> change(const Connection& conn, std::string_view summary, std::string_view kind,
                           const std::vector<ChangeSubject>& subjects,
                           const std::optional<std::string>& inverse_json = std::nullopt,
                           const std::optional<std::string>& forward_json = std::nullopt);

// The tree's edit counter; "Query returned no rows" when the tree has no revision row.
Result<int64_t> revision(const Connection& conn);

// A person subject labelled with the person's current name; "Person not found in this tree" otherwise.
Result<ChangeSubject> person_subject(const Connection& conn, std::string_view person_id);

// One person subject per id, in the given order (duplicates kept); the first failure ends the walk.
Result<std::vector<ChangeSubject>> subjects_for_people(const Connection& conn,
                                                       const std::vector<std::string>& person_ids);

// The whole history of a tree, newest first. An entry whose stored subjects cannot be read is
// listed without subjects.
Result<std::vector<Change>> list_changes(const Store& store, std::string_view tree_id);

}  // namespace db
