#include "places/matching.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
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

bool valid_latitude(double latitude) { return std::isfinite(latitude) && latitude >= -90 && latitude <= 90; }

bool valid_longitude(double longitude) { return std::isfinite(longitude) && longitude >= -180 && longitude <= 180; }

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

// Pieces that are only a joining word ("Parish, of, Kent") name no place of their own; the word
// alone would match a town somewhere (Of in Trabzon) and take part in every answer. "In" and "on"
// are not among them: they are Indiana and Ontario.
bool joining_word(std::string_view piece) {
  static constexpr std::string_view kWords[] = {"of", "the", "and", "at", "near", "nr", "by"};
  return std::find(std::begin(kWords), std::end(kWords), piece) != std::end(kWords);
}

// The parent ids of the given places, in order; empty for a place without one.
Result<std::vector<std::string>> parents_of(GazetteerLookups& lookups, const std::vector<ResolvedPlace>& list) {
  std::vector<std::string> out;
  for (const auto& place : list) {
    auto parent = lookups.parent_id(place.id);
    if (!parent) return fail(parent.error());
    out.push_back(std::move(*parent));
  }
  return out;
}

bool is_division(const ResolvedPlace& place) {
  return place.level == "region" || place.level == "county" || place.level == "country";
}

// What the other pieces of a text say about where it lies.
struct Context {
  std::set<std::string> countries;                           // named by region and country pieces
  std::set<std::string> county_countries;                    // named by county pieces
  std::map<std::string, std::set<std::string>> regions;      // country -> admin-1 codes named
  std::vector<const ResolvedPlace*> named;                   // the regions and countries named

  const std::set<std::string>& in_force() const { return countries.empty() ? county_countries : countries; }

  // A place of a country the text does not name, or of a region of it the text does not name,
  // does not fit.
  bool fits(const ResolvedPlace& place) const {
    bool larger = place.level == "region" || place.level == "country";
    // Counties narrow towns and counties only: a region or country piece outranks them.
    if (larger && countries.empty()) return true;
    const auto& codes = in_force();
    if (codes.empty()) return true;
    if (!codes.contains(place.country_code)) return false;
    if (larger) return true;
    auto named_regions = regions.find(place.country_code);
    if (named_regions == regions.end()) return true;
    return place.admin1_code && named_regions->second.contains(*place.admin1_code);
  }
};

