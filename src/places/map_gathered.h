#pragma once
// The map of one call before its people are written out as ids: each entry's people as numbers of
// the call, so that the compact answer counts them and a single entry's ids are written on request.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text_numbers.h"
#include "db/sqlite.h"
#include "places/gazetteer.h"
#include "places/map.h"
#include "places/matching.h"
#include "places/tree_reading.h"

namespace places::map_detail {

// An entry with its bucket (people counted, ids left empty) and its distinct people's numbers.
struct GatheredBucket {
  PlaceBucket bucket;
  std::vector<uint32_t> people;
};

struct GatheredUnresolved {
  std::string place;
  std::vector<uint32_t> people;
};

struct Gathered {
  // Both in the order of the answer.
  std::vector<GatheredBucket> places;
  std::vector<GatheredBucket> countries;
  // By place text.
  std::vector<GatheredUnresolved> unresolved;
  // Every kind of the tree's facts, whatever their place and the filter, ascending.
  std::vector<std::string> fact_kinds;
  uint64_t mapped_people_count = 0;
  uint64_t total_people_count = 0;
  // The person id of each number.
  base::TextNumbers person_ids;

  // The ids of the numbers, ascending in byte order.
  std::vector<std::string> ids(const std::vector<uint32_t>& numbers) const;
  // The map as `map` answers it.
  PlaceMap place_map() const;
};

// The map of the tree's facts on `conn` that pass the filter; writes nothing.
// With the tree's `lands`, its texts are read as they lean.
Result<std::unique_ptr<Gathered>> gather(const db::Connection& conn, const Gazetteer& gazetteer,
                                         const PlaceMapFilter& filter,
                                         std::shared_ptr<const TreeLands> lands = nullptr);

}  // namespace places::map_detail
