#pragma once
// The People view's window on the list of a tree's people: what the view shows, read where it
// scrolls to, so that the page never holds the whole list of a large tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// The text a person is searched by: the name, then each name variant in order of value, joined by
// spaces and lower-cased by the full Unicode mapping (as a browser's toLowerCase gives).
std::string lowered_search_text(std::string_view name, const std::vector<std::string_view>& variants);

// The people whose search text contains `query` (already trimmed and lower-cased by the caller; an
// absent or empty query matches everyone), kept to `person_ids` when given, in order of name as the
// tree core lists them. Answers {"total": how many match, "offset": offset, "people": [...]} with the
// matches from `offset` on, at most `limit` of them, each in the tree core's summary form (no notes
// or variants; the first birth and first death date as facts without ids). Fails with
// "The window starts before the first person" or "The window holds no people" for a negative offset
// or a limit below 1, and "The window holds at most 10000 people" above that.
Result<JsonText> list_people_window_from(const Connection& conn, const std::optional<std::string>& query,
                                         const std::optional<std::vector<std::string>>& person_ids, int64_t offset,
                                         int64_t limit);
Result<JsonText> list_people_window(const Store& store, std::string_view tree_id,
                                    const std::optional<std::string>& query,
                                    const std::optional<std::vector<std::string>>& person_ids, int64_t offset,
                                    int64_t limit);

}  // namespace db
