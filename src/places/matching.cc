#include "places/matching.h"

#include <algorithm>
#include <set>

namespace places {

void to_json(nlohmann::ordered_json& out, const PlaceCandidate& candidate) {
  out = nlohmann::ordered_json{
      {"id", candidate.id},
      {"label", candidate.label},
      {"locality", candidate.locality},
      {"county", candidate.county},
      {"region", candidate.region},
      {"country", candidate.country},
      {"countryCode", candidate.country_code},
      {"latitude", candidate.latitude},
      {"longitude", candidate.longitude},
      {"source", candidate.source},
      {"confidence", candidate.confidence},
      {"rationale", candidate.rationale},
      {"alternatives", candidate.alternatives},
      {"requiresConfirmation", candidate.requires_confirmation},
  };
}

int level_rank(std::string_view level) {
  if (level == "locality") return 4;
  if (level == "county") return 3;
  if (level == "region") return 2;
  if (level == "country") return 1;
  return 0;
}

std::vector<std::string> place_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece = normalize(text.substr(start, comma - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = comma + 1;
  }
  return pieces;
}

namespace {

// The shared rule: exact matches of each piece; the most specific level found anywhere decides,
// and region, county or country pieces narrow the result to their countries.
Result<std::vector<ResolvedPlace>> match_pieces(const db::Connection& conn, const std::vector<std::string>& pieces) {
  std::vector<ResolvedPlace> matches;
  std::set<std::string> context_countries;
  for (const auto& piece : pieces) {
    auto found = named_places(conn, piece);
    if (!found) return fail(found.error());
    for (auto& place : *found) {
      if (place.level == "region" || place.level == "county" || place.level == "country") {
        context_countries.insert(place.country_code);
      }
      matches.push_back(std::move(place));
    }
  }
  int best = 0;
  for (const auto& place : matches) best = std::max(best, level_rank(place.level));
  std::vector<ResolvedPlace> kept;
  for (auto& place : matches) {
    if (level_rank(place.level) != best) continue;
    if (!context_countries.empty() && !context_countries.contains(place.country_code)) continue;
    kept.push_back(std::move(place));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ResolvedPlace& a, const ResolvedPlace& b) { return a.id < b.id; });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const ResolvedPlace& a, const ResolvedPlace& b) { return a.id == b.id; }),
             kept.end());
  return kept;
}

}  // namespace

Result<PlaceCandidate> candidate_from_place(const db::Connection& conn, ResolvedPlace place, std::string source,
                                            std::string confidence, std::string rationale) {
  auto label = hierarchy(conn, place);
  if (!label) return fail(label.error());
  place.label = std::move(*label);
  PlaceCandidate out;
  size_t last = place.label.rfind(", ");
  out.country = last == std::string::npos ? place.label : place.label.substr(last + 2);
  if (place.level == "locality") out.locality = place.name;
  if (place.level == "county") out.county = place.name;
  if (place.level == "region") out.region = place.name;
  out.id = std::move(place.id);
  out.label = std::move(place.label);
  out.country_code = std::move(place.country_code);
  out.latitude = place.latitude;
  out.longitude = place.longitude;
  out.source = std::move(source);
  out.requires_confirmation = confidence != "high";
  out.confidence = std::move(confidence);
  out.rationale = std::move(rationale);
  return out;
}

Result<std::vector<PlaceCandidate>> candidates(const Gazetteer& gazetteer, std::string_view text) {
  auto conn = gazetteer.connection();
  if (!conn) return fail(conn.error());
  return candidates(*conn, text);
}

Result<std::vector<PlaceCandidate>> candidates(const db::Connection& gazetteer, std::string_view text) {
  const db::Connection* conn = &gazetteer;
  auto matches = match_pieces(*conn, place_pieces(text));
  if (!matches) return fail(matches.error());
  bool single = matches->size() == 1;
  std::vector<PlaceCandidate> out;
  out.reserve(matches->size());
  for (auto& place : *matches) {
    auto candidate = candidate_from_place(*conn, std::move(place), "offline", single ? "high" : "medium",
                                          single ? kExactMatch : kSeveralMatches);
    if (!candidate) return fail(candidate.error());
    out.push_back(std::move(*candidate));
  }
  return out;
}

Result<std::optional<ResolvedPlace>> resolve(const Gazetteer& gazetteer, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id) {
  auto conn = gazetteer.connection();
  if (!conn) return fail(conn.error());
  return resolve(*conn, text, gazetteer_id);
}

Result<std::optional<ResolvedPlace>> resolve(const db::Connection& gazetteer, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id) {
  const db::Connection* conn = &gazetteer;
  if (gazetteer_id) {
    std::string id = gazetteer_id->size() == 2 ? "country:" + *gazetteer_id : *gazetteer_id;
    auto stmt = conn->prepare(
        "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto place = row_to_place(*stmt);
      if (!place) return fail(place.error());
      auto label = hierarchy(*conn, *place);
      if (!label) return fail(label.error());
      place->label = std::move(*label);
      return std::optional<ResolvedPlace>(std::move(*place));
    }
  }
  auto pieces = place_pieces(text);
  if (pieces.empty()) return std::optional<ResolvedPlace>();
  auto matches = match_pieces(*conn, pieces);
  if (!matches) return fail(matches.error());
  if (matches->size() != 1) return std::optional<ResolvedPlace>();
  ResolvedPlace place = std::move(matches->front());
  auto label = hierarchy(*conn, place);
  if (!label) return fail(label.error());
  place.label = std::move(*label);
  return std::optional<ResolvedPlace>(std::move(place));
}

}  // namespace places
