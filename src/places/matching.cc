#include "places/matching.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <span>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "places/piece_forms.h"
#include "places/piece_places.h"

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

namespace {

using namespace matching_detail;

// The countries whose divisions family records write as two-letter codes, those met most often first.
constexpr std::string_view kCodedDivisions[] = {"US", "CA", "AU", "BR"};

bool names_states_alone(std::string_view country) {
  return std::find(std::begin(kCodedDivisions), std::end(kCodedDivisions), country) != std::end(kCodedDivisions);
}

bool same_admin1(const ResolvedPlace& a, const ResolvedPlace& b) {
  return a.country_code == b.country_code && a.admin1_code && b.admin1_code && *a.admin1_code == *b.admin1_code;
}

bool shire(const ResolvedPlace& county) { return county.country_code == "GB" || county.country_code == "IE"; }

// A city known well beyond its region: records name it without a qualifier.
constexpr int64_t kKnownCity = 100'000;

// A shire found under its county town's name ("York" for Yorkshire): only a town before it that
// lies in the shire reads it so, never the pieces after it, nor the name alone.
bool shire_by_town(const Match& m) {
  return m.namesake && m.place.level == "county" && shire(m.place) && normalize(m.place.name).ends_with("shire");
}

// Whether a town lies within a county's reach of its point; a county whose reach the file does not
// give reaches as far as a small shire.
bool within_reach(const ResolvedPlace& town, const Match& county) {
  constexpr double kSmallShireKm = 45;
  return distance_km(town, county.place) <= (county.reach_km > 0 ? county.reach_km : kSmallShireKm);
}

// Whether `other`, named by another piece of the text, agrees with `place` as the text's answer:
// it is the same place, or holds it, or lies near it (a town named after another is mostly its
// district, parish or market town), or is held by it.
bool agrees(const Match& place, const Match& other) {
  constexpr double kOldCountyKm = 60;
  const ResolvedPlace& p = place.place;
  const ResolvedPlace& o = other.place;
  if (p.id == o.id) return true;
  if (p.country_code != o.country_code) return false;
  const int pr = level_rank(p.level), orank = level_rank(o.level);
  // Lands of older maps, and countries, only say which country; a land that covered one division of
  // a present country only that division (the island of Ireland, of the United Kingdom).
  if (o.level == "historic" || p.level == "historic") {
    const ResolvedPlace& land = o.level == "historic" ? o : p;
    const ResolvedPlace& in = o.level == "historic" ? p : o;
    return !land.admin1_code || in.level == "country" || in.level == "historic" || same_admin1(land, in);
  }
  // (A country is not written before one of its regions: "México, D.F." is the city of the
  // country's name.)
  if (p.level == "country" && o.level == "region") return false;
  if (o.level == "country" || p.level == "country") return true;
  if (o.level == "region" || p.level == "region") {
    if (same_admin1(p, o)) return true;
    // A large city that is a division of its own lies amid the region round it, and records write
    // it with that region ("Budapest, Pest", "Berlin, Brandenburg", "Bogotá, Cundinamarca"); not in
    // the lands whose records name the state a city lies in (Philadelphia is no town of New Jersey).
    constexpr int64_t kCityOfItsOwn = 500'000;
    constexpr double kAmidKm = 80;
    const Match& town = p.level == "locality" ? place : other;
    const Match& round = p.level == "locality" ? other : place;
    return town.place.level == "locality" && round.place.level == "region" && town.population >= kCityOfItsOwn &&
           !names_states_alone(town.place.country_code) && distance_km(town.place, round.place) <= kAmidKm;
  }
  if (o.level == "county" && pr == 4) {
    // A city spreads over the counties around its seat (Kansas City, Clay County).
    if (place.parent == o.id || distance_km(p, o) <= 25) return true;
    // Records name the counties of Britain and Ireland as they were, and the file puts many of
    // their towns in counties made since ("Birmingham, Warwickshire", "Wigan, Lancashire"): a town
    // of the same nation within the county's reach will do.
    if (shire(o) && (!p.admin1_code || !o.admin1_code || same_admin1(p, o))) return within_reach(p, other);
    // The counties of older maps hold no towns in the file: near their heart will do, or within the
    // reach the file gives a large one (Long Island).
    if (o.id.starts_with("hist:")) return distance_km(p, o) <= std::max(kOldCountyKm, other.reach_km);
    // A town that the file puts in no county: the county's region must be its region, where both say.
    return !place.parent.starts_with("admin2:") && (!p.admin1_code || !o.admin1_code || same_admin1(p, o));
  }
  if (p.level == "county" && orank == 4) {
    if (other.parent == p.id) return true;
    if (shire(p)) return (!p.admin1_code || !o.admin1_code || same_admin1(p, o)) && within_reach(o, place);
    return p.id.starts_with("hist:") && distance_km(p, o) <= std::max(kOldCountyKm, place.reach_km);
  }
  // Counties near one another: one of them held in the other, or the two named side by side. A
  // county of older maps reaches as far as the file says (Argyll lay in Strathclyde, whose heart is
  // 65 km away).
  if (pr == 3 && orank == 3) {
    double reach = 60;
    if (p.id.starts_with("hist:")) reach = std::max(reach, place.reach_km);
    if (o.id.starts_with("hist:")) reach = std::max(reach, other.reach_km);
    return distance_km(p, o) <= reach;
  }
  // A town named after another is its district or parish: nearby, not a day's ride away
  // ("Buckingham, Palace, London" is no town near London). A town of the same county may name the
  // county, as records write a province by its capital ("Santiago de Compostela, La Coruña").
  constexpr double kSameCountyKm = 80;
  if (pr == 4 && orank == 4 && place.parent.starts_with("admin2:") && place.parent == other.parent)
    return distance_km(p, o) <= kSameCountyKm;
  // The Nordic counties are the file's regions, their municipalities its counties: a town names
  // the county it was the seat of ("Osby, Kristianstad, Sweden", of Kristianstad's county).
  const bool nordic = p.country_code == "SE" || p.country_code == "NO" || p.country_code == "DK";
  // Those counties ran a hundred miles and more: Torekov lies 100 km from Kristianstad, Grebbestad
  // 140 km from Gothenburg.
  constexpr int64_t kCountySeat = 10'000;
  constexpr double kNordicCountyKm = 160;
  if (pr == 4 && orank == 4 && nordic && same_admin1(p, o) && other.population >= kCountySeat)
    return distance_km(p, o) <= kNordicCountyKm;
  return distance_km(p, o) <= 40;
}

// Whether `place` agrees with a place written in brackets after it: its municipality, the town it
// lies by, or a part of it ("Oostwold (Leek)", "Bogucice (Katowice)"), so a town in brackets lies
// closer than a town written as a piece of its own.
bool agrees_in_bracket(const Match& place, const Match& bracket) {
  constexpr double kBracketTownKm = 25;
  const ResolvedPlace& p = place.place;
  const ResolvedPlace& b = bracket.place;
  if (p.level == "locality" && b.level == "locality" && p.id != b.id)
    return p.country_code == b.country_code && distance_km(p, b) <= kBracketTownKm;
  return agrees(place, bracket);
}

// Whether the piece before `at` that says anything names a building, a street or an address: a
// thing inside the town `at` names, not a village of the county around it.
bool in_town_before(const std::vector<std::string>& encoded, size_t at) {
  static constexpr std::string_view kInTown[] = {
      "church",    "chapel", "churchyard", "cathedral",  "minster",     "priory",    "abbey",  "palace",   "hospital",
      "infirmary", "school", "college",    "university", "crematorium", "workhouse", "asylum", "barracks", "cemetery",
      "cemetary",  "cem",    "office",     "register",   "kirk",        "parish",    "ward"};
  for (size_t j = at; j-- > 0;) {
    if (trivial_piece(encoded[j])) continue;
    const std::string written = encoded[j].substr(0, encoded[j].find('|'));
    for (const auto& word : words_of(written)) {
      if (street_word(word) ||
          std::any_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
          std::find(std::begin(kInTown), std::end(kInTown), word) != std::end(kInTown))
        return true;
    }
    return false;
  }
  return false;
}

// The shared rule. Every piece is looked up; the answer is taken from the first piece that has a
// place agreeing with every later piece that names anything, and among that piece's places those
// that the most later pieces agree with, of the most specific level. A bare name that is a large
// city's keeps only that city when every namesake is far smaller (Paris, London).
//
// "Exact" is false when the answer leaves a piece of the text unexplained: an earlier piece that
// named nothing or something that does not fit, or a form that only the other pieces confirmed.
struct Answer {
  std::vector<ResolvedPlace> places;
  bool exact = true;
  // Namesakes that the text bears out alike, so that it settles none of them by itself; the answer
  // was chosen among them by size or not at all. A single one where a bare name was read.
  std::vector<Namesake> open;
  bool bare = false;       // nothing else in the text names a place
  bool from_last = false;  // the answer is a reading of the text's last piece
  std::string name;        // of a bare name, its piece's first form
};

// Whether `written` is the place's normalized name with its accents dropped ("liban" of Libáň), not
// the name as the place writes it.
bool accents_dropped(std::string_view name, std::string_view written) {
  return name != written && without_accents(name) == written;
}

// Whether a place read out of a piece that also names a country keeps the piece from naming the
// country alone: a region of that name ("Georgia"), or a large town of that very spelling; not a
// village, nor a place that the piece names only once its accents are dropped.
bool rivals_country(const Match& m, std::string_view written) {
  constexpr int64_t kKnownOnItsOwn = 100'000;
  if (m.namesake || m.place.level == "country" || m.place.level == "historic") return false;
  // A state of the countries whose records name their states alone ("Georgia"); not a state abroad
  // that bears a country's name (Niger State is no rival to Niger).
  if (m.place.level == "region") return names_states_alone(m.place.country_code);
  return m.population >= kKnownOnItsOwn && !accents_dropped(normalize(m.place.name), written);
}

// A piece of two or three letters: a code ("PA", "BV", "NLD").
bool code_like(std::string_view encoded) {
  return encoded.size() <= 3 && std::all_of(encoded.begin(), encoded.end(),
                                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// Whether a division is named after the town read as `form`: "Provincia di Treviso", "Pordenone",
// "Provincia de Pontevedra" once the words for a division are left out (of the form too: the town of
// "Landkreis Gießen" names the Regierungsbezirk Gießen).
bool named_after(std::string_view division_name, std::string_view form) {
  static constexpr std::string_view kDivisionWords[] = {
      "provincia",       "province",    "provincie", "di",  "de",    "del",
      "della",           "dell",        "l",         "of",  "città", "metropolitana",
      "county",          "département", "du",        "la",  "le",    "comarca",
      "kreis",           "landkreis",   "powiat",    "amt", "län",   "fylke",
      "regierungsbezirk"};
  auto rest = [](std::string_view normalized) {
    std::string out;
    for (const auto& word : words_of(normalized)) {
      if (std::find(std::begin(kDivisionWords), std::end(kDivisionWords), word) != std::end(kDivisionWords)) continue;
      out += out.empty() ? word : " " + word;
    }
    return out;
  };
  const std::string own = rest(normalize(division_name));
  return !own.empty() && own == rest(form);
}

// With `loose_last_code`, a last piece of two or three letters that reads only as a country may be
// the writer's own shortening (see below); not where it is written in capitals, as a country's code
// is ("London, NZL" is the program's own country after the place).
Result<Answer> match_pieces(GazetteerLookups& lookups, const std::vector<std::string>& encoded_as_written,
                            bool loose_last_code = false) {
  auto read = read_pieces(lookups, encoded_as_written);
  if (!read) return fail(read.error());
  const std::vector<std::string>& encoded = read->encoded;
  std::vector<Piece>& pieces = read->pieces;
  const bool seen_strong = read->seen_strong;
  const size_t first_strong = read->first_strong;

  // A place in brackets says where the piece before it lies: one in another country than every place
  // the pieces before it may name, far better known than it, is a word of the writer's, not a place
  // ("Wien (doma)", Slovene for "at home", is no town of Nigeria).
  // (Not where the places before it are no better known than it: "Ankum (Dalfsen)" is a hamlet of
  // Dalfsen, not the German town of Ankum.)
  for (size_t j = 1; j < pieces.size(); ++j) {
    if (!pieces[j].bracket || pieces[j].found.empty()) continue;
    int64_t largest_in = 0, largest_before = 0;
    for (const auto& in : pieces[j].found) largest_in = std::max(largest_in, in.population);
    bool shared = false;
    for (size_t i = 0; i < j; ++i) {
      for (const auto& before : pieces[i].found) {
        largest_before = std::max(largest_before, before.population);
        shared |= std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                              [&](const Match& in) { return before.place.country_code == in.place.country_code; });
      }
    }
    if (shared || largest_before < 10 * std::max<int64_t>(largest_in, 1)) continue;
    pieces[j].found.clear();
    pieces[j].noise = true;
    pieces[j].bracket = false;  // left unread: the answer is not exact
  }

  // Programs that write every place in the same fields fill the last with the user's own country
  // (", Beyrouth, Liban, , , , France", ", Emirats-Arabes-Unis, , France"): where the piece before it
  // is another country's name (not a code, nor a name that a region, a large town or a place of the
  // last country bears too), or a land of older maps that lay only in other countries ("St. Thomas,
  // Virgin Islands, USA"), and the text's town, if it names one, lies in that other country, the
  // text lies there and the last piece is left unread.
  size_t home = pieces.size();
  {
    std::vector<size_t> naming;  // the pieces that name anything
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!pieces[i].noise && !pieces[i].near) naming.push_back(i);
    }
    auto countries_named = [&](const Piece& piece) {
      std::set<std::string> out;
      for (const auto& m : piece.found) {
        if (!m.namesake && (m.place.level == "country" || m.place.level == "historic"))
          out.insert(m.place.country_code);
      }
      return out;
    };
    if (naming.size() >= 2) {
      const Piece& last = pieces[naming.back()];
      const Piece& earlier = pieces[naming[naming.size() - 2]];
      const auto homes = countries_named(last);
      const auto there = countries_named(earlier);
      const bool only_countries = std::all_of(last.found.begin(), last.found.end(),
                                              [](const Match& m) { return m.namesake || m.place.level == "country"; });
      const std::string& written = encoded[naming[naming.size() - 2]];
      bool applies =
          only_countries && !homes.empty() && !there.empty() && !earlier.weak && !code_like(written) &&
          std::none_of(earlier.found.begin(), earlier.found.end(), [&](const Match& m) {
            return homes.contains(m.place.country_code) || rivals_country(m, written.substr(0, written.find('|')));
          });
      for (size_t k = 0; applies && k + 2 < naming.size(); ++k) {
        const auto& found = pieces[naming[k]].found;
        applies = std::any_of(found.begin(), found.end(),
                              [&](const Match& m) { return there.contains(m.place.country_code); });
      }
      if (applies) {
        home = naming.back();
        pieces[home].found.clear();
        pieces[home].noise = true;
      }
      // A last piece of two or three letters that reads only as a country, after a well-known town or
      // a region that lies elsewhere, is another code the text's writer used ("Denver, Col" is
      // Colorado, not Colombia): it is left unread.
      // So is one whose letters begin the name of the region that holds the town or county ("Veendam,
      // Gr." is in Groningen, not Greece).
      const std::string& tail = encoded[naming.back()];
      const std::string code = tail.substr(0, tail.find('|'));
      const auto shortened_region = [&](const Match& m) -> Result<std::optional<ResolvedPlace>> {
        // (Or the county: "Westmoreland Co., Vi." is Virginia's, not the Virgin Islands'.)
        if ((m.place.level != "locality" && m.place.level != "county") || !m.place.admin1_code || code.empty())
          return std::nullopt;
        auto region = lookups.place("admin1:" + m.place.country_code + "." + *m.place.admin1_code);
        if (!region) return fail(region.error());
        if (!*region || !without_accents(normalize((*region)->name)).starts_with(without_accents(code)))
          return std::nullopt;
        return region;
      };
      // (Villages abroad that bear the letters as a name do not keep it a country's: "Vi" is a Swedish
      // village's name and the Virgin Islands' code, and "Westmoreland Co., Vi." is Virginia's.)
      const bool countries_or_towns_abroad = std::all_of(last.found.begin(), last.found.end(), [&](const Match& m) {
        if (m.namesake || m.place.level == "country") return true;
        return m.place.level == "locality" &&
               std::none_of(earlier.found.begin(), earlier.found.end(),
                            [&](const Match& e) { return e.place.country_code == m.place.country_code; });
      });
      bool loose_code = loose_last_code && !applies && countries_or_towns_abroad && !homes.empty() && code_like(tail) &&
                        !earlier.weak && std::none_of(earlier.found.begin(), earlier.found.end(), [&](const Match& m) {
                          return homes.contains(m.place.country_code);
                        });
      std::optional<ResolvedPlace> region;
      bool rival = false;
      if (loose_code) {
        for (const Match& m : earlier.found) {
          rival = m.place.level != "county" && rivals_country(m, written.substr(0, written.find('|')));
          if (rival) break;
          auto shortened = shortened_region(m);
          if (!shortened) return fail(shortened.error());
          if (*shortened) region = std::move(*shortened);
        }
        loose_code = rival || region;
      }
      if (loose_code && region && !rival) {
        // Read as that region.
        auto extra = lookups.extra(region->id);
        if (!extra) return fail(extra.error());
        pieces[naming.back()].found = {Match{std::move(*region), extra->parent_id, extra->population}};
        pieces[naming.back()].reread = true;
      } else if (loose_code) {
        pieces[naming.back()].found.clear();
        pieces[naming.back()].noise = true;
      }
    }
  }

