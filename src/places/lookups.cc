#include "places/lookups.h"

namespace places {

Result<std::unordered_map<std::string, StoredResolution>> stored_resolutions(const db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT fact_id,status,gazetteer_id,label,country_code,latitude,longitude FROM place_resolutions");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::string, StoredResolution> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.insert_or_assign(stmt->text(0), StoredResolution{stmt->text(1), stmt->optional_text(2), stmt->text(3),
                                                         stmt->text(4), stmt->optional_real(5),
                                                         stmt->optional_real(6)});
  }
  return out;
}

Result<const std::vector<PlaceCandidate>*> PlaceMemo::candidates(const std::string& text) {
  if (auto it = candidates_.find(text); it != candidates_.end()) return &it->second;
  auto found = places::candidates(gazetteer_, text);
  if (!found) return fail(found.error());
  return &candidates_.emplace(text, std::move(*found)).first->second;
}

Result<const std::optional<ResolvedPlace>*> PlaceMemo::resolve(const std::string& text,
                                                               const std::optional<std::string>& gazetteer_id) {
  auto key = std::make_pair(gazetteer_id, text);
  if (auto it = resolved_.find(key); it != resolved_.end()) return &it->second;
  auto found = places::resolve(gazetteer_, text, gazetteer_id);
  if (!found) return fail(found.error());
  return &resolved_.emplace(std::move(key), std::move(*found)).first->second;
}

}  // namespace places
