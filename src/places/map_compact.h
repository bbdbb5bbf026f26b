#pragma once
// The map as the map view draws it: `get_place_map` without its lists of person ids, and the ids of
// one entry when the user opens it. At 500,000 people those lists are most of a 48 MB answer.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/kept_lists.h"
#include "db/records.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/map.h"

namespace places {

namespace map_detail {
struct Gathered;
}

// The map `get_place_map` answers for that filter, with no "personIds" in its places, countries and
// unresolved texts, and with every kind of the tree's facts (whatever their place and the filter,
// each once, ascending: the kinds the map's filter offers) after those:
//   {"places": [...], "countries": [...], "unresolved": [{"place", "peopleCount"}, ...],
//    "factKinds": [...], "mappedPeopleCount": n, "totalPeopleCount": n}.
// The map is kept for the next call (of either command) as long as nothing in the tree has changed;
// a call for one tree never waits for the map of another. Fails as `get_place_map` does.
Result<db::JsonText> map_compact_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                        const PlaceMapFilter& filter);

// The "personIds" that `get_place_map` answers for the place with the id `entry_id` under that filter,
// or else for the country with that id, as {"personIds": [...]}. Fails with "Unknown map place" when
// neither list holds it, and as `get_place_map` does otherwise.
Result<db::JsonText> map_people_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                       const PlaceMapFilter& filter, std::string_view entry_id);

// The maps kept between calls, one tree's at rest: the page's close of a tree lets go of its own, and
// tests count the reads.
db::KeptTrees& kept_maps();

// The texts of the two answers (map_json.cc).
Result<db::JsonText> map_compact_text(const map_detail::Gathered& map);
Result<db::JsonText> map_people_text(const std::vector<std::string>& person_ids);

}  // namespace places