  // From the last piece back, the places of each piece that agree with a place kept of every later
  // piece that kept any: a piece none of whose places fits the pieces after it is read as a
  // mistake of the text ("Chester, Delaware, Pennsylvania": Chester lies in Delaware County, not
  // in the state of Delaware) and constrains nothing.
  std::vector<std::vector<int>> support(pieces.size());
  // The people of the largest place of each later piece that agrees: a town near Bradford in
  // Yorkshire is meant far more often than one near the Vermont village of that name.
  std::vector<std::vector<int64_t>> backing(pieces.size());
  std::vector<std::vector<bool>> kept(pieces.size());
  // What the pieces before a piece are weighed against: its places kept, and the rows of a land of
  // older maps kept in one of its present countries, which stand together (a place of another of
  // them fits the land as well).
  std::vector<std::vector<bool>> standing(pieces.size());
  std::vector<std::vector<bool>> fitting(pieces.size());  // no later piece contradicts it
  // Places that fit every later piece but one that names only towns: a town named after another
  // far from it ("Winchester, Cathedral, London") is offered beside the later town, not dropped.
  std::vector<std::vector<bool>> loose(pieces.size());
  // A land of older maps that lay in one present country, and in none of its divisions alone, names
  // that country as its name does ("Batavia, Nederlands-Indië"); one that lay in several divisions of
  // one country, and in no other, names those divisions as a region's name does ("Batavia, Java"),
  // where the piece names no present country beside it.
  std::vector<bool> one_country_land(pieces.size(), false);
  for (size_t j = 0; j < pieces.size(); ++j) {
    std::set<std::string> countries;
    std::set<std::string> divisions;
    bool country = false;
    for (const auto& m : pieces[j].found) {
      if (m.place.level == "country" && !m.namesake) country = true;
      if (m.place.level != "historic") continue;
      countries.insert(m.place.country_code);
      if (m.place.admin1_code) divisions.insert(*m.place.admin1_code);
    }
    one_country_land[j] = countries.size() == 1 && (divisions.empty() || (divisions.size() > 1 && !country));
  }
  // Whether piece `i` is all the text writes, and names no dwelling.
  const auto alone_in_text = [&](size_t i) {
    for (size_t j = 0; j < encoded.size(); ++j) {
      if (j != i && !encoded[j].substr(0, encoded[j].find('|')).empty()) return false;
    }
    static constexpr std::string_view kDwellings[] = {"house", "palace", "hall",   "lodge",      "manor", "cottage",
                                                      "farm",  "home",   "estate", "plantation", "villa"};
    const auto words = words_of(encoded[i].substr(0, encoded[i].find('|')));
    return std::none_of(words.begin(), words.end(), [](const std::string& w) {
      return std::find(std::begin(kDwellings), std::end(kDwellings), w) != std::end(kDwellings);
    });
  };
  const auto read_alone = [&](size_t i) {
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j != i && !pieces[j].noise && !pieces[j].found.empty()) return false;
    }
    return true;
  };
  // A country written after a land of older maps that lay in it and in another present country is
  // that land's country as it was ("Stettin, Pommern, Deutschland", "Breslau, Schlesien,
  // Deutschland"): a place of the land in the other country fits it.
  const auto lay_in = [&](size_t m, const std::string& name, const std::string& country) {
    return std::any_of(pieces[m].found.begin(), pieces[m].found.end(), [&](const Match& h) {
      return h.place.level == "historic" && !h.namesake && h.place.country_code == country && h.place.name == name;
    });
  };
  const auto in_land_of_then = [&](size_t i, size_t k, size_t j, const Match& other) {
    const Match& place = pieces[i].found[k];
    if (other.place.level != "country" || place.place.level == "historic" ||
        place.place.country_code == other.place.country_code)
      return false;
    for (size_t m = i + 1; m < j; ++m) {
      for (const Match& land : pieces[m].found) {
        if (land.place.level != "historic" || land.namesake || land.place.country_code != place.place.country_code ||
            !agrees(place, land))
          continue;
        if (lay_in(m, land.place.name, other.place.country_code)) return true;
      }
    }
    return false;
  };
  for (size_t i = pieces.size(); i-- > 0;) {
    const Piece& piece = pieces[i];
    support[i].assign(piece.found.size(), 0);
    backing[i].assign(piece.found.size(), 0);
    kept[i].assign(piece.found.size(), false);
    fitting[i].assign(piece.found.size(), false);
    loose[i].assign(piece.found.size(), false);
    standing[i].assign(piece.found.size(), false);
    if (piece.noise) continue;
    for (size_t k = 0; k < piece.found.size(); ++k) {
      int agreeing = 0;
      bool fits = true, towns_only = true;
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        bool any_kept = false, towns = true;
        int any = 0;
        int64_t largest = 0;
        for (size_t l = 0; l < pieces[j].found.size(); ++l) {
          if (!standing[j][l]) continue;
          any_kept = true;
          const Match& other = pieces[j].found[l];
          if (other.place.level != "locality") towns = false;
          // A land of older maps names several countries at once: agreeing with it says less than
          // agreeing with a present place ("County Down, Ireland" is the county of Ireland's
          // Ulster, not its namesake that the island of Ireland also held).
          if (pieces[j].bracket ? agrees_in_bracket(piece.found[k], other)
                                : agrees(piece.found[k], other) || in_land_of_then(i, k, j, other)) {
            // (Nor does a state's agreeing with a county of it that the text writes after it: records
            // write a town before its county, a state after it; "New York, Kings" is the city.)
            const bool state_before_county =
                piece.found[k].place.level == "region" && level_rank(other.place.level) > level_rank("region");
            any =
                std::max(any, (other.place.level == "historic" && !one_country_land[j]) || state_before_county ? 1 : 2);
            largest = std::max(largest, other.population);
          }
        }
        backing[i][k] += largest;
        if (!any_kept) continue;
        if (any) {
          agreeing += any;
        } else if (pieces[j].bracket && towns && piece.found[k].place.level == "locality" &&
                   piece.found[k].population >= kKnownCity) {
          // A town known on its own name stays itself beside a place in brackets it does not agree
          // with: the brackets name a part of it that has a namesake elsewhere ("Montréal
          // (Ste-Clotilde)").
          continue;
        } else if (!pieces[j].weak) {
          fits = false;
          // A town that its own brackets do not bear out is no other town's namesake to offer; nor
          // is one outside the shire that the later town names ("Cossington, Leicester, England").
          const bool names_shire = std::any_of(pieces[j].found.begin(), pieces[j].found.end(), [&](const Match& m) {
            return shire_by_town(m) && !agrees(piece.found[k], m);
          });
          if (!towns || pieces[j].bracket || names_shire) towns_only = false;
        }
      }
      support[i][k] = agreeing;
      fitting[i][k] = fits;
      // A name read out of a longer piece counts only where the rest of the text bears it out, or
      // where it is all of the text that names a place ("Zglechów, par. Siennica": the village is
      // too small to be known, its parish is not), and a large city is known without it ("Berlin-
      // Charlottenburg", "Wien 3", "Cardiff Castle").
      // (Only a city that no other place of the name comes near: "Westminster Abbey" is no abbey of
      // Colorado; only in a text of one piece; and not a house named after the city, as the great
      // houses of London were after their lords' titles: "Leicester House".)
      const bool known_city =
          piece.weak && piece.found[k].place.level == "locality" && piece.found[k].population >= kKnownCity &&
          alone_in_text(i) && std::none_of(piece.found.begin(), piece.found.end(), [&](const Match& m) {
            // (The municipality around the city, of its name, is no rival: "Aarhus C".)
            return &m != &piece.found[k] && !m.namesake && m.population * 10 > piece.found[k].population &&
                   !(m.place.level != "locality" && agrees(piece.found[k], m));
          });
      kept[i][k] = fits && !piece.found[k].namesake &&
                   (!piece.weak || agreeing > 0 || (piece.by_kind && read_alone(i)) || known_city);
      loose[i][k] =
          !fits && towns_only && !piece.weak && !piece.found[k].namesake && piece.found[k].place.level == "locality";
    }
    // A name a place gave up counts only where the rest of the text bears that place out better than
    // the places that took the name ("Canterbury, Kent"), and better than a land of older maps that
    // covered a dozen countries would ("Trinidad, W.I." is not the Cuban town).
    int own_best = 0;
    for (size_t k = 0; k < piece.found.size(); ++k) {
      if (!piece.found[k].namesake && fitting[i][k]) own_best = std::max(own_best, support[i][k]);
    }
    for (size_t k = 0; k < piece.found.size(); ++k) {
      if (piece.found[k].namesake && !shire_by_town(piece.found[k]) && fitting[i][k] && support[i][k] >= 2 &&
          support[i][k] > own_best)
        kept[i][k] = true;
    }
    // So is a county that holds a town the piece before names: records write a town with its
    // province ("Puente Genil, Córdoba": the Spanish province, not Argentina's Córdoba). A shire
    // written by its county town holds a town of the piece before that lies in it and not by that
    // county town ("Halifax, York, England": Yorkshire). So is a region that holds such a town
    // ("Thun, BE": the canton of Bern, whose code is Belgium's).
    if (i > 0 && !pieces[i - 1].noise) {
      for (size_t k = 0; k < piece.found.size(); ++k) {
        const Match& county = piece.found[k];
        if (county.namesake && county.place.level == "region" && fitting[i][k] && !kept[i][k]) {
          kept[i][k] = std::any_of(pieces[i - 1].found.begin(), pieces[i - 1].found.end(), [&](const Match& town) {
            return !town.namesake && town.place.level == "locality" && same_admin1(town.place, county.place);
          });
          continue;
        }
        if (!county.namesake || county.place.level != "county" || !fitting[i][k] || kept[i][k]) continue;
        const auto by_own_reading = [&](const Match& town) {
          return std::any_of(piece.found.begin(), piece.found.end(), [&](const Match& own) {
            return !own.namesake && own.place.level == "locality" && agrees(town, own);
          });
        };
        kept[i][k] = std::any_of(pieces[i - 1].found.begin(), pieces[i - 1].found.end(), [&](const Match& town) {
          if (town.namesake || town.place.level != "locality") return false;
          return town.parent == county.place.id ||
                 (shire_by_town(county) && agrees(town, county) && !by_own_reading(town));
        });
      }
    }
    // A text that opens with a region named twice ("New York, New York", "New York, NY", "Quebec,
    // Quebec") names first the town of its name inside it, where it has one: the second says which
    // region that is. Further down a text, the second is the first again at the next level
    // ("…, Örebro, Örebro, Suède": the municipality and the county).
    if (i == 0 && i + 1 < pieces.size() && !piece.bracket && !pieces[i + 1].bracket) {
      bool twice = false;
      for (size_t k = 0; k < piece.found.size(); ++k) {
        const auto& place = piece.found[k].place;
        if (place.level != "region" || piece.found[k].namesake) continue;
        for (const auto& m : pieces[i + 1].found) twice |= m.place.id == place.id;
      }
      bool town = false;
      for (size_t k = 0; k < piece.found.size(); ++k) {
        const auto& place = piece.found[k].place;
        town |= twice && place.level == "locality" && fitting[i][k] && support[i][k] > 0;
      }
      if (town) {
        for (size_t k = 0; k < piece.found.size(); ++k) {
          const auto& place = piece.found[k].place;
          if (place.level == "region") kept[i][k] = false;
          if (place.level == "locality" && fitting[i][k] && support[i][k] > 0) kept[i][k] = true;
        }
      }
      // So a county named twice ("Sevilla, Sevilla", "Toledo, Toledo"): the town of its name in it.
      // Not where a later piece was not understood: it may name the county's state ("Hamilton,
      // Hamilton, Texas USA").
      bool unread_later = false;
      for (size_t j = i + 2; j < pieces.size(); ++j) unread_later |= pieces[j].noise && !trivial_piece(encoded[j]);
      if (!town && !unread_later) {
        std::set<std::string> counties;
        for (const auto& m : piece.found) {
          if (m.place.level != "county" || m.namesake) continue;
          for (const auto& other : pieces[i + 1].found) {
            if (other.place.id == m.place.id) counties.insert(m.place.id);
          }
        }
        const std::string written = encoded[i].substr(0, encoded[i].find('|'));
        const auto seat = [&](size_t k) {
          const Match& m = piece.found[k];
          return m.place.level == "locality" && fitting[i][k] && counties.contains(m.parent) &&
                 normalize(m.place.name) == written;
        };
        bool found_seat = false;
        for (size_t k = 0; k < piece.found.size(); ++k) found_seat |= seat(k);
        if (found_seat) {
          for (size_t k = 0; k < piece.found.size(); ++k) kept[i][k] = seat(k);
        }
      }
    }
    // After the first piece that named something, a piece that names a region or country is that.
    if (seen_strong && i > first_strong) {
      bool larger = false;
      for (size_t k = 0; k < piece.found.size(); ++k) {
        larger |= kept[i][k] && (piece.found[k].place.level == "region" || piece.found[k].place.level == "country");
      }
      if (larger) {
        for (size_t k = 0; k < piece.found.size(); ++k) {
          // Its towns give way, not its counties: "Kenninghall, Norfolk" lies in the English county
          // even though a country is also called Norfolk.
          if (piece.found[k].place.level == "locality") kept[i][k] = false;
        }
      }
    }
    for (size_t k = 0; k < piece.found.size(); ++k) {
      standing[i][k] = kept[i][k];
      if (piece.found[k].place.level != "historic") continue;
      for (size_t l = 0; l < piece.found.size(); ++l) {
        standing[i][k] = standing[i][k] || (kept[i][l] && piece.found[l].place.name == piece.found[k].place.name);
      }
    }
  }

  Answer answer;
  std::vector<const Match*> offered;  // the first piece's towns that only a later town contradicts
  bool skipped = false;               // a piece before the answer's that was not understood or does not fit
  bool found_before = false;
  size_t answer_piece = pieces.size();
  const Match* chosen = nullptr;  // the answer, when it is one place
  int chosen_support = 0;
  std::optional<std::string> land_country;  // of a land of several divisions of one country read past
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.noise) {
      if (!trivial_piece(encoded[i]) && !piece.bracket) skipped = true;
      continue;
    }
    if (piece.near) {
      skipped = true;
      found_before = true;
      continue;
    }
    struct Scored {
      const Match* match;
      int support = 0;
      int64_t backing = 0;
    };
    std::vector<Scored> viable;
    for (size_t k = 0; k < piece.found.size(); ++k) {
      if (kept[i][k]) viable.push_back({&piece.found[k], support[i][k], backing[i][k]});
    }
    if (viable.empty() && offered.empty()) {
      for (size_t k = 0; k < piece.found.size(); ++k) {
        if (loose[i][k]) offered.push_back(&piece.found[k]);
      }
    }
    // Lands of older maps are never the answer beside a present place, but for a village that bears
    // the name of a land of several divisions of its country, and that the text bears out no better
    // ("New England, USA" names the six states, not the hamlet of North Dakota).
    {
      constexpr int64_t kVillage = 5'000;
      int land_support = -1;
      std::set<std::string> land_countries;
      for (const auto& s : viable) {
        if (s.match->place.level != "historic") continue;
        land_support = std::max(land_support, s.support);
        land_countries.insert(s.match->place.country_code);
      }
      if (land_countries.size() != 1) land_support = -1;
      const bool villages_only =
          land_support >= 0 && std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
            return s.match->place.level == "historic" ||
                   (s.match->place.level == "locality" && s.match->population < kVillage && s.support <= land_support);
          });
      if (villages_only) std::erase_if(viable, [](const Scored& s) { return s.match->place.level != "historic"; });
      // So where the pieces before named places, none of them fitting, that all lie in the land's
      // countries and none in the present place's ("Biała, Galicia": a village of Poland the data
      // lacks, not the Spanish region).
      std::set<std::string> land_all, present_all, before;
      for (const auto& s : viable)
        (s.match->place.level == "historic" ? land_all : present_all).insert(s.match->place.country_code);
      for (size_t j = 0; j < i; ++j) {
        for (const Match& m : pieces[j].found)
          if (!m.namesake) before.insert(m.place.country_code);
      }
      const bool present_country =
          std::any_of(viable.begin(), viable.end(), [](const Scored& s) { return s.match->place.level == "country"; });
      const bool lands_only_fit =
          !land_all.empty() && !present_all.empty() && !before.empty() && skipped && !present_country &&
          std::all_of(before.begin(), before.end(),
                      [&](const std::string& c) { return land_all.contains(c) && !present_all.contains(c); });
      if (lands_only_fit) std::erase_if(viable, [](const Scored& s) { return s.match->place.level != "historic"; });
    }
    const bool only_lands =
        std::all_of(viable.begin(), viable.end(), [](const Scored& s) { return s.match->place.level == "historic"; });
    if (!only_lands) std::erase_if(viable, [](const Scored& s) { return s.match->place.level == "historic"; });
    // A land of several divisions of one country, with nothing before it that fits it, is read as far
    // as the pieces after it go ("Batoe, Sumatra, Indonesia": Indonesia), not as its divisions.
    if (only_lands && viable.size() > 1 && std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
          return s.match->place.country_code == viable.front().match->place.country_code;
        })) {
      if (!land_country) land_country = viable.front().match->place.country_code;
      skipped = true;
      continue;
    }
    if (viable.empty()) {
      skipped = true;
      found_before = true;
      continue;
    }
    int most = 0, best = -1;
    for (const auto& s : viable) most = std::max(most, s.support);
    std::erase_if(viable, [&](const Scored& s) { return s.support < most; });
    bool by_backing = false;
    std::vector<Namesake> backed_alike;
    if (viable.size() > 1 && most > 0) {
      // Namesakes that the text bears out alike: the one beside far better-known places.
      int64_t top = 0, next = 0;
      for (const auto& s : viable) {
        if (s.backing > top) {
          next = top;
          top = s.backing;
        } else {
          next = std::max(next, s.backing);
        }
      }
      if (top >= 10'000 && top >= 10 * next) {
        // Namesakes written again in brackets back only themselves, by their own size: they stay
        // open to what the rest of the family's places say ("La Garde Saint Martin (Bailleul)").
        const bool self_backed = std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
          for (size_t j = i + 1; j < pieces.size(); ++j) {
            if (!pieces[j].bracket) continue;
            for (const Match& m : pieces[j].found)
              if (m.place.id == s.match->place.id) return true;
          }
          return false;
        });
        if (self_backed) {
          for (const auto& s : viable)
            if (s.match->place.level != "historic")
              backed_alike.push_back({s.match->place, s.match->population, s.match->parent});
        }
        std::erase_if(viable, [&](const Scored& s) { return s.backing < top; });
        by_backing = true;
      }
    }
    // A name read out of a longer piece counts only where it settles one place, itself or by the far
    // better-known places the rest of the text names beside it ("Dover Castle, Kent").
    if (piece.weak && viable.size() > 1) {
      skipped = true;
      found_before = true;
      continue;
    }
    // A code read as a country needs the rest of the text behind it: in family records "PA", "IN"
    // and "MA" are Pennsylvania, Indiana and Massachusetts far more often than Panama, India and
    // Morocco, and a Brazilian "SC" is Santa Catarina, not the Seychelles.
    const std::string& form = encoded[i];
    const bool code = code_like(form);
    const bool region_too =
        std::any_of(viable.begin(), viable.end(), [](const Scored& s) { return s.match->place.level == "region"; });
    if (code && region_too && most == 0) {
      std::erase_if(viable, [](const Scored& s) { return s.match->place.level == "country"; });
      // Of several countries' divisions written with the same code, the one whose records are by
      // far the most common ("PA": Pennsylvania before the Brazilian Pará).
      for (std::string_view country : kCodedDivisions) {
        if (std::any_of(viable.begin(), viable.end(),
                        [&](const Scored& s) { return s.match->place.country_code == country; })) {
          std::erase_if(viable, [&](const Scored& s) { return s.match->place.country_code != country; });
          break;
        }
      }
    }
    // What the text leaves open: the namesakes still alike here, whatever is chosen among them below.
    std::vector<Namesake> open = std::move(backed_alike);
    if (open.empty()) {
      for (const auto& s : viable) {
        if (s.match->place.level != "historic") open.push_back({s.match->place, s.match->population, s.match->parent});
      }
    }
    bool by_size = false;  // one namesake taken for being far the best known, nothing else telling them apart
    bool county_passed_over = false;  // a county of the answer's name and state, that holds it not
    // A piece after others that named nothing is the larger place they lay in: the best known of
    // its namesakes, of whatever level, when it stands out ("Westhorpe Hall, Suffolk").
    const bool area = found_before || skipped;
    auto largest_only = [&](int64_t factor) {
      const Scored* largest = nullptr;
      int64_t runner_up = 0;
      for (const auto& s : viable) {
        if (!largest || s.match->population > largest->match->population) {
          if (largest) runner_up = std::max(runner_up, largest->match->population);
          largest = &s;
        } else {
          runner_up = std::max(runner_up, s.match->population);
        }
      }
      if (largest && largest->match->population >= 5000 && largest->match->population >= factor * runner_up) {
        Scored one = *largest;
        viable = {one};
        by_size = true;
      }
    };
    if (area && viable.size() > 1) {
      // One of the readings that holds all the others is the area meant ("Ellis Island, New York":
      // the state holds the city); else the best known by far; else all of them, whatever their
      // level ("Westhorpe Hall, Suffolk" names an English county or an American one).
      const Scored* holder = nullptr;
      for (const auto& s : viable) {
        if (!is_division(s.match->place)) continue;
        const bool holds_all = std::all_of(viable.begin(), viable.end(), [&](const Scored& other) {
          return &other == &s || (level_rank(other.match->place.level) > level_rank(s.match->place.level) &&
                                  agrees(*other.match, *s.match));
        });
        if (holds_all) holder = &s;
      }
      const bool country =
          std::any_of(viable.begin(), viable.end(), [](const Scored& s) { return s.match->place.level == "country"; });
      // American records write the county just before the state ("East Caln, Chester, Pennsylvania,
      // USA", "Bogota, Dyer, Tennessee"): after a piece that names nothing there, a name that is a
      // county of the state the next piece names is that county, not a town of its name elsewhere
      // in the state. (Not a city far larger than the county: "Hollywood Cem., Richmond, Virginia".)
      const auto county_before_state = [&](const Scored& s) {
        const ResolvedPlace& county = s.match->place;
        if (county.level != "county" || county.country_code != "US" || i + 1 >= pieces.size()) return false;
        for (size_t l = 0; l < pieces[i + 1].found.size(); ++l) {
          const ResolvedPlace& state = pieces[i + 1].found[l].place;
          if (standing[i + 1][l] && state.level == "region" && same_admin1(state, county)) return true;
        }
        return false;
      };
      int64_t county_people = 0, town_people = 0;
      bool us_county = std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
        if (county_before_state(s)) {
          county_people = std::max(county_people, s.match->population);
          return true;
        }
        town_people = std::max(town_people, s.match->population);
        return s.match->place.level == "locality" && s.match->place.country_code == "US";
      });
      us_county = us_county && county_people > 0 && town_people < 10 * county_people;
      // A text that ends at a county, with no state after it, is British or Irish ("Parham, Suffolk",
      // "Hampton Court, Middlesex"): American and Canadian records write the state or province after
      // theirs.
      bool ends_here = true;
      for (size_t j = i + 1; j < pieces.size(); ++j) ends_here &= pieces[j].noise && trivial_piece(encoded[j]);
      const auto british_county = [](const Scored& s) {
        return s.match->place.level == "county" && shire(s.match->place) && !s.match->namesake;
      };
      const bool shire_last = ends_here && std::any_of(viable.begin(), viable.end(), british_county) &&
                              std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
                                const std::string& cc = s.match->place.country_code;
                                return british_county(s) || cc == "US" || cc == "CA";
                              });
      if (holder) {
        Scored one = *holder;
        viable = {one};
      } else if (shire_last) {
        std::erase_if(viable, [&](const Scored& s) { return !british_county(s); });
      } else if (us_county) {
        std::erase_if(viable, [&](const Scored& s) { return !county_before_state(s); });
      } else if (country && !code && std::none_of(viable.begin(), viable.end(), [](const Scored& s) {
                   return (s.match->place.level == "county" || s.match->place.level == "region") &&
                          s.match->population >= 100'000;
                 })) {
        // A country is better known than any namesake ("..., Poland"), unless a well-peopled county
        // or region shares its name ("Kenninghall, Norfolk" is not on Norfolk Island).
        std::erase_if(viable, [](const Scored& s) { return s.match->place.level != "country"; });
      } else {
        largest_only(10);
      }
      for (const auto& s : viable) answer.places.push_back(s.match->place);
      answer.exact = false;
      answer_piece = i;
      if (open.size() > 1) answer.open = std::move(open);
      if (viable.size() == 1) {
        chosen = viable.front().match;
        chosen_support = most;
      }
      break;
    }
    // A country's name as its own or another language writes it ("Liban", "Polen", "Chili") names the
    // country when nothing else in the text names a place: not a village abroad of that name, nor one
    // whose name reads so only once its accents are dropped (Libáň). Only a region, or a large town
    // of that very spelling, stands beside it ("Georgia").
    const bool lone = std::all_of(pieces.begin(), pieces.end(),
                                  [&](const Piece& other) { return &other == &piece || other.found.empty(); });
    if (lone && most == 0 && !code && viable.size() > 1) {
      const std::string written = form.substr(0, form.find('|'));
      const auto country = std::find_if(viable.begin(), viable.end(), [](const Scored& s) {
        return s.match->place.level == "country" && !s.match->namesake;
      });
      const bool rivalled =
          std::any_of(viable.begin(), viable.end(), [&](const Scored& s) { return rivals_country(*s.match, written); });
      if (country != viable.end() && !rivalled) {
        // Chosen over a place of that very spelling for being far the better known: not exact.
        by_size = std::any_of(viable.begin(), viable.end(), [&](const Scored& s) {
          return s.match->place.level != "country" && !accents_dropped(normalize(s.match->place.name), written);
        });
        Scored one = *country;
        viable = {one};
      }
    }
    // A county of the state after it that far outgrows the towns of its name elsewhere in the state
    // is the place meant ("Franklin, Ohio": the county of Columbus, not the town of Warren County;
    // "San Joaquin, California"), as records write a county without its word.
    if (most > 0 && viable.size() > 1) {
      const auto us_county = std::find_if(viable.begin(), viable.end(), [](const Scored& s) {
        return s.match->place.level == "county" && s.match->place.country_code == "US" && !s.match->namesake;
      });
      const bool outgrown =
          us_county != viable.end() && std::all_of(viable.begin(), viable.end(), [&](const Scored& s) {
            if (&s == &*us_county) return true;
            const Match& town = *s.match;
            return town.place.level == "locality" && same_admin1(town.place, us_county->match->place) &&
                   town.parent != us_county->match->place.id && town.population < kKnownCity &&
                   town.population * 10 <= us_county->match->population;
          });
      if (outgrown) {
        Scored one = *us_county;
        viable = {one};
        by_size = true;
      }
    }
    for (const auto& s : viable) best = std::max(best, level_rank(s.match->place.level));
    const bool country_too =
        std::any_of(viable.begin(), viable.end(), [](const Scored& s) { return s.match->place.level == "country"; });
    if (!(code && country_too && best == level_rank("region"))) {
      // A county abroad named like the towns is their namesake as much as they are each other's,
      // when nothing in the text tells them apart ("Kent": the English county, or the towns in
      // Washington and Ohio).
      std::erase_if(viable, [&](const Scored& s) {
        const ResolvedPlace& place = s.match->place;
        if (level_rank(place.level) >= best) return false;
        const bool namesake_abroad = best == level_rank("locality") && place.level == "county" &&
                                     std::none_of(viable.begin(), viable.end(), [&](const Scored& other) {
                                       return level_rank(other.match->place.level) == best &&
                                              other.match->place.country_code == place.country_code;
                                     });
        // A county of the same state and name that holds none of the towns, and that they do not
        // far outgrow, was as likely meant ("Monroe, Ohio": Monroe County, or the town of Butler
        // County): the town is chosen by its level alone, not by the text.
        if (!namesake_abroad && place.level == "county" && place.country_code == "US" &&
            best == level_rank("locality") &&
            std::none_of(viable.begin(), viable.end(),
                         [&](const Scored& other) { return other.match->parent == place.id; }) &&
            std::any_of(viable.begin(), viable.end(), [&](const Scored& other) {
              return other.match->place.level == "locality" && same_admin1(other.match->place, place) &&
                     other.match->population < kKnownCity && other.match->population < 10 * s.match->population;
            }))
          county_passed_over = true;
        return !namesake_abroad;
      });
    }
    // A large city among far smaller namesakes is the one meant (Paris, London); but not where each
    // namesake lies in another country that another reading of the text names ("Richmond, Surrey":
    // the English county or the Canadian city).
    const bool countries_apart = most > 0 && std::any_of(viable.begin(), viable.end(), [&](const Scored& s) {
                                   return s.match->place.country_code != viable.front().match->place.country_code;
                                 });
    if (viable.size() > 1 && best == level_rank("locality") && !countries_apart) largest_only(5);
    // After a piece that was not understood, a town whose county is named after it names that county,
    // the area holding the place the text meant ("Canizzano, Treviso, Italy": a village of the
    // province of Treviso, not the town).
    std::optional<Match> container;
    if (skipped && viable.size() == 1 && viable.front().match->place.level == "locality" &&
        viable.front().match->parent.starts_with("admin2:")) {
      auto county = lookups.place(viable.front().match->parent);
      if (!county) return fail(county.error());
      // (Any of the piece's forms: "Darmstadt-Dieburg" is read as Darmstadt, whose district it names.)
      bool named = false;
      for (size_t start = 0; *county && !named && start <= encoded[i].size();) {
        size_t bar = encoded[i].find('|', start);
        if (bar == std::string::npos) bar = encoded[i].size();
        std::string form = encoded[i].substr(start, bar - start);
        if (!form.empty() && std::string_view("~^=*%+>").find(form.front()) != std::string_view::npos) form.erase(0, 1);
        named = named_after((*county)->name, form);
        start = bar + 1;
      }
      if (named) container = Match{std::move(**county), {}, 0, false};
    }
    // So a county of older maps that the data files no town in ("Lyme, New London, Connecticut": the
    // county that the town's planning region has replaced).
    // (Not after a street or church of the town: "20 Harrison Place, Hartford, Conn.")
    if (skipped && !container && viable.size() == 1 && viable.front().match->place.level == "locality" &&
        !in_town_before(encoded, i)) {
      const Match& town = *viable.front().match;
      const std::string form = encoded[i].substr(0, encoded[i].find('|'));
      for (const Match& m : piece.found) {
        if (m.place.level == "county" && m.place.id.starts_with("hist:US:") && same_admin1(m.place, town.place) &&
            named_after(m.place.name, form) && agrees(town, m)) {
          container = m;
          break;
        }
      }
    }
    // So does a county town that names a shire ("Sandal Magna, York, England": Yorkshire); not after a
    // church, street or hall of the town ("St. Crux's Church, York, York, England").
    if (skipped && !container && viable.size() == 1 && viable.front().match->place.level == "locality" &&
        !in_town_before(encoded, i)) {
      for (size_t k = 0; k < piece.found.size() && !container; ++k) {
        if (shire_by_town(piece.found[k]) && fitting[i][k]) container = piece.found[k];
      }
    }
    if (container) {
      answer.places.push_back(container->place);
      answer.exact = false;
      answer_piece = i;
      break;
    }
    // After a piece that was not understood, a town named like a land of older maps that reached
    // beyond the town's country is that land as often as the town ("Udvard, Komárom, Hungary": a
    // village of the old county of Komárom, now in Slovakia): the text settles no place.
    if (skipped && viable.size() == 1 && viable.front().match->place.level == "locality" &&
        std::any_of(piece.found.begin(), piece.found.end(), [&](const Match& m) {
          return m.place.level == "historic" && m.place.country_code != viable.front().match->place.country_code;
        })) {
      answer_piece = i;
      break;
    }
    for (const auto& s : viable) answer.places.push_back(s.match->place);
    // (A piece read as a shortening or a slip of its name is read so by us, not by the text.)
    answer.exact = !skipped && !piece.weak && !by_size && !by_backing && !piece.holder_only && !county_passed_over &&
                   std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.reread; });
    if (open.size() > 1) answer.open = std::move(open);
    // A place that gave this name up to the answer is still meant by some texts: where nothing in
    // the text tells them apart, one of about the answer's weight abroad is offered beside it
    // ("Canterbury" names the English city as well as the region of New Zealand).
    if (viable.size() == 1 && most == 0) {
      const Match& answered = *viable.front().match;
      for (size_t k = 0; k < piece.found.size(); ++k) {
        const Match& other = piece.found[k];
        if (!other.namesake || shire_by_town(other) || !fitting[i][k] || kept[i][k]) continue;
        answer.exact = false;
        if (other.place.country_code == answered.place.country_code) continue;
        if (answer.open.empty()) answer.open.push_back({answered.place, answered.population, answered.parent});
        answer.open.push_back({other.place, other.population, other.parent});
        if (answered.population > 0 && other.population * 10 >= answered.population)
          answer.places.push_back(other.place);
      }
    }
    answer_piece = i;
    if (answer.places.size() == 1) {
      chosen = viable.front().match;
      chosen_support = most;
    }
    break;
  }
  // Where nothing else settles a place, "near Abergavenny" is as near as the text comes: the town it
  // names, never exact.
  if (answer.places.empty() && !land_country) {
    for (size_t i = 0; i < pieces.size() && answer.places.empty(); ++i) {
      if (!pieces[i].near) continue;
      const Match* only = nullptr;
      size_t count = 0;
      for (size_t k = 0; k < pieces[i].found.size(); ++k) {
        if (!kept[i][k] || pieces[i].found[k].place.level == "historic") continue;
        only = &pieces[i].found[k];
        ++count;
      }
      if (count != 1) continue;
      answer.places.push_back(only->place);
      answer.exact = false;
      answer_piece = i;
      chosen = only;
      offered.clear();
    }
  }
  // Where nothing after it names a place, such a land is its country ("Kaapkolonie", "Transvaal").
  if (answer.places.empty() && land_country) {
    auto country = lookups.place("country:" + *land_country);
    if (!country) return fail(country.error());
    if (*country) {
      answer.places.push_back(std::move(**country));
      answer.exact = false;
    }
  }
  // A town and the municipality around it that bear one name (Gararu, Montemor-o-Velho) are one
  // place to the records: the town, as the text that names its region reads it too, so that the
  // same people are never counted under one name twice.
  if (answer.places.size() == 1 && answer.places.front().level == "county" && answer_piece < pieces.size()) {
    const ResolvedPlace& county = answer.places.front();
    const std::string name = normalize(county.name);
    for (const Match& m : pieces[answer_piece].found) {
      if (m.place.level != "locality" || m.parent != county.id || normalize(m.place.name) != name) continue;
      answer.places.front() = m.place;
      if (chosen) chosen = &m;
      break;
    }
  }
  // So is a city and the province or canton named after it ("Alexandria, Egypt", "Bern", "Zürich,
  // Switzerland"), outside the countries whose states records name on their own ("New York", "Quebec");
  // not after a piece that was not understood, which the province holds ("Heicop [Utrecht]").
  if (!skipped && !found_before && answer.places.size() == 1 && answer.places.front().level == "region" &&
      answer_piece < pieces.size() && !names_states_alone(answer.places.front().country_code)) {
    const ResolvedPlace& region = answer.places.front();
    // (One name, whatever language writes the saint's word: the canton Saint Gallen and the city
    // Sankt Gallen.)
    const auto same_name = [](const std::string& place_name) {
      std::string name = without_accents(normalize(place_name));
      for (std::string_view saint : {"saint ", "sankt ", "sint "}) {
        if (name.starts_with(saint)) name = "st " + name.substr(saint.size());
      }
      return name;
    };
    const std::string name = same_name(region.name);
    constexpr int64_t kCityOfItsProvince = 10'000;
    for (const Match& m : pieces[answer_piece].found) {
      if (m.place.level != "locality" || !same_admin1(m.place, region) || m.population < kCityOfItsProvince ||
          same_name(m.place.name) != name)
        continue;
      answer.places.front() = m.place;
      if (chosen) chosen = &m;
      break;
    }
  }
  // A town offered that lies in the one county answered is the place meant ("Ahaus, Münster,
  // Nordrhein-Westfalen": the town of the Regierungsbezirk Münster, which the reading reached through
  // the city the county is named after). So is one that lies in a county of the answer's state named
  // as the answer's piece, where that piece was read as a town of the state ("Calais, Washington,
  // Maine": Calais of Washington County, not the town of Washington in Knox County).
  if (!offered.empty() && answer.places.size() == 1 && answer_piece < pieces.size()) {
    const ResolvedPlace& answered = answer.places.front();
    const std::string form = encoded[answer_piece].substr(0, encoded[answer_piece].find('|'));
    std::vector<const Match*> inside;
    for (const Match* m : offered) {
      if (answered.level == "county") {
        if (m->parent == answered.id) inside.push_back(m);
        continue;
      }
      if (answered.level != "locality" || m->place.country_code != answered.country_code ||
          m->place.admin1_code != answered.admin1_code || !m->parent.starts_with("admin2:"))
        continue;
      auto county = lookups.place(m->parent);
      if (!county) return fail(county.error());
      if (*county && named_after((*county)->name, form)) inside.push_back(m);
    }
    if (inside.size() == 1) {
      chosen = inside.front();
      answer.places = {chosen->place};
      answer.exact = false;
      offered.clear();
    }
  }
  if (!offered.empty() && offered.size() <= 3 && !answer.places.empty()) {
    // Beside a city, only a town of its own country: "Tower Hill, London" and "St. Boniface, Church,
    // Munich" name a part of the city, not a village abroad.
    if (answer.places.size() == 1 && chosen && chosen->population >= kKnownCity) {
      std::erase_if(offered, [&](const Match* m) { return m->place.country_code != chosen->place.country_code; });
    }
    if (!offered.empty()) {
      for (const Match* m : offered) answer.places.push_back(m->place);
      answer.exact = false;
      chosen = nullptr;
    }
  }
  // "Brugge (Assebroek)", "Gent (Sint-Amandsberg)": the one place in brackets after a city that lies
  // beside it is the part of the city the text means. (A village's brackets name its municipality:
  // "Valthermond (Odoorn)".)
  // (Not a town the part is near, nor the city around a part: "Barnoldswick (near Colne)",
  // "Ville-Marie (Montréal)".)
  constexpr int64_t kCityOfParts = 50'000;
  if (chosen && chosen->place.level == "locality" && chosen->population >= kCityOfParts && answer.places.size() == 1 &&
      answer_piece + 1 < pieces.size() && pieces[answer_piece + 1].bracket && !pieces[answer_piece + 1].near) {
    constexpr double kPartOfTownKm = 10;
    std::vector<const Match*> parts;
    for (const Match& m : pieces[answer_piece + 1].found) {
      if (!m.namesake && m.place.level == "locality" && m.place.id != chosen->place.id &&
          m.place.country_code == chosen->place.country_code && m.population < chosen->population &&
          distance_km(m.place, chosen->place) <= kPartOfTownKm)
        parts.push_back(&m);
    }
    if (parts.size() == 1) {
      chosen = parts.front();
      answer.places = {chosen->place};
    }
  }
  // Every piece of the text against the one place answered: an answer that leaves a piece after it
  // unread, or that a piece naming places contradicts, is not exact.
  if (chosen) {
    bool unread_after = false;
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j == answer_piece || pieces[j].near) continue;
      if (j == home) {
        answer.exact = false;
        continue;
      }
      if (pieces[j].noise) {
        if (j > answer_piece && !trivial_piece(encoded[j]) && !pieces[j].bracket) unread_after = true;
        continue;
      }
      const bool fits = std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                                    [&](const Match& m) { return agrees(*chosen, m) || agrees(m, *chosen); });
      // Brackets after a town known on its own name a part of it ("Montreal (St Denis)").
      if (!fits && !(pieces[j].bracket && chosen->place.level == "locality" && chosen->population >= kKnownCity))
        answer.exact = false;
      // A name read out of a longer piece after it, that does not bear it out, leaves that piece as
      // good as unread ("Polanka - Václavovice 26").
      if (!fits && pieces[j].weak && j > answer_piece && !pieces[j].bracket) unread_after = true;
    }
    if (unread_after) answer.exact = false;
    // A town of a later piece that a district or region before it in the same country does not hold,
    // with nothing bearing the town out, is one of two readings ("Praha 2, Vinohrady": the Vinohrady
    // the gazetteer knows lies in Brno): the division is offered beside it.
    // (The country named bears out both readings and does not count.)
    const auto borne_out = [&](const Match& place, size_t apart, size_t also_apart) {
      for (size_t l = 0; l < pieces.size(); ++l) {
        if (l == apart || l == also_apart) continue;
        if (std::any_of(pieces[l].found.begin(), pieces[l].found.end(), [&](const Match& o) {
              return o.place.level != "country" && (agrees(place, o) || agrees(o, place));
            }))
          return true;
      }
      return false;
    };
    if (chosen->place.level == "locality" && answer.places.size() == 1 &&
        !borne_out(*chosen, answer_piece, answer_piece)) {
      for (size_t j = 0; j < answer_piece; ++j) {
        if (pieces[j].noise || pieces[j].weak || pieces[j].bracket || pieces[j].near) continue;
        if (std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                        [&](const Match& m) { return agrees(*chosen, m) || agrees(m, *chosen); }))
          continue;
        // (A piece that other pieces bear out leaves the town a slip of the text's end, read apart
        // below: "Boston, Suffolk, Massachusetts, English Colony".)
        if (std::any_of(pieces[j].found.begin(), pieces[j].found.end(),
                        [&](const Match& m) { return borne_out(m, j, answer_piece); }))
          continue;
        for (const Match& m : pieces[j].found) {
          if (m.namesake || (m.place.level != "county" && m.place.level != "region") ||
              m.place.country_code != chosen->place.country_code)
            continue;
          answer.places.push_back(m.place);
          answer.exact = false;
        }
      }
    }
    // A place that nothing else in the text bears out, before a piece that was not understood, may
    // lie anywhere: the unread piece may well name its country ("Enmore, British Guiana" is no
    // suburb of Sydney). Only a large city stands on its own name.
    constexpr int64_t kKnownOnItsOwn = 100'000;
    if (unread_after && chosen_support == 0 && chosen->population < kKnownOnItsOwn) {
      answer.places.clear();
      // It stays open to the tree's lands: a family of Lohja writes "Lohja, Kirkniemi" for a
      // village of its parish, and one of Sydney's suburbs is no reading of the text in a family
      // of Demerara.
      if (answer.open.empty()) answer.open.push_back({chosen->place, chosen->population, chosen->parent});
    }
    // A town found only by a piece of two or three letters that is not its own name ("Ро", a
    // country's name cut off at the end of a field, is Rho in another language), beside pieces that
    // were not understood and with nothing bearing it out, is no reading of the text: such a
    // fragment names some village in every land. "Sangefjell, Ål" is the town's own name.
    const std::string own = encoded[answer_piece].substr(0, encoded[answer_piece].find('|'));
    size_t letters = 0;
    for (unsigned char c : own) letters += (c & 0xC0) != 0x80;
    bool unread_any = false;
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j != answer_piece && pieces[j].noise && !trivial_piece(encoded[j]) && !pieces[j].bracket) unread_any = true;
    }
    const std::string name = normalize(chosen->place.name);
    const bool own_name = name == own || without_accents(name) == without_accents(own);
    if (unread_any && chosen_support == 0 && chosen->place.level == "locality" && letters <= 3 && !own_name &&
        own.find(' ') == std::string::npos)
      answer.places.clear();
  }
  answer.from_last = answer_piece + 1 == pieces.size();
  // A bare name: no other piece of the text names anything.
  if (answer_piece < pieces.size()) {
    answer.bare = true;
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j != answer_piece && !pieces[j].found.empty()) answer.bare = false;
    }
    if (answer.bare && answer.open.empty() && answer.places.size() == 1 && chosen && chosen_support == 0)
      answer.open.push_back({chosen->place, chosen->population, chosen->parent});
    if (answer.bare) {
      answer.name = encoded[answer_piece].substr(0, encoded[answer_piece].find('|'));
      if (answer.name.starts_with('~') || answer.name.starts_with('^')) answer.name.erase(0, 1);
    }
  }
  std::stable_sort(answer.places.begin(), answer.places.end(),
                   [](const ResolvedPlace& a, const ResolvedPlace& b) { return a.id < b.id; });
  answer.places.erase(std::unique(answer.places.begin(), answer.places.end(),
                                  [](const ResolvedPlace& a, const ResolvedPlace& b) { return a.id == b.id; }),
                      answer.places.end());
  return answer;
}

