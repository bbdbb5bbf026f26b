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

Result<const db::Connection*> PlaceMemo::connection() {
  if (!conn_) {
    auto opened = gazetteer_.connection();
    if (!opened) return fail(opened.error());
    // One read transaction for the whole call: otherwise every statement takes and drops its lock
    // and rechecks the file, which costs more than the lookups themselves.
    if (auto st = opened->exec("BEGIN"); !st) return fail(st.error());
    conn_.emplace(std::move(*opened));
  }
  return &*conn_;
}

Result<const std::vector<PlaceCandidate>*> PlaceMemo::candidates(const std::string& text) {
  auto list = candidate_list(text);
  if (!list) return fail(list.error());
  return &(*list)->items;
}

Result<std::shared_ptr<const CandidateList>> PlaceMemo::candidate_list(std::string_view text) {
  if (auto it = candidates_.find(text); it != candidates_.end()) return it->second;
  // The candidates follow from the text's normalized pieces alone, and a tree writes one place in
  // several ways (letter case, spacing, punctuation): each way after the first is not matched again.
  auto pieces = place_pieces(text);
  auto same = by_pieces_.find(pieces);
  if (same == by_pieces_.end()) {
    auto conn = connection();
    if (!conn) return fail(conn.error());
    auto found = places::candidates(**conn, text);
    if (!found) return fail(found.error());
    same = by_pieces_.emplace(std::move(pieces), places::candidate_list(std::move(*found))).first;
  }
  return candidates_.emplace(std::string(text), same->second).first->second;
}

Result<const std::optional<ResolvedPlace>*> PlaceMemo::resolve(const std::string& text,
                                                               const std::optional<std::string>& gazetteer_id) {
  auto key = std::make_pair(gazetteer_id, text);
  if (auto it = resolved_.find(key); it != resolved_.end()) return &it->second;
  auto conn = connection();
  if (!conn) return fail(conn.error());
  auto found = places::resolve(**conn, text, gazetteer_id);
  if (!found) return fail(found.error());
  return &resolved_.emplace(std::move(key), std::move(*found)).first->second;
}

}  // namespace places
