#pragma once
// Merging a flagged duplicate pair into one person, with a complete snapshot kept as undo data, and
// the undo of such a merge while nothing else has changed in the tree.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "issues/repair_records.h"

namespace issues {

// Kind, date text, place, detail and source (None, or Some("id")), joined by U+001F: equal exactly
// when two facts say the same thing from the same source.
std::string merge_fact_key(const db::Fact& fact);

// Merges the duplicate into the survivor under the revision the page saw and records one undoable
// change; answers the change's id.
Result<std::string> merge_people_for_suggestion(const Store& store, std::string_view tree_id,
                                                std::string_view survivor_id, std::string_view duplicate_id,
                                                int64_t expected_revision, const issues::MergePlanInput& plan);

// Puts both people back as the snapshot has them, inside the caller's transaction; refuses when any
// change was recorded after the merge. The undo text may also carry the place decisions and
// birthplace reviews of both people, which are put back too.
Status undo_merge(const db::Connection& conn, const db::MergeUndo& undo, std::string_view undo_text = {});

// Inserts a person as the snapshot holds it, with its variants (new ids) and facts (their own ids).
Status restore_person_snapshot(const db::Connection& conn, const db::Person& person);

}  // namespace issues