// The text from word `from` to before word `to` of `words`, which all point into one text.
std::string_view words_between(const std::vector<std::string_view>& words, size_t from, size_t to) {
  return std::string_view(words[from].data(), words[to - 1].data() + words[to - 1].size() - words[from].data());
}

// Some programs write a place's fields apart by spaces alone ("Amarillo Potter Texas USA", "Provo UT
// USA", "Justice Precinct 7 Red River Texas USA"). The last piece's words are read from the end: a
// country, or a region or county that is the only one of its name, and then, one after another,
// divisions of the one before that its next words name (the longest first), until the words left
// name a place inside the last division as they stand. The text is read again with those pieces
// apart, where at least two divisions were read so, a county under its own name; the answer is not
// exact, for the reading is ours.
Result<Answer> peel_divisions(GazetteerLookups& lookups, std::string_view head,
                              const std::vector<std::string_view>& words) {
  Answer none;
  if (words.size() < 3) return none;
  std::vector<std::string> pieces;  // the divisions read, from the last
  std::vector<ResolvedPlace> area;  // the places of the last division read
  std::vector<std::string> codes;   // ids of divisions read from a code alone ("UT")
  bool read_land = false;           // a land of older maps read inside the last division
  size_t left = words.size();
  const auto written = [&](size_t from, size_t to) { return words_between(words, from, to); };
  const auto inside = [&](const ResolvedPlace& p) {
    return std::any_of(area.begin(), area.end(), [&](const ResolvedPlace& a) {
      return p.id != a.id && p.country_code == a.country_code &&
             (a.level == "country" ||
              ((a.level == "region" || (a.level == "historic" && a.admin1_code)) && p.admin1_code == a.admin1_code));
    });
  };
  while (left >= 2) {
    if (!area.empty()) {
      auto whole = lookups.named(normalize(written(0, left)));
      if (!whole) return fail(whole.error());
      if (std::any_of(whole->begin(), whole->end(), [&](const GazetteerLookups::Named& n) { return inside(n.place); }))
        break;
    }
    bool found = false;
    for (size_t k = std::min<size_t>(3, left - 1); k >= 1 && !found; --k) {
      const std::string tail = normalize(written(left - k, left));
      const auto tail_words = words_of(tail);
      if (tail.empty() || joining_word(tail) || digits_only(tail) || joining_word(normalize(words[left - k - 1])) ||
          std::all_of(tail_words.begin(), tail_words.end(), [](const std::string& w) { return building_word(w); }))
        continue;
      auto named = lookups.named(tail);
      if (!named) return fail(named.error());
      std::vector<ResolvedPlace> divisions;
      bool country = false;
      for (const auto& n : *named) {
        if (n.namesake) continue;
        const auto& level = n.place.level;
        // A land of older maps within the country read before it ("Lydenburg Tvl South Africa").
        if (level != "country" && level != "region" && level != "county" && (level != "historic" || area.empty()))
          continue;
        if (!area.empty() && !inside(n.place)) continue;
        if (level == "country") country = true;
        divisions.push_back(n.place);
      }
      if (divisions.empty() || (area.empty() && !country && divisions.size() != 1)) continue;
      if (country) std::erase_if(divisions, [](const ResolvedPlace& p) { return p.level != "country"; });
      read_land |= !area.empty() && std::any_of(divisions.begin(), divisions.end(),
                                                [](const ResolvedPlace& p) { return p.level == "historic"; });
      if (code_like(tail) && tail.find(' ') == std::string::npos)
        for (const auto& d : divisions) codes.push_back(d.id);
      // A county is written under its own name ("Franklin County"), so that the reading takes the
      // county the words stood for rather than a town of that name in it.
      if (divisions.size() == 1 && divisions.front().level == "county")
        pieces.push_back(divisions.front().name);
      else
        pieces.emplace_back(written(left - k, left));
      area = std::move(divisions);
      left -= k;
      found = true;
    }
    if (!found) break;
  }
  if (pieces.size() < 2) return none;
  std::string again(head);
  again += ' ';
  again += written(0, left);
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    again += ", ";
    again += *it;
  }
  auto split = match_pieces(lookups, piece_forms(again));
  if (!split) return split;
  // A code stands for its land only behind a place the rest names in it ("Provo UT USA"), or a land
  // of older maps read before it ("Demerara British Guiana GUY").
  if (!read_land && std::all_of(split->places.begin(), split->places.end(), [&](const ResolvedPlace& p) {
        return std::find(codes.begin(), codes.end(), p.id) != codes.end();
      }))
    return none;
  split->exact = false;
  return split;
}

