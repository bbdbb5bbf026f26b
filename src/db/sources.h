#pragma once
// Sources that facts and relationships of a tree can cite.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"

namespace db {

// Adds a source (title trimmed, the other texts as given) and records "Added source".
// "Enter a source title" for a blank title; the refusal of db/text_limits.h for a text over its limit.
Result<Source> add_source(const Store& store, std::string_view tree_id, std::string_view title, std::string_view url,
                          std::string_view citation, std::string_view notes);

// Every source of the tree, ordered by title in byte order, each text cut to its limit.
Result<std::vector<Source>> list_sources(const Store& store, std::string_view tree_id);

}  // namespace db
