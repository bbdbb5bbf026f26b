#pragma once
// Where a tree's places lie, as the evidence by which its bare and ambiguous place names are read:
// "Windsor" in a family of Berkshire and Kent is the English town, in one of Ontario the Canadian
// city. Worked out once for the tree as it stands and kept: the resolver and the map ask for it at
// every call.

#include <memory>
#include <string_view>

#include "base/result.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/matching.h"
#include "places/tree_reading.h"

namespace places {

// The tree's lands: the facts of each country and first-level division whose place text settles one
// place by itself (a "high" answer that leaves nothing open), each distinct text matched once. Fails
// as opening the tree, or matching its texts, does.
Result<std::shared_ptr<const TreeLands>> tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                    std::string_view tree_id);

// The lands already worked out for the tree as it stands, or none: for a call that must answer at
// once and may read the tree as its texts alone read it.
std::shared_ptr<const TreeLands> kept_tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                 std::string_view tree_id);

// Lets go of the lands kept.
void forget_tree_lands();

}  // namespace places