// The text's pieces between its commas, as written.
std::vector<std::string_view> comma_parts(std::string_view written) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t comma = written.find(',', from);
    parts.push_back(written.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) return parts;
    from = comma + 1;
  }
}

// The pieces joined again by commas, the piece `at` written as `instead`.
std::string with_part(const std::vector<std::string_view>& parts, size_t at, std::string_view instead) {
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += ',';
    out += k == at ? instead : parts[k];
  }
  return out;
}

// "Abarán o Molina de Segura", "Kent or Sussex": one of two places, as records write a place the
// writer was unsure of. The smallest division both lie in, where they lie in one country; none
// where the text has no such piece or either reading settles no single place.
Result<std::optional<ResolvedPlace>> either_place(GazetteerLookups& lookups, std::string_view written) {
  static constexpr std::string_view kOr[] = {" or ",  " o ",    " oder ", " ou ",   " eller ",
                                             " lub ", " albo ", " nebo ", " vagy ", " ili "};
  const std::vector<std::string_view> parts = comma_parts(written);
  for (size_t j = 0; j < parts.size(); ++j) {
    const std::string lower = " " + normalize(parts[j]) + " ";
    for (std::string_view word : kOr) {
      const size_t at = lower.find(word);
      if (at == std::string::npos || at == 0 || at + word.size() >= lower.size() - 1) continue;
      // The two readings, each with the rest of the text.
      std::vector<ResolvedPlace> read;
      for (const std::string& one :
           {lower.substr(1, at - 1), lower.substr(at + word.size(), lower.size() - at - word.size() - 1)}) {
        auto answer = match_pieces(lookups, piece_forms(with_part(parts, j, one)));
        if (!answer) return fail(answer.error());
        if (answer->places.size() != 1) return std::optional<ResolvedPlace>();
        read.push_back(std::move(answer->places.front()));
      }
      const ResolvedPlace& a = read[0];
      const ResolvedPlace& b = read[1];
      if (a.id == b.id) return std::optional<ResolvedPlace>(a);
      if (a.country_code != b.country_code || a.level == "historic" || b.level == "historic")
        return std::optional<ResolvedPlace>();
      const bool same_region = a.admin1_code && b.admin1_code && *a.admin1_code == *b.admin1_code &&
                               a.level != "country" && b.level != "country";
      return lookups.place(same_region ? "admin1:" + a.country_code + "." + *a.admin1_code
                                       : "country:" + a.country_code);
    }
  }
  return std::optional<ResolvedPlace>();
}

