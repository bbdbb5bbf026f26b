#pragma once
// The data of the family places map: for one tree and one filter, which people and kinds of event
// belong to each mapped place and country, and which recorded place texts have no map match.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"
#include "places/gazetteer.h"

namespace places {

// Every field left empty (or null) filters nothing.
struct PlaceMapFilter {
  std::vector<std::string> event_kinds;
  std::string location_query;
  std::optional<int32_t> year_start;
  std::optional<int32_t> year_end;
  std::vector<std::string> person_ids;
};

Result<PlaceMapFilter> map_filter_from_json(const nlohmann::ordered_json& value);

struct PlaceBucket {
  std::string id;
  std::string name;
  std::string level;
  std::string country_code;
  std::optional<std::string> region_code;
  double longitude = 0;
  double latitude = 0;
  uint64_t people_count = 0;
  std::vector<std::string> person_ids;
  std::vector<std::string> event_kinds;
};

struct UnresolvedPlace {
  std::string place;
  uint64_t people_count = 0;
  std::vector<std::string> person_ids;
};

struct PlaceMap {
  std::vector<PlaceBucket> places;
  std::vector<PlaceBucket> countries;
  std::vector<UnresolvedPlace> unresolved;
  uint64_t mapped_people_count = 0;
  uint64_t total_people_count = 0;
};

void to_json(nlohmann::ordered_json& out, const PlaceBucket& bucket);
void to_json(nlohmann::ordered_json& out, const UnresolvedPlace& place);
void to_json(nlohmann::ordered_json& out, const PlaceMap& map);

// The years a date text names, as `base::read_date` reads it (BC years counted astronomically): the
// first, and the last of a range or of alternatives. None for a text it cannot read.
std::vector<int32_t> date_years(std::string_view date_text);

// A bucket from a place with its people and kinds, both as ascending lists.
PlaceBucket bucket(const ResolvedPlace& place, const std::set<std::string>& person_ids,
                   const std::set<std::string>& event_kinds);

// The map of the tree's facts that pass the filter; writes nothing.
Result<PlaceMap> map(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     const PlaceMapFilter& filter);

// The answer's JSON text, as the JSON library writes the map, without building the library's tree.
Result<db::JsonText> map_text(const PlaceMap& map);

// The map as the command answers it.
Result<db::JsonText> map_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                const PlaceMapFilter& filter);

}  // namespace places
