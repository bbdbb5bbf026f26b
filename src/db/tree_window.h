#pragma once
// What the family-tree canvas shows of a tree, read a family at a time: the tree's counts and first
// person, the people and links around the focused people, the finder's matches and the route from
// the Home person. Each answers as the whole tree core would for the same people, without reading
// every person of a large tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"

namespace db {

// {"peopleCount","relationshipCount","homePersonId","firstPersonId","hasPerson"}: the numbers of
// people and links, the Home person (null when none or gone), the first person of the tree core's
// order (null in an empty tree) and whether `person_id` names a person (false when not given).
Result<JsonText> get_tree_outline(const Store& store, std::string_view tree_id,
                                  const std::optional<std::string>& person_id);

// How far from the people asked about a family reaches: their links, and those of everyone within
// this many links of them, are all given.
inline constexpr int kFamilyLinkDepth = 2;

// {"people":[...],"relationships":[...]}: every relationship with an end within kFamilyLinkDepth
// links (of any kind, crossed either way) of one of `person_ids`, in the core's order, and the
// people those relationships name together with the ones asked about, each written as the tree core
// writes them, in the core's order. Unknown ids are left out. "Too many people asked for" past 200.
Result<JsonText> load_tree_family(const Store& store, std::string_view tree_id,
                                  const std::vector<std::string>& person_ids);

// How many people the finder lists at most.
inline constexpr size_t kFinderLimit = 6;

// The first kFinderLimit people of the core's order whose name followed by a blank contains `query`,
// both lower-cased (full Unicode case mapping), each as the tree core writes them. A blank query
// finds no one.
Result<JsonText> find_tree_people(const Store& store, std::string_view tree_id, std::string_view query);

// The shortest chain of relationships of any kind, crossed either way, from `from_id` to `to_id`, as
// [{"relationship":{...},"fromId","toId"},...]; among equally short chains the first met when each
// person's links are taken by kind, then by the other person's id, then in the core's order. Empty
// when `from_id` is empty, equals `to_id`, or cannot reach it.
// The walk reads each person's links through the indexes until it has met this many people, then
// walks again from the start over the tree's links kept in memory (db/tree_route.h): a far route
// crosses most of the tree. While the links kept are current, every route is walked over them.
inline constexpr size_t kRouteLinksByIndex = 4096;

Result<JsonText> get_tree_route(const Store& store, std::string_view tree_id, std::string_view from_id,
                                std::string_view to_id);

// get_tree_route, switching to the links kept in memory after `links_by_index` people.
Result<JsonText> walk_tree_route(const Store& store, std::string_view tree_id, std::string_view from_id,
                                 std::string_view to_id, size_t links_by_index);

}  // namespace db