// The text's answer; where it finds nothing and its last piece runs a place and its area together
// without a separator ("Longnor Staffordshire", "Libamba Makak Cameroun", "Mondovi, Wisconsin USA"),
// the text is read again with that piece's last word or two apart, where those name a country,
// region or county: the answer is then not exact, for the reading is ours.
Result<Answer> match_written(GazetteerLookups& lookups, std::string_view as_written) {
  const std::string readable = readable_text(as_written);
  const std::string_view text = readable;
  const auto forms = piece_forms(text);
  const std::string_view last_written =
      text.substr(text.rfind(',') == std::string_view::npos ? 0 : text.rfind(',') + 1);
  const bool in_capitals = std::any_of(last_written.begin(), last_written.end(),
                                       [](char c) { return std::isupper(static_cast<unsigned char>(c)); }) &&
                           std::none_of(last_written.begin(), last_written.end(),
                                        [](char c) { return std::islower(static_cast<unsigned char>(c)); });
  auto answer = match_pieces(lookups, forms, !in_capitals);
  if (!answer) return answer;
  if (answer->places.empty()) {
    auto either = either_place(lookups, text);
    if (!either) return fail(either.error());
    if (*either) {
      answer->places.push_back(std::move(**either));
      answer->exact = false;
      return answer;
    }
  }
  // ", Rouen, 76540, Seine-Maritime, Normandie, ANGLETERRE": a last piece that contradicts a town and
  // two divisions before it that agree with one another is the text's slip, not they; the answer
  // had been the last piece's land alone. So is a last piece that names a small town elsewhere
  // ("Boston, Suffolk, Massachusetts, English Colony" is no town of English, Indiana).
  // (Only a town that the last piece itself names.)
  bool slip_answer = false;
  if (answer->places.size() == 1 && forms.size() >= 4) {
    const ResolvedPlace& p = answer->places.front();
    slip_answer = p.level == "region" || p.level == "country" ||
                  (!answer->exact && answer->from_last && (p.level == "locality" || p.level == "county"));
  }
  if (slip_answer) {
    const std::vector<std::string> kept(forms.begin(), forms.end() - 1);
    const auto naming = std::count_if(kept.begin(), kept.end(), [](const std::string& f) {
      const std::string first = f.substr(0, f.find('|'));
      return !first.empty() && first[0] != '~' && !first.starts_with(kBracketMark) && !digits_only(first);
    });
    if (naming >= 3) {
      auto reduced = match_pieces(lookups, kept);
      if (!reduced) return reduced;
      const ResolvedPlace& had = answer->places.front();
      if (reduced->exact && reduced->places.size() == 1 && reduced->places.front().level == "locality" &&
          (had.level == "region" || had.level == "country" ||
           !(had.country_code == reduced->places.front().country_code &&
             had.admin1_code == reduced->places.front().admin1_code))) {
        reduced->exact = false;
        return reduced;
      }
      // A town abroad read from the last piece is no answer beside a town or division of another
      // country that the pieces before it settle ("…, Ile-de-France, FRANCE, Concession centenaire -
      // tombe 29/10/23" is no village of Liberia).
      if (had.level != "region" && had.level != "country" && reduced->places.size() == 1 &&
          reduced->places.front().country_code != had.country_code) {
        reduced->exact = false;
        return reduced;
      }
    }
  }
  // "Saint Maurice,62041,Pas-de-Calais,Nord-Pas-de-Calais,FRANCE,Arras": a program that writes the
  // town after the country. A last piece after a country that names one town inside the division
  // answered is the place.
  if (answer->places.size() == 1 && forms.size() >= 3 &&
      (answer->places.front().level == "county" || answer->places.front().level == "region")) {
    const std::string after = first_form(forms.back()), country = first_form(forms[forms.size() - 2]);
    auto countries = lookups.named(country);
    if (!countries) return fail(countries.error());
    const ResolvedPlace area = answer->places.front();
    const bool after_country =
        !after.empty() && after[0] != '~' && std::any_of(countries->begin(), countries->end(), [&](const auto& n) {
          return !n.namesake && n.place.level == "country" && n.place.country_code == area.country_code;
        });
    if (after_country) {
      auto towns = lookups.named(after);
      if (!towns) return fail(towns.error());
      std::vector<ResolvedPlace> inside;
      for (const auto& n : *towns) {
        if (n.namesake || n.place.level != "locality" || !same_admin1(n.place, area)) continue;
        if (area.level == "county") {
          auto parent = lookups.parent_id(n.place.id);
          if (!parent) return fail(parent.error());
          if (*parent != area.id) continue;
        }
        inside.push_back(n.place);
      }
      if (inside.size() == 1) {
        answer->places = std::move(inside);
        answer->exact = false;
        return answer;
      }
    }
  }
  // The last piece as written, after any empty fields a program left at the end.
  const size_t end = text.find_last_not_of(",; \t");
  if (end == std::string_view::npos) return answer;
  const std::string_view written = text.substr(0, end + 1);
  const size_t cut = written.find_last_of(",;");
  const std::string_view head = cut == std::string_view::npos ? std::string_view() : written.substr(0, cut + 1);
  const std::string_view last = cut == std::string_view::npos ? written : written.substr(cut + 1);
  // "Ballarat Vic, AUS", "Ashfield N.S.W., AUS": the first piece runs a town and its region together,
  // and the answer is only the country or region the rest names. The piece is read again with its
  // last word apart; a town inside the answer that this reading finds is the place meant.
  if (answer->places.size() == 1 && cut != std::string_view::npos &&
      (answer->places.front().level == "country" || answer->places.front().level == "region")) {
    const ResolvedPlace area = answer->places.front();
    const size_t first_end = written.find_first_of(",;");
    const std::string_view first = written.substr(0, first_end);
    const std::string_view rest = written.substr(first_end);
    size_t space = first.find_last_not_of(" \t") == std::string_view::npos
                       ? std::string_view::npos
                       : first.substr(0, first.find_last_not_of(" \t") + 1).find_last_of(' ');
    // Only a first piece that names nothing as it stands ("Washington D.C." is the district), split
    // after a word that ends a name rather than one that joins it ("Santa Luzia de Carangola").
    static constexpr std::string_view kJoining[] = {"de",  "di",  "da",   "do", "dos", "das", "del", "della", "van",
                                                    "von", "of",  "upon", "on", "am",  "an",  "bei", "le",    "la",
                                                    "les", "sur", "sous", "en", "y",   "e",   "and", "und",   "et"};
    const auto head_words =
        space == std::string_view::npos ? std::vector<std::string>{} : words_of(normalize(first.substr(0, space)));
    if (head_words.empty() ||
        std::find(std::begin(kJoining), std::end(kJoining), head_words.back()) != std::end(kJoining))
      space = std::string_view::npos;
    if (space != std::string_view::npos) {
      auto whole = lookups.named(normalize(first));
      if (!whole) return fail(whole.error());
      if (!whole->empty()) space = std::string_view::npos;
    }
    if (space != std::string_view::npos) {
      const std::string tail = normalize(first.substr(space + 1));
      auto named = lookups.named(tail);
      if (!named) return fail(named.error());
      const bool division = std::any_of(named->begin(), named->end(), [&](const GazetteerLookups::Named& n) {
        return !n.namesake && (n.place.level == "region" || n.place.level == "county") &&
               n.place.country_code == area.country_code &&
               (area.level == "country" || n.place.admin1_code == area.admin1_code);
      });
      if (division) {
        std::string again(first.substr(0, space));
        again += ", ";
        again += first.substr(space + 1);
        again += rest;
        auto split = match_pieces(lookups, piece_forms(again));
        if (!split) return split;
        if (split->places.size() == 1 && split->places.front().level == "locality" &&
            split->places.front().country_code == area.country_code &&
            (area.level == "country" || split->places.front().admin1_code == area.admin1_code)) {
          split->exact = false;
          return split;
        }
      }
    }
  }
  const std::vector<std::string_view> raw_words = words_as_written(last);
  // "Saulxure sur moselotte, Vosges Lorraine, France": a piece between others that runs a county and
  // its region together, where the answer is only the country or region, is read again with its
  // last word apart; so is a first piece that runs a town and its county together ("Ronne Bornholm,
  // Denmark"), where the town is then read.
  if (answer->places.size() == 1 &&
      (answer->places.front().level == "country" || answer->places.front().level == "region")) {
    const std::vector<std::string_view> parts = comma_parts(written);
    for (size_t j = 0; j + 1 < parts.size(); ++j) {
      const std::string whole = normalize(parts[j]);
      const size_t space = parts[j].find_last_of(' ', parts[j].find_last_not_of(' '));
      // Not "Near Oslo", which says where the place lies, nor a code ("Essex Co.").
      if (whole.find(' ') == std::string::npos || space == std::string_view::npos || whole.starts_with("near ") ||
          whole.starts_with("nr ") || normalize(parts[j].substr(space + 1)).size() < 4)
        continue;
      auto named = lookups.named(whole);
      if (!named) return fail(named.error());
      if (!named->empty()) continue;
      auto tail = lookups.named(normalize(parts[j].substr(space + 1)));
      if (!tail) return fail(tail.error());
      const ResolvedPlace& area = answer->places.front();
      const bool division = std::any_of(tail->begin(), tail->end(), [&](const GazetteerLookups::Named& n) {
        return !n.namesake && (n.place.level == "region" || (j == 0 && n.place.level == "county")) &&
               n.place.country_code == area.country_code;
      });
      if (!division) continue;
      const std::string apart = std::string(parts[j].substr(0, space)) + ',' + std::string(parts[j].substr(space + 1));
      auto split = match_pieces(lookups, piece_forms(with_part(parts, j, apart)));
      if (!split) return split;
      // A first piece's town is the words before the county ("Camp Shelby, Mississippi" is no town
      // Shelby).
      bool town_read = j > 0;
      if (!town_read && split->places.size() == 1 && split->places.front().level == "locality") {
        auto town = lookups.named(normalize(parts[j].substr(0, space)));
        if (!town) return fail(town.error());
        town_read = std::any_of(town->begin(), town->end(), [&](const GazetteerLookups::Named& n) {
          return n.place.id == split->places.front().id;
        });
      }
      if (split->places.size() == 1 && split->places.front().level != "country" && town_read &&
          split->places.front().country_code == area.country_code) {
        split->exact = false;
        return split;
      }
    }
  }
  // "Hamilton, Hamilton, Texas USA": a last piece that runs a state and its country together, which
  // the answer left unread, is read again with its last word apart.
  if (!answer->places.empty() && !(answer->exact && answer->places.size() == 1) && cut != std::string_view::npos &&
      raw_words.size() == 2) {
    auto whole = lookups.named(normalize(last));
    if (!whole) return fail(whole.error());
    auto tail = lookups.named(normalize(raw_words.back()));
    if (!tail) return fail(tail.error());
    const bool country = std::any_of(tail->begin(), tail->end(), [](const GazetteerLookups::Named& n) {
      return !n.namesake && n.place.level == "country";
    });
    if (whole->empty() && country) {
      std::string again(head);
      again += raw_words.front();
      again += ", ";
      again += raw_words.back();
      auto split = match_pieces(lookups, piece_forms(again));
      if (!split) return split;
      if (!split->places.empty() && std::none_of(split->places.begin(), split->places.end(),
                                                 [](const auto& p) { return p.level == "country"; })) {
        split->exact = false;
        return split;
      }
    }
  }
  // "Teplitz/Bessarabien", "Undingen/Württemberg": a country, region or land of older maps after a
  // slash says where the name before it lies. An answer outside it, or none, is read again with that
  // land as a piece of its own.
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) {
    const std::string_view before = last.substr(0, slash), after = last.substr(slash + 1);
    const std::string land = normalize(after);
    if (!normalize(before).empty() && land.size() >= 4 && !digits_only(land)) {
      auto named = lookups.named(land);
      if (!named) return fail(named.error());
      std::vector<const ResolvedPlace*> lands;
      for (const auto& n : *named) {
        const auto& level = n.place.level;
        if (!n.namesake && (level == "country" || level == "historic" || level == "region")) lands.push_back(&n.place);
      }
      const bool inside = std::any_of(answer->places.begin(), answer->places.end(), [&](const ResolvedPlace& p) {
        return std::any_of(lands.begin(), lands.end(), [&](const ResolvedPlace* l) {
          return l->country_code == p.country_code &&
                 (l->level == "country" || !l->admin1_code || p.admin1_code == l->admin1_code);
        });
      });
      if (!lands.empty() && !inside) {
        std::string again(head);
        again += before;
        again += ", ";
        again += after;
        auto split = match_pieces(lookups, piece_forms(again));
        if (!split) return split;
        if (!split->places.empty() || !answer->places.empty()) {
          split->exact = false;
          return split;
        }
      }
    }
  }
  if (!answer->places.empty()) return answer;
  auto peeled = peel_divisions(lookups, head, raw_words);
  if (!peeled) return peeled;
  if (!peeled->places.empty()) return peeled;
  // A name the gazetteer knows as it stands is not read apart: "New England" is no England.
  if (!raw_words.empty()) {
    auto whole = lookups.named(normalize(last));
    if (!whole) return fail(whole.error());
    if (std::any_of(whole->begin(), whole->end(), [](const GazetteerLookups::Named& n) { return !n.namesake; }))
      return answer;
  }
  // The division alone, read from the last word, waits for a reading of the last two that finds a
  // place in theirs ("Clovis New Mexico" is in the state, not the country).
  std::optional<Answer> division_alone;
  const bool church = dedicated_church(normalize(last));
  for (size_t k = 1; k < raw_words.size() && k <= 2 && !church; ++k) {
    const std::string_view rest_written = words_between(raw_words, 0, raw_words.size() - k);
    const std::string_view tail_written = words_between(raw_words, raw_words.size() - k, raw_words.size());
    const std::string rest = normalize(rest_written), tail = normalize(tail_written);
    if (rest.empty() || tail.empty()) continue;
    const auto tail_words = words_of(tail);
    if (joining_word(tail) || digits_only(tail) || joining_word(rest) ||
        std::all_of(tail_words.begin(), tail_words.end(), [](const std::string& w) { return building_word(w); }))
      continue;
    // "11 Brides Alley", "8 Lower Longford Street": a house's number and its street, whose word is
    // no division ("Alley" is a county of Jamaica).
    const auto rest_words = words_of(rest);
    if (!rest_words.empty() && digits_only(rest_words.front()) && tail_words.size() == 1 && street_word(tail)) continue;
    // A word of the name's own after it ("Manus Island", "St Georges East"), not a division of that
    // name ("Ísland", Cameroon's East Region).
    static constexpr std::string_view kNameWords[] = {"island", "isle",  "islands", "north", "south", "east",
                                                      "west",   "upper", "lower",   "city",  "town",  "central"};
    if (tail_words.size() == 1 && std::find(std::begin(kNameWords), std::end(kNameWords), tail) != std::end(kNameWords))
      continue;
    // "Taunton St. Mary": a saint's name is the parish's, not a division of the saint's name.
    static constexpr std::string_view kSaintWords[] = {"st", "saint", "ste", "sainte", "sankt", "san", "santa", "sv"};
    if (!rest_words.empty() &&
        std::find(std::begin(kSaintWords), std::end(kSaintWords), rest_words.back()) != std::end(kSaintWords))
      continue;
    // "Balaclava South Australia": a word of a division's own name before the last word reads with it
    // ("South Australia"), not as a quarter of the town before it.
    if (k == 1 && rest_words.size() >= 2 &&
        std::find(std::begin(kNameWords), std::end(kNameWords), rest_words.back()) != std::end(kNameWords)) {
      auto longer = lookups.named(normalize(words_between(raw_words, raw_words.size() - 2, raw_words.size())));
      if (!longer) return fail(longer.error());
      if (std::any_of(longer->begin(), longer->end(), [](const GazetteerLookups::Named& n) {
            return !n.namesake &&
                   (n.place.level == "country" || n.place.level == "region" || n.place.level == "county");
          }))
        continue;
    }
    // "France or Virginia", "not Italy": a choice or a denial, no place.
    if (std::any_of(rest_words.begin(), rest_words.end(), [](const std::string& w) {
          return w == "or" || w == "not" || w == "oder" || w == "nicht" || w == "ou" || w == "eller" || w == "of";
        }))
      continue;
    // The last words must name one division for certain: a country, or the one region or county of
    // that name ("Lasalle" names counties in three states, and "Ville Lasalle" none of them).
    auto named = lookups.named(tail);
    if (!named) return fail(named.error());
    // (A land of older maps counts once, however many countries' rows it has: "Gleiwitz
    // Oberschlesien".)
    size_t divisions = 0;
    bool country = false;
    std::set<std::string> lands;
    for (const auto& n : *named) {
      if (n.namesake) continue;
      if (n.place.level == "country") country = true;
      if (n.place.level == "country" || n.place.level == "region" || n.place.level == "county") ++divisions;
      if (n.place.level == "historic") lands.insert(n.place.name);
    }
    divisions += lands.size();
    if (!country && divisions == 0) continue;
    // Where several divisions bear the name ("NH" is New Hampshire and Noord-Holland), only a town
    // that the words before it name inside one of them settles it ("Exeter NH").
    const bool several = !country && divisions > 1;
    std::string again(head);
    again += ' ';
    again += rest_written;
    again += ", ";
    again += tail_written;
    auto split = match_pieces(lookups, piece_forms(again));
    if (!split) return split;
    if (split->places.empty()) continue;
    if (several && !(split->places.size() == 1 && split->places.front().level == "locality" &&
                     std::any_of(named->begin(), named->end(), [&](const auto& n) {
                       return !n.namesake && (n.place.level == "region" || n.place.level == "county") &&
                              n.place.country_code == split->places.front().country_code &&
                              same_admin1(n.place, split->places.front());
                     })))
      continue;
    // The reading stands only where its answer lies in a land of the division its last words name:
    // "sv Petra" is no place of El Salvador because "Petra" names a district of Jordan. (A region that
    // gave the words up to a country holds its own towns: "Thun BE" is the canton of Bern's.)
    if (std::none_of(split->places.begin(), split->places.end(), [&](const ResolvedPlace& p) {
          return std::any_of(named->begin(), named->end(), [&](const auto& n) {
            return n.place.country_code == p.country_code &&
                   (!n.namesake || (n.place.level == "region" && same_admin1(n.place, p)));
          });
        }))
      continue;
    // A code ("USA", "AB", "Nor") stands for its land only behind a place the rest names in it: on
    // its own, "Lindelse Nor" is no more Norway than "Söderby-Karl (AB)" is Alberta.
    const bool code = tail.size() <= 3 && tail.find(' ') == std::string::npos;
    const bool tail_only = std::all_of(split->places.begin(), split->places.end(), [&](const ResolvedPlace& p) {
      return std::any_of(named->begin(), named->end(), [&](const auto& n) { return n.place.id == p.id; });
    });
    if (code && tail_only) continue;
    const bool division_only = tail_only && std::none_of(split->places.begin(), split->places.end(),
                                                         [](const ResolvedPlace& p) { return p.level == "locality"; });
    // Nor is the division alone the answer where the words before it name a region or a city known
    // on its own elsewhere, and nothing in its country: "Dublin South" is no place of Cameroon's
    // South Region, "Manus Island" none of Iceland.
    if (division_only && !code_like(rest)) {
      auto before = lookups.named(rest);
      if (!before) return fail(before.error());
      bool elsewhere = false, there = false;
      for (const auto& n : *before) {
        if (n.namesake) continue;
        if (std::any_of(split->places.begin(), split->places.end(),
                        [&](const ResolvedPlace& p) { return p.country_code == n.place.country_code; })) {
          there = true;
          continue;
        }
        if (n.place.level == "region") {
          elsewhere = true;
        } else if (n.place.level == "locality") {
          auto extra = lookups.extra(n.place.id);
          if (!extra) return fail(extra.error());
          elsewhere |= extra->population >= 100'000;
        }
      }
      if (elsewhere && !there) continue;
    }
    split->exact = false;
    if (division_only && k == 1 && raw_words.size() > 2) {
      division_alone = std::move(*split);
      continue;
    }
    return split;
  }
  if (division_alone) return std::move(*division_alone);
  // "Россия Липецк", "Россия г. Саров": a country written first, its place after it without a
  // separator.
  if (head.empty() && raw_words.size() >= 2) {
    for (size_t k = 1; k <= 2 && k < raw_words.size(); ++k) {
      const std::string_view country_written = words_between(raw_words, 0, k);
      const std::string country_name = normalize(country_written);
      // A code ("AM", "La", "Per") is more often a word of the text than its country.
      if (country_name.size() < 4) continue;
      auto named = lookups.named(country_name);
      if (!named) return fail(named.error());
      // Only a name that means the country and nothing else ("Norfolk" is Norfolk Island's and a
      // county's).
      if (std::none_of(named->begin(), named->end(),
                       [](const GazetteerLookups::Named& n) { return !n.namesake && n.place.level == "country"; }) ||
          std::any_of(named->begin(), named->end(),
                      [](const GazetteerLookups::Named& n) { return !n.namesake && n.place.level != "country"; }))
        continue;
      std::string again(country_written);
      again += ", ";
      again += words_between(raw_words, k, raw_words.size());
      auto split = match_pieces(lookups, piece_forms(again));
      if (!split) return split;
      if (split->places.empty()) continue;
      split->exact = false;
      return split;
    }
  }
  return answer;
}

