#pragma once
// Where a tree's places lie, as the evidence by which its bare and ambiguous place names are read:
// "Windsor" in a family of Berkshire and Kent is the English town, in one of Ontario the Canadian
// city. Worked out once for the tree as it stands and kept: the resolver and the map ask for it at
// every call.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/matching.h"
#include "places/tree_reading.h"

namespace places {

// The tree's lands: the facts of each country, first-level division and county whose place text
// settles one place by itself (a "high" answer that leaves nothing open) or names an area, each
// distinct text matched once. Fails
// as opening the tree, or matching its texts, does.
Result<std::shared_ptr<const TreeLands>> tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                    std::string_view tree_id);

// The lands of a tree whose place texts are `texts`, each with the number of facts that write it.
Result<TreeLands> lands_of_texts(const Gazetteer& gazetteer,
                                 const std::vector<std::pair<std::string_view, int64_t>>& texts);

// The lands already worked out for the tree as it stands, or none: for a call that must answer at
// once and may read the tree as its texts alone read it.
std::shared_ptr<const TreeLands> kept_tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                 std::string_view tree_id);

// Lets go of the lands kept.
void forget_tree_lands();

}  // namespace places
