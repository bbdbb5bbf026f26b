#pragma once
// What the Cleanup view shows of a tree, worked out here so that the page need not read every
// person's full record and every link: the incomplete records of each category, and the separate
// branches.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// The suggestions as JSON text:
//   {"people": N,
//    "records": {"all"|"unknown"|"missingName"|"isolated"|"minimal":
//                {"total": T, "shown": [{"person": Person, "categories": [...], "links": L}, ...]}},
//    "branches": [{"memberIds": [...], "names": [{"id", "name"}, ...]}, ...]}
// A record's categories are, in this order: "unknown" (the trimmed name is "?"), "missingName" (under
// two words, or a word that is "?"), "isolated" (linked to nobody), "minimal" (no facts, no name
// variants, blank notes); `links` counts the distinct people the person is linked to. Records are in
// order of more categories first, then of name in `locale`'s collation order (a BCP 47 tag as the
// page's collator resolves it; empty: the root order), equal ones in the order of `list_people`;
// each category lists its first `shown` (at most 200) of them, the person in full. A branch is a set
// of two or more people linked to each other and to nobody else, unless it is the whole tree: its
// member ids in code-unit order, and its first five members in name order (equal names in the order
// of their ids). Branches are in order of their first member's name, equal ones in the order of
// their first member met in `list_people`'s order. Fails with "The collation locale is not valid"
// for a locale ICU cannot read or one of more than 100 characters.
// With `open`, the tables are read side by side on connections of their own; the answer is the same.
Result<JsonText> cleanup_suggestions_from(const Connection& conn, const std::string& locale, int shown = 200,
                                          const std::function<Result<Connection>()>& open = {});
Result<JsonText> cleanup_suggestions(const Store& store, std::string_view tree_id, const std::string& locale);

}  // namespace db