// "Hönjarum Osby - Skåne", "Coppull Moor, Lancashire", "Glasgow Govan, Lanarkshire": a farm or hamlet
// the gazetteer lacks written before its parish without a comma, or a town with a word of the
// writer's after it. Where the answer is only the area the rest of the text names and the first
// piece names nothing as it stands, the piece's last word is read as the piece, or its first where
// the words after it only say what part of the town is meant; the reading stands where the text so
// read settles one town inside that area and leaves nothing else unread, and is not exact.
Result<Answer> with_town_of_first_piece(GazetteerLookups& lookups, std::string_view text, Answer answer) {
  if (answer.places.size() != 1) return answer;
  const ResolvedPlace area = answer.places.front();
  if (area.level != "country" && area.level != "region" && area.level != "county") return answer;
  const size_t from = text.find_first_not_of(" \t,;");
  if (from == std::string_view::npos) return answer;
  size_t end = text.find_first_of(",;", from);
  for (std::string_view mark : {" - ", " / "}) end = std::min(end, text.find(mark, from));
  if (end == std::string_view::npos) return answer;
  const std::string_view first = text.substr(from, end - from), rest = text.substr(end);
  // The area must be the rest's: "Leigh Staffordshire" names its county in the piece itself.
  if (first.find_first_of("()[]") != std::string_view::npos || std::none_of(rest.begin(), rest.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80);
      }))
    return answer;
  const std::vector<std::string_view> written = words_as_written(first);
  if (written.size() < 2 || written.size() > 3) return answer;
  std::vector<std::string> words;
  for (std::string_view w : written) words.push_back(normalize(w));
  const auto among = [](const std::string& word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), without_accents(word)) != list.end();
  };
  // "South Dalton", "Stora Kumblan", "Port Glasgow": a word that tells a place from its namesake
  // makes a name of its own. "Chester or Gloucester": a choice, no place.
  static constexpr std::string_view kOwnNameWords[] = {
      "north", "south",  "east",  "west",  "upper", "lower", "great", "little", "nether", "over",  "high",   "long",
      "old",   "new",    "much",  "stora", "lilla", "store", "lille", "vester", "øster",  "nørre", "sønder", "norra",
      "södra", "västra", "östra", "groß",  "gross", "klein", "ober",  "unter",  "nieder", "alt",   "neu",    "bad",
      "st",    "saint",  "san",   "santa", "sankt", "mount", "mt",    "port",   "lake",   "glen",  "bay",    "cape",
      "wola",  "camp",   "fort",  "nowa",  "nowy",  "stara", "stary", "kolonia"};
  static constexpr std::string_view kChoiceWords[] = {"or",  "and",  "&",     "og",   "och",  "und",  "oder",
                                                      "ou",  "o",    "eller", "y",    "e",    "et",   "not",
                                                      "nor", "with", "to",    "from", "till", "nach", "via"};
  // "Corona del Mar", "Santiago do Boqueirão": a name of several words, not a town and a word after it.
  static constexpr std::string_view kNameJoins[] = {"de",  "del",  "della", "di",  "da", "do",  "dos",  "das",  "du",
                                                    "des", "la",   "le",    "les", "el", "van", "von",  "der",  "den",
                                                    "af",  "zu",   "am",    "an",  "im", "in",  "on",   "upon", "by",
                                                    "sur", "sous", "en",    "of",  "i",  "på",  "under"};
  // Words of the land rather than names ("Brompton Grove", "Buck Hill"), and the words that name a
  // part of a town or what it holds ("Glasgow Govan" aside, "Perth Burgh", "Racine Ward 15").
  // clang-format off
  static constexpr std::string_view kCommonWords[] = {
      "hill", "hills", "green", "grove", "end", "field", "fields", "park", "wood", "woods", "house", "farm",
      "hall", "lodge", "mill", "mills", "bridge", "cross", "gate", "heath", "moor", "common", "court", "place",
      "row", "street", "road", "lane", "square", "village", "town", "city", "ward", "burgh", "borough", "region",
      "parish", "district", "plains", "vale", "spa", "frith", "grange", "depot", "station", "junction", "corner",
      "corners", "valley", "springs", "creek", "river", "island", "beach", "point", "ford", "dale", "head",
      "haven", "manor", "barony", "center", "centre", "landsforsamling", "stadsforsamling", "domkirke",
      "domkyrkoforsamling", "amiralitetsforsamling", "forsamling",
      // The parishes of Swedish towns by their churches' saints ("Helsingborg Maria", "Norrköping S:t Olai").
      "maria", "katarina", "klara", "olai", "petri", "nikolai", "jakob", "johannes", "trefaldighet"};
  // clang-format on
  if (among(words.front(), kOwnNameWords)) return answer;
  for (const std::string& w : words) {
    if (w.empty() || among(w, kChoiceWords)) return answer;
  }
  auto whole = lookups.named(normalize(first));
  if (!whole) return fail(whole.error());
  if (!whole->empty()) return answer;
  const bool joined = std::any_of(words.begin(), words.end(),
                                  [&](const std::string& w) { return joining_word(w) || among(w, kNameJoins); });
  const bool part_of_town = std::all_of(words.begin() + 1, words.end(), [&](const std::string& w) {
    return w.size() <= 3 || digits_only(w) || building_word(w) || among(w, kCommonWords);
  });
  for (const bool last_word : {true, false}) {
    const std::string& word = last_word ? words.back() : words.front();
    if (word.size() < 4 || joining_word(word) || building_word(word) || digits_only(word)) continue;
    if (last_word ? among(word, kCommonWords) : (joined || !part_of_town)) continue;
    std::string again(last_word ? written.back() : written.front());
    again += rest;
    auto read = match_written(lookups, again);
    if (!read) return read;
    if (read->places.size() != 1 || !read->exact) continue;
    const ResolvedPlace& town = read->places.front();
    if (town.level != "locality" || town.country_code != area.country_code) continue;
    if (area.level != "country" && area.admin1_code && town.admin1_code != area.admin1_code) continue;
    // Inside a county of the present map, not beside it ("Stapleford Park, Leicestershire" is no
    // Stapleford of Nottinghamshire); a town read from its first word alone beside a country
    // or a region only where it is a town of some size ("Brompton Grove, England" is no Brompton of
    // Yorkshire).
    constexpr int64_t kTownOfSize = 10'000;
    const bool wide = area.level != "county";
    if ((area.level == "county" && !area.id.starts_with("hist:")) || (!last_word && wide)) {
      auto extra = lookups.extra(town.id);
      if (!extra) return fail(extra.error());
      if (area.level == "county" && extra->parent_id != area.id) continue;
      if (wide && extra->population < kTownOfSize) continue;
    }
    read->exact = false;
    return read;
  }
  return answer;
}