// The shared rule: exact matches of each piece; the other pieces' regions, counties and countries
// narrow each piece's matches, and the most specific level among what is left decides.
//
// The countries named by region or country pieces decide the context; a county piece adds its
// country only when no such piece names one, so a foreign county that shares an English county's
// name cannot bring its country in ("Berkshire, England"). Where the text names regions of a
// context country, that country's localities and counties must lie in one of them ("Springfield,
// Illinois" is not the Springfield of Missouri). A piece never narrows its own matches: alone,
// "Stettin" is the town, not a Jamaican parish of that name. A match outside the context is
// dropped before the level is chosen, so it cannot leave the answer empty.
Result<std::vector<ResolvedPlace>> match_pieces(GazetteerLookups& lookups, const std::vector<std::string>& pieces) {
  struct Found {
    ResolvedPlace place;
    std::set<size_t> pieces;  // the pieces that name it
  };
  std::vector<Found> matches;
  std::set<size_t> larger_pieces;  // pieces after the first that name a region or country
  bool first = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces.size() > 1 && joining_word(pieces[i])) continue;
    bool later = !first;
    first = false;
    // "Near Bradford" says where the text lies, not what it names: only its divisions count.
    std::string_view piece = pieces[i];
    bool near = false;
    for (std::string_view prefix : {"near ", "nr "}) {
      if (piece.starts_with(prefix) && piece.size() > prefix.size()) {
        piece.remove_prefix(prefix.size());
        near = true;
      }
    }
    auto found = lookups.named_places(piece);
    if (!found) return fail(found.error());
    // A later piece that names a region or country is read as that: in "Brooklyn, New York" it
    // is the state, not the city.
    bool larger = later && std::any_of(found->begin(), found->end(), [](const ResolvedPlace& place) {
      return place.level == "region" || place.level == "country";
    });
    if (larger) larger_pieces.insert(i);
    for (auto& place : *found) {
      if (near && !is_division(place)) continue;
      if (larger && place.level != "region" && place.level != "country") continue;
      matches.push_back({std::move(place), {i}});
    }
  }

  auto context_without = [&](size_t piece) {
    Context context;
    for (const auto& m : matches) {
      if (m.pieces.contains(piece)) continue;
      const ResolvedPlace& place = m.place;
      if (place.level == "region" || place.level == "country") {
        context.countries.insert(place.country_code);
        context.named.push_back(&place);
      }
      if (place.level == "county") context.county_countries.insert(place.country_code);
      if (place.level == "region" && place.admin1_code) context.regions[place.country_code].insert(*place.admin1_code);
    }
    return context;
  };
  std::vector<Context> contexts;
  for (size_t i = 0; i < pieces.size(); ++i) contexts.push_back(context_without(i));

  // A town that gave its bare name to a larger place elsewhere is still found under its name and
  // region ("Santa Fe" and "New Mexico"), once the text names that region.
  std::vector<Found> qualified;
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool town = false;
    for (const auto& m : matches) {
      if (m.pieces.contains(i) && m.place.level == "locality" && contexts[i].fits(m.place)) town = true;
    }
    if (town || contexts[i].named.empty() || joining_word(pieces[i]) || larger_pieces.contains(i)) continue;
    std::set<std::string> tried;
    for (const ResolvedPlace* named : contexts[i].named) {
      std::string longer = pieces[i] + " " + normalize(named->name);
      if (!tried.insert(longer).second) continue;
      auto found = lookups.named_places(longer);
      if (!found) return fail(found.error());
      for (auto& place : *found) {
        if (!is_division(place)) qualified.push_back({std::move(place), {i}});
      }
    }
  }

  std::vector<Found> fitting;
  for (auto& m : matches) {
    if (contexts[*m.pieces.begin()].fits(m.place)) fitting.push_back(std::move(m));
  }
  for (auto& m : qualified) {
    if (contexts[*m.pieces.begin()].fits(m.place)) fitting.push_back(std::move(m));
  }
  matches = std::move(fitting);

  int best = 0;
  for (const auto& m : matches) best = std::max(best, level_rank(m.place.level));
  std::vector<Found> kept;
  std::map<size_t, std::set<std::string>> counties_of_piece;
  for (auto& m : matches) {
    if (m.place.level == "county") counties_of_piece[*m.pieces.begin()].insert(m.place.id);
    if (level_rank(m.place.level) == best) kept.push_back(std::move(m));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Found& a, const Found& b) { return a.place.id < b.place.id; });
  // The same place named by two pieces counts once.
  std::vector<Found> distinct;
  for (auto& m : kept) {
    if (!distinct.empty() && distinct.back().place.id == m.place.id) {
      distinct.back().pieces.insert(m.pieces.begin(), m.pieces.end());
    } else {
      distinct.push_back(std::move(m));
    }
  }

  // Several towns left while the text names counties: the towns in a named county come first
  // ("Springfield, Sangamon"), and a piece that names both a town and the county that holds another
  // of the towns is read as that county ("Stamford, Fairfield, Connecticut"). Neither step empties
  // the answer.
  if (distinct.size() > 1 && best == level_rank("locality") && !counties_of_piece.empty()) {
    std::vector<ResolvedPlace> places;
    for (const auto& m : distinct) places.push_back(m.place);
    auto parents = parents_of(lookups, places);
    if (!parents) return fail(parents.error());
    // A county named by the town's own piece says nothing ("Worcester" is also Worcester County).
    auto in_named_county = [&](size_t i) {
      for (const auto& [piece, ids] : counties_of_piece) {
        if (!distinct[i].pieces.contains(piece) && ids.contains((*parents)[i])) return true;
      }
      return false;
    };
    std::vector<size_t> chosen;
    for (size_t i = 0; i < distinct.size(); ++i) {
      if (in_named_county(i)) chosen.push_back(i);
    }
    if (chosen.empty()) {
      for (size_t i = 0; i < distinct.size(); ++i) chosen.push_back(i);
    }
    auto read_as_county = [&](size_t i) {
      for (size_t piece : distinct[i].pieces) {
        auto named = counties_of_piece.find(piece);
        if (named == counties_of_piece.end()) return false;
        bool holds_another = false;
        for (size_t j : chosen) {
          if (j != i && !distinct[j].pieces.contains(piece) && named->second.contains((*parents)[j])) {
            holds_another = true;
          }
        }
        if (!holds_another) return false;
      }
      return true;
    };
    std::vector<size_t> towns;
    for (size_t i : chosen) {
      if (!read_as_county(i)) towns.push_back(i);
    }
    if (!towns.empty()) chosen = std::move(towns);
    std::vector<Found> narrowed;
    for (size_t i : chosen) narrowed.push_back(std::move(distinct[i]));
    distinct = std::move(narrowed);
  }
  std::vector<ResolvedPlace> out;
  out.reserve(distinct.size());
  for (auto& m : distinct) out.push_back(std::move(m.place));
  return out;
}

}  // namespace

Result<PlaceCandidate> candidate_from_place(const db::Connection& conn, ResolvedPlace place, std::string source,
                                            std::string confidence, std::string rationale) {
  GazetteerLookups lookups(conn);
  return candidate_from_place(lookups, std::move(place), std::move(source), std::move(confidence),
                              std::move(rationale));
}

Result<PlaceCandidate> candidate_from_place(GazetteerLookups& lookups, ResolvedPlace place, std::string source,
                                            std::string confidence, std::string rationale) {
  auto label = lookups.hierarchy(place);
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
  GazetteerLookups lookups(gazetteer);
  return candidates(lookups, text);
}

Result<std::vector<PlaceCandidate>> candidates(GazetteerLookups& lookups, std::string_view text) {
  auto matches = match_pieces(lookups, place_pieces(text));
  if (!matches) return fail(matches.error());
  bool single = matches->size() == 1;
  std::vector<PlaceCandidate> out;
  out.reserve(matches->size());
  for (auto& place : *matches) {
    auto candidate = candidate_from_place(lookups, std::move(place), "offline", single ? "high" : "medium",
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
  GazetteerLookups lookups(gazetteer);
  return resolve(lookups, text, gazetteer_id);
}

Result<std::optional<ResolvedPlace>> resolve(GazetteerLookups& lookups, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id) {
  const db::Connection* conn = &lookups.connection();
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
      auto label = lookups.hierarchy(*place);
      if (!label) return fail(label.error());
      place->label = std::move(*label);
      return std::optional<ResolvedPlace>(std::move(*place));
    }
  }
  auto pieces = place_pieces(text);
  if (pieces.empty()) return std::optional<ResolvedPlace>();
  auto matches = match_pieces(lookups, pieces);
  if (!matches) return fail(matches.error());
  if (matches->size() != 1) return std::optional<ResolvedPlace>();
  ResolvedPlace place = std::move(matches->front());
  auto label = lookups.hierarchy(place);
  if (!label) return fail(label.error());
  place.label = std::move(*label);
  return std::optional<ResolvedPlace>(std::move(place));
}

}  // namespace places
