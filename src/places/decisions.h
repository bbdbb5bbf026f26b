#pragma once
// The reviewer's place decisions, one per fact, and the tree-wide overrides that tie a recorded
// place text to a gazetteer place. Both are plain table writes: no change record, no revision.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"
#include "places/gazetteer.h"

namespace places {

inline constexpr const char* kInvalidReviewStatus = "Invalid place review status";
inline constexpr const char* kChooseLocation = "Choose a map location before approving this place";
inline constexpr const char* kPlaceEventGone = "Place event no longer exists";
inline constexpr const char* kUnknownMapPlace = "Unknown map place";
inline constexpr const char* kLatitudeOutOfRange = "Latitude must be a number between -90 and 90 degrees";
inline constexpr const char* kLongitudeOutOfRange = "Longitude must be a number between -180 and 180 degrees";

// One decision as the page sends it.
struct PlaceResolutionInput {
  std::string fact_id;
  std::string status;
  std::optional<std::string> gazetteer_id;
  std::string label;
  std::string locality;
  std::string county;
  std::string region;
  std::string country;
  std::string country_code;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::string source;
  std::string confidence;
  std::string rationale;
};

// Reads the record; a missing required key answers "missing field `{}`".
Result<PlaceResolutionInput> resolution_input_from_json(const nlohmann::ordered_json& value);

// Stores (or replaces) the fact's decision. The status is checked before the tree is opened; an
// approval needs both coordinates; a coordinate that is given must lie on the globe; the fact must
// still exist.
Status save_resolution(const Store& store, std::string_view tree_id, const PlaceResolutionInput& input);

// Takes the fact's decision back; nothing stored is no error.
Status revert_resolution(const Store& store, std::string_view tree_id, std::string_view fact_id);

// Ties the normalized raw place to the gazetteer id, as given, once the two resolve to one place
// that has a position on the globe.
Status save_override(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     std::string_view raw_place, std::string_view gazetteer_id);

// Removes the override of the normalized raw place; nothing stored is no error.
Status clear_override(const Store& store, std::string_view tree_id, std::string_view raw_place);

}  // namespace places