// Swedish records write a parish with the letter of its county in brackets ("Kroppa (S)", "Boda,
// Singö (AB)", "(H) Kalmar, Gärdesrum").
struct CountyLetter {
  std::string letter;
  std::string with_county;  // the text with the county written out in the letter's stead
  std::string without;      // the text without the letter
  bool last_piece = false;  // written as the text's last piece ("Habo, F"), which a reading without it leaves unread
};

// The text's county letter, or nothing where it has none.
std::optional<CountyLetter> county_letter(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {{"AB", "Stockholms län"},
                                                                               {"AC", "Västerbottens län"},
                                                                               {"BD", "Norrbottens län"},
                                                                               {"A", "Stockholms län"},
                                                                               {"B", "Stockholms län"},
                                                                               {"C", "Uppsala län"},
                                                                               {"D", "Södermanlands län"},
                                                                               {"E", "Östergötlands län"},
                                                                               {"F", "Jönköpings län"},
                                                                               {"G", "Kronobergs län"},
                                                                               {"H", "Kalmar län"},
                                                                               {"I", "Gotlands län"},
                                                                               {"K", "Blekinge län"},
                                                                               {"L", "Skåne län"},
                                                                               {"M", "Skåne län"},
                                                                               {"N", "Hallands län"},
                                                                               {"O", "Västra Götalands län"},
                                                                               {"P", "Västra Götalands län"},
                                                                               {"R", "Västra Götalands län"},
                                                                               {"S", "Värmlands län"},
                                                                               {"T", "Örebro län"},
                                                                               {"U", "Västmanlands län"},
                                                                               {"W", "Dalarnas län"},
                                                                               {"X", "Gävleborgs län"},
                                                                               {"Y", "Västernorrlands län"},
                                                                               {"Z", "Jämtlands län"}};
  const size_t open = text.find('(');
  // "Habo, F", "Jönköping, F-län": the letter as the text's last piece.
  if (open == std::string_view::npos) {
    const size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string last(text.substr(comma + 1));
    std::erase_if(last, [](char c) { return c == ' ' || c == '\t'; });
    for (std::string_view county_word : {"-län", "län", "-lan", "lan"}) {
      if (last.size() > county_word.size() && last.ends_with(county_word)) {
        last.resize(last.size() - county_word.size());
        break;
      }
    }
    const auto county =
        std::find_if(std::begin(kLetters), std::end(kLetters), [&](const auto& row) { return row.first == last; });
    const std::string before(text.substr(0, comma));
    if (county == std::end(kLetters) || normalize(before).empty()) return std::nullopt;
    return CountyLetter{last, before + ", " + std::string(county->second), before, true};
  }
  const size_t close = text.find(')', open);
  if (close == std::string_view::npos || text.find('(', open + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view letter = text.substr(open + 1, close - open - 1);
  const auto county =
      std::find_if(std::begin(kLetters), std::end(kLetters), [&](const auto& row) { return row.first == letter; });
  if (county == std::end(kLetters)) return std::nullopt;
  const std::string before(text.substr(0, open)), after(text.substr(close + 1)), name(county->second);
  CountyLetter out{std::string(letter), {}, before + after};
  const auto blank = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c == ' ' || c == ',' || c == '\t'; });
  };
  // Written first, the letter heads the text from the county inwards: the county goes last.
  const size_t comma = after.find(',');
  if (blank(before)) {
    out.with_county = after + ", " + name;
  } else if (comma == std::string::npos) {
    out.with_county = before + after + ", " + name;
  } else {
    out.with_county = before + after.substr(0, comma) + ", " + name + after.substr(comma);
  }
  return out;
}

