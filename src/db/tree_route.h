#pragma once
// Every link of one tree kept in memory between calls, as a compact graph, for the route from the
// Home person: a far route crosses most of the tree, and reading all its links again for each move
// of the canvas took most of the route's time and a gigabyte of memory at 500,000 people.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/kept_lists.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// One relationship as the tree core writes it, from the columns id, from_id, to_id, kind,
// provenance, source_id of `s`, starting at column `first`.
std::string core_relationship_text(const Statement& s, int first);

// One hop of a route: the person it leaves, the person it reaches and the relationship crossed, as
// the tree core writes it.
struct RouteHop {
  std::string from_id, to_id, relationship;
};

// The route of get_tree_route from `from_id` to `to_id` (both non-empty and different), walked over
// the tree's links kept in memory: the shortest chain of links of any kind crossed either way, each
// person's links taken by kind, then by the other person's id (bytes), then in table order. The
// links are read whole on the first call for a tree and again once the tree's file or any of its
// data has changed since; one tree's links are kept at rest, and a call for one tree never waits for
// the links of another. Empty when there is no chain.
Result<std::vector<RouteHop>> route_over_kept_links(const Store& store, std::string_view tree_id,
                                                    std::string_view from_id, std::string_view to_id);

// The same when the tree's links are kept and nothing has changed since they were read; nullopt
// (and nothing read) otherwise.
Result<std::optional<std::vector<RouteHop>>> route_over_current_links(const Store& store, std::string_view tree_id,
                                                                      std::string_view from_id, std::string_view to_id);

// The links kept, one tree's at rest: the page's close of a tree lets go of its own, and tests count
// the reads.
KeptTrees& kept_route_links();

}  // namespace db
