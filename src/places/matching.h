#pragma once
// Matching a recorded place text against the gazetteer: every plausible place as a candidate
// with one confidence for the whole answer, or the one place the text settles.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/sqlite.h"
#include "places/gazetteer.h"

namespace places {

// One proposed match for a recorded place, from the gazetteer ("offline") or the local model ("ai").
struct PlaceCandidate {
  std::string id;
  std::string label;
  std::string locality;
  std::string county;
  std::string region;
  std::string country;
  std::string country_code;
  double latitude = 0;
  double longitude = 0;
  std::string source;
  std::string confidence;
  std::string rationale;
  std::vector<std::string> alternatives;
  bool requires_confirmation = true;
};

void to_json(nlohmann::ordered_json& out, const PlaceCandidate& candidate);

inline constexpr const char* kExactMatch = "Exact offline gazetteer match";
inline constexpr const char* kSeveralMatches = "Multiple offline gazetteer matches need context";
// One place, found for only part of the text (a piece was not understood or did not fit, or the
// name was read out of a longer piece): worth a look before it is taken.
inline constexpr const char* kPartialMatch = "Offline gazetteer match for part of the place text";

// One place, chosen among namesakes that the text bears out alike, by where the other places of the
// text's tree lie: the text alone did not settle it.
inline constexpr const char* kTreeMatch = "Offline gazetteer match chosen by where the tree's other places lie";

// A latitude within -90..90 and a longitude within -180..180 degrees, both finite: the only
// positions a map can show.
bool valid_latitude(double latitude);
bool valid_longitude(double longitude);

// Specificity of a level: locality 4, county 3, region 2, country 1, anything else 0.
int level_rank(std::string_view level);

// The recorded text split at ASCII commas, each piece normalized, empty pieces dropped.
std::vector<std::string> place_pieces(std::string_view text);

// The pieces as the matching reads them: each piece's normalized name forms, best first, joined by
// '|' ("Kotzenau (heute Chocianów)" is read as Chocianów, then as Kotzenau; "Bad Tölz/Obb." as
// "bad tölz obb", then "bad tölz"); a form that counts only where another piece confirms it
// ("Duisburg" of "Duisburg-Hamborn", "Cardiff" of "Cardiff Castle") starts with '~', a name shortened
// to its first letters and its ending ("H:ki") with '*' and the two parts apart. A place named in
// brackets after a name ("Oostwold (Leek)") follows it as a piece of its own that starts with '('.
// Texts with the same pieces have the same matches.
std::vector<std::string> piece_forms(std::string_view text);

// A place that the text bears out no better than its namesakes (or, for a bare name, no better than
// any place elsewhere), with what a tree's other places weigh it by.
struct Namesake {
  ResolvedPlace place;
  int64_t population = 0;
  std::string parent;  // the place's parent id: its county, where the gazetteer files it in one
};

// What the text leaves open: the namesakes among which its answer was chosen by size or not at all,
// each as the candidate it would be; empty where the text settles its answer.
struct OpenChoice {
  std::vector<Namesake> places;
  std::vector<PlaceCandidate> candidates;  // one for each of `places`, labels filled
  bool bare = false;                       // nothing else in the text names a place
  std::string name;                        // of a bare name, its first form as `piece_forms` writes it
};

// Every gazetteer place the text plausibly names (sorted by id), each with the same confidence:
// "high" for a single match, "medium" otherwise.
Result<std::vector<PlaceCandidate>> candidates(const Gazetteer& gazetteer, std::string_view text);

// The same on a gazetteer connection the caller keeps open, for a call that looks up many texts.
Result<std::vector<PlaceCandidate>> candidates(const db::Connection& gazetteer, std::string_view text);
// The same with the statements of `lookups`, kept from one text to the next; with `open`, what the
// text leaves open is written there.
Result<std::vector<PlaceCandidate>> candidates(GazetteerLookups& lookups, std::string_view text,
                                               OpenChoice* open = nullptr);

// A candidate from a gazetteer place: fills the place's label and the level fields.
Result<PlaceCandidate> candidate_from_place(const db::Connection& conn, ResolvedPlace place, std::string source,
                                            std::string confidence, std::string rationale);
Result<PlaceCandidate> candidate_from_place(GazetteerLookups& lookups, ResolvedPlace place, std::string source,
                                            std::string confidence, std::string rationale);

// The one place the text (or, first, the given gazetteer id) settles, with its label; none when
// nothing or several places remain. A two-byte id is read as a country code.
Result<std::optional<ResolvedPlace>> resolve(const Gazetteer& gazetteer, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id = std::nullopt);

// The same on a gazetteer connection the caller keeps open.
Result<std::optional<ResolvedPlace>> resolve(const db::Connection& gazetteer, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id = std::nullopt);
// The same with the statements of `lookups`, kept from one text to the next.
Result<std::optional<ResolvedPlace>> resolve(GazetteerLookups& lookups, std::string_view text,
                                             const std::optional<std::string>& gazetteer_id = std::nullopt);

}  // namespace places