// The text's answer (see `match_written`), with a Swedish county's letter read as that county where
// the rest of the text names a place in Sweden or nothing, and a letter that is also a country's code
// on cars ("Mannheim (D)") has a Swedish word or letter beside it; a place the rest settles in that
// county stays the answer.
Result<Answer> match_text(GazetteerLookups& lookups, std::string_view as_written) {
  // A text of two or three letters and nothing else is a code, which is no exact reading of any one
  // place ("NY", "Eng", "Ky."); the notes of a pedigree written so are no place ("s.p.", "Spm":
  // sine prole, sine prole mascula; "d.v.p.", "Vp": in his father's lifetime).
  {
    std::string letters;
    for (char c : as_written) {
      if (c != '.' && c != ' ' && c != '\t') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static constexpr std::string_view kPedigreeNotes[] = {"sp",  "spm", "sps", "dsp",  "dspm", "dsps", "osp",
                                                          "dvp", "vp",  "ob",  "obit", "unm",  "dvm"};
    if (std::find(std::begin(kPedigreeNotes), std::end(kPedigreeNotes), letters) != std::end(kPedigreeNotes))
      return Answer{};
    if (letters.size() >= 2 && letters.size() <= 3 && std::all_of(letters.begin(), letters.end(), [](char c) {
          return std::isalpha(static_cast<unsigned char>(c));
        })) {
      auto answer = match_written(lookups, as_written);
      if (answer) answer->exact = false;
      return answer;
    }
  }
  // A death or birth on an ocean ("Atlantic Ocean", "Mayflower, Atlantic Ocean") has no place on the
  // map, whatever county or ship shares a word of the text.
  const bool ocean =
      as_written.find("cean") != std::string_view::npos || as_written.find("CEAN") != std::string_view::npos;
  for (const std::string& piece : ocean ? place_pieces(as_written) : std::vector<std::string>{}) {
    auto words = words_of(piece);
    if (!words.empty() && words.front() == "the") words.erase(words.begin());
    static constexpr std::string_view kOceans[] = {"atlantic", "pacific", "indian", "arctic", "southern"};
    if (words.size() == 2 && words.back() == "ocean" &&
        std::find(std::begin(kOceans), std::end(kOceans), words.front()) != std::end(kOceans))
      return Answer{};
  }
  const auto swedish = county_letter(as_written);
  if (!swedish) {
    auto answer = match_written(lookups, as_written);
    if (!answer) return answer;
    return with_town_of_first_piece(lookups, as_written, std::move(*answer));
  }
  auto plain = match_written(lookups, swedish->without);
  if (!plain) return plain;
  plain = with_town_of_first_piece(lookups, swedish->without, std::move(*plain));
  if (!plain) return plain;
  if (swedish->last_piece) plain->exact = false;
  const bool in_sweden = std::any_of(plain->places.begin(), plain->places.end(),
                                     [](const ResolvedPlace& p) { return p.country_code == "SE"; });
  const bool abroad = !plain->places.empty() && !in_sweden;
  const std::string folded = normalize(as_written);
  // A letter that no country near Sweden writes on its cars, beside a name with the letters "ä" or
  // "ö", is a Swedish county's ("Grangärde (W)", "Hed(U)"); beside German, Austrian, Hungarian,
  // Luxembourg or Norwegian names those letters mean those countries ("Lörrach (D)", "Győr (H)").
  const bool foreign_car_letter =
      swedish->letter.size() == 1 && std::string_view("ABDHLN").find(swedish->letter) != std::string_view::npos;
  bool swedish_words =
      swedish->letter.size() == 2 || folded.find("å") != std::string::npos ||
      (!foreign_car_letter && (folded.find("ä") != std::string::npos || folded.find("ö") != std::string::npos));
  for (const auto& word : words_of(folded)) {
    static constexpr std::string_view kSwedish[] = {"församling", "socken",  "sn",     "lfs",   "landsförs", "ägor",
                                                    "län",        "sverige", "sweden", "suède", "schweden"};
    swedish_words |= std::find(std::begin(kSwedish), std::end(kSwedish), word) != std::end(kSwedish);
  }
  // Where the rest names nothing at all, the letter is tried as the county's all the same ("Tuna (H)",
  // "Stora Tuna (W)"), for the parish of that name inside it.
  const bool unread = plain->places.empty();
  if (abroad || (!in_sweden && !swedish_words && !unread)) return plain;
  auto read = match_written(lookups, swedish->with_county);
  if (!read) return read;
  read = with_town_of_first_piece(lookups, swedish->with_county, std::move(*read));
  if (!read) return read;
  if (read->places.empty() || std::any_of(read->places.begin(), read->places.end(),
                                          [](const ResolvedPlace& p) { return p.level == "historic"; }))
    return plain;
  if (!in_sweden && !swedish_words &&
      (read->places.size() != 1 || level_rank(read->places.front().level) <= level_rank("region")))
    return plain;
  // A town or parish the rest settles on its own stays itself, where it lies in that county.
  if (plain->places.size() == 1 && level_rank(plain->places.front().level) >= level_rank("region") &&
      read->places.size() == 1 && same_admin1(plain->places.front(), read->places.front()))
    return plain;
  read->exact = false;
  return read;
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

Result<std::vector<PlaceCandidate>> candidates(GazetteerLookups& lookups, std::string_view text, OpenChoice* open) {
  auto matches = match_text(lookups, text);
  if (!matches) return fail(matches.error());
  if (open) {
    *open = OpenChoice{};
    open->bare = matches->bare;
    open->name = matches->name;
    std::set<std::string> seen;
    for (auto& namesake : matches->open) {
      if (!seen.insert(namesake.place.id).second) continue;
      auto candidate = candidate_from_place(lookups, namesake.place, "offline", "medium", kSeveralMatches);
      if (!candidate) return fail(candidate.error());
      namesake.place.label = candidate->label;
      open->candidates.push_back(std::move(*candidate));
      open->places.push_back(std::move(namesake));
    }
  }
  // A land of older maps that covered several countries is one place to the user ("Yugoslavia"),
  // however many countries' rows it has.
  auto& places = matches->places;
  if (places.size() > 1 && std::all_of(places.begin(), places.end(), [&](const ResolvedPlace& p) {
        return p.level == "historic" && p.name == places.front().name && p.latitude == places.front().latitude &&
               p.longitude == places.front().longitude;
      })) {
    // Shown in the country that held most of it, whose row weighs most.
    std::vector<int64_t> weights;
    for (const auto& p : places) {
      auto extra = lookups.extra(p.id);
      if (!extra) return fail(extra.error());
      weights.push_back(extra->population);
    }
    const size_t heaviest = std::max_element(weights.begin(), weights.end()) - weights.begin();
    if (heaviest != 0) std::swap(places[0], places[heaviest]);
    places.resize(1);
    matches->exact = false;
  }
  const bool single = matches->places.size() == 1;
  const bool exact = single && matches->exact;
  std::vector<PlaceCandidate> out;
  out.reserve(matches->places.size());
  for (auto& place : matches->places) {
    auto candidate = candidate_from_place(lookups, std::move(place), "offline", exact ? "high" : "medium",
                                          exact    ? kExactMatch
                                          : single ? kPartialMatch
                                                   : kSeveralMatches);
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
    auto stmt =
        conn->prepare("SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE id=?1");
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
  if (piece_forms(text).empty()) return std::optional<ResolvedPlace>();
  auto matches = match_text(lookups, text);
  if (!matches) return fail(matches.error());
  if (matches->places.size() != 1) return std::optional<ResolvedPlace>();
  ResolvedPlace place = std::move(matches->places.front());
  auto label = lookups.hierarchy(place);
  if (!label) return fail(label.error());
  place.label = std::move(*label);
  return std::optional<ResolvedPlace>(std::move(place));
}

}  // namespace places
