/*
 * Writes the reviewer's place decisions and the tree-wide place overrides into a tree's database.
 * A decision is parsed from the page's JSON, checked for its status and coordinates, and written
 * with an insert-or-update inside change_decision, which hands over the connection. Overrides and
 * their removal open the tree with store.tree and write directly, keyed by the normalized raw
 * place text.
 */
#include "places/decisions.h"

#include "base/ids.h"
#include "base/json_fields.h"
#include "db/sqlite.h"
#include "places/matching.h"
#include "places/review_watch.h"

namespace places {

Result<PlaceResolutionInput> resolution_input_from_json(const nlohmann::ordered_json& value) {
  using namespace base::json::fields;
  // Keys marked true are required; gazetteerId, latitude and longitude may be absent and then stay
  // none.
  return from_value<PlaceResolutionInput>(value, [](const Node& node, PlaceResolutionInput& v) {
    return base::json::read_struct(
        node, "struct PlaceResolutionInput",
        {text("factId", true, v.fact_id), text("status", true, v.status), optional_text("gazetteerId", v.gazetteer_id),
         text("label", true, v.label), text("locality", true, v.locality), text("county", true, v.county),
         text("region", true, v.region), text("country", true, v.country), text("countryCode", true, v.country_code),
         optional_number("latitude", v.latitude), optional_number("longitude", v.longitude),
         text("source", true, v.source), text("confidence", true, v.confidence), text("rationale", true, v.rationale)});
  });
}

Status save_resolution(const Store& store, std::string_view tree_id, const PlaceResolutionInput& input) {
  // Only three statuses are accepted, and the check runs before anything is opened. An approval
  // needs both coordinates, while skipped and permanently_unresolved may carry none.
  if (input.status == "approved") {
    if (!input.latitude || !input.longitude) return fail(kChooseLocation);
  } else if (input.status != "skipped" && input.status != "permanently_unresolved") {
    return fail(kInvalidReviewStatus);
  }
  // A stored position off the globe would break the map for every later visit.
  if (input.latitude && !valid_latitude(*input.latitude)) return fail(kLatitudeOutOfRange);
  if (input.longitude && !valid_longitude(*input.longitude)) return fail(kLongitudeOutOfRange);
  // The time is read once, before the write, and stored as created_at on insert and update alike.
  const std::string now = base::now(store.clock);
  return change_decision(store, tree_id, input.fact_id, [&](const db::Connection& conn) -> Status {
    // The fact's existence is checked on the same connection as the write, so a fact removed since
    // the page loaded is refused instead of getting a decision with no fact behind it.
    auto exists = db::query_int(conn, "SELECT EXISTS(SELECT 1 FROM facts WHERE id=?1)", input.fact_id);
    if (!exists) return fail(exists.error());
    if (*exists == 0) return fail(kPlaceEventGone);
    // One row per fact. A second save replaces every column except context_key, which is set empty
    // only when the row is first inserted.
    return db::execute(
        conn,
        "INSERT INTO place_resolutions(fact_id,status,gazetteer_id,label,locality,county,region,country,country_code,"
        "latitude,longitude,source,confidence,rationale,context_key,created_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,'',?15) "
        "ON CONFLICT(fact_id) DO UPDATE SET status=excluded.status,gazetteer_id=excluded.gazetteer_id,"
        "label=excluded.label,locality=excluded.locality,county=excluded.county,region=excluded.region,"
        "country=excluded.country,country_code=excluded.country_code,latitude=excluded.latitude,"
        "longitude=excluded.longitude,source=excluded.source,confidence=excluded.confidence,"
        "rationale=excluded.rationale,created_at=excluded.created_at",
        input.fact_id, input.status, input.gazetteer_id, input.label, input.locality, input.county, input.region,
        input.country, input.country_code, input.latitude, input.longitude, input.source, input.confidence,
        input.rationale, now);
  });
}

Status revert_resolution(const Store& store, std::string_view tree_id, std::string_view fact_id) {
  return change_decision(store, tree_id, fact_id, [&](const db::Connection& conn) {
    // Deleting a row that is not there changes nothing and is not an error.
    return db::execute(conn, "DELETE FROM place_resolutions WHERE fact_id=?1", fact_id);
  });
}

Status save_override(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                     std::string_view raw_place, std::string_view gazetteer_id) {
  // resolve fails on a lookup error and answers none when the id names no place for this text;
  // each case is reported separately.
  auto place = resolve(gazetteer, raw_place, std::string(gazetteer_id));
  if (!place) return fail(place.error());
  if (!*place) return fail(kUnknownMapPlace);
  // The gazetteer's own coordinates are checked as well, so an override never points at a place
  // the map cannot show.
  if (!valid_latitude((*place)->latitude)) return fail(kLatitudeOutOfRange);
  if (!valid_longitude((*place)->longitude)) return fail(kLongitudeOutOfRange);
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // The key is the normalized text, so spellings that differ only in case, punctuation or spacing
  // share one override. The id is stored as given.
  return db::execute(*conn,
                     "INSERT INTO place_overrides(raw_place_key,gazetteer_id) VALUES(?1,?2) "
                     "ON CONFLICT(raw_place_key) DO UPDATE SET gazetteer_id=excluded.gazetteer_id",
                     normalize(raw_place), gazetteer_id);
}

Status clear_override(const Store& store, std::string_view tree_id, std::string_view raw_place) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // Normalized the same way as in save_override, so the same spellings find the row.
  return db::execute(*conn, "DELETE FROM place_overrides WHERE raw_place_key=?1", normalize(raw_place));
}

}  // namespace places
