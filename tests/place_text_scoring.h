#pragma once
// Scoring of the matcher against the hand-decided table of real place texts
// (tests/fixtures/place-texts/real_place_texts.tsv): each text's answer sorted into what a reviewer
// would call it.

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "places/gazetteer.h"
#include "places/matching.h"

namespace place_texts {

struct Row {
  std::string text, repository, file, half, expected, name, country, region, county;
};

// The table's rows; lines starting with '#' are notes.
inline std::vector<Row> read_table(const std::string& path) {
  std::vector<Row> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream cut(line);
    std::string cell;
    while (std::getline(cut, cell, '\t')) cells.push_back(cell);
    cells.resize(9);
    rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8]});
  }
  return rows;
}

enum class Outcome { kRight, kCoarse, kSeveral, kWrongPlace, kWrongCountry, kNothing, kNone, kSingleForNone };
inline constexpr std::array<const char*, 8> kOutcomeNames = {"right",
                                                             "coarse",
                                                             "several",
                                                             "wrong place, right country",
                                                             "wrong country",
                                                             "nothing",
                                                             "none expected, no single match",
                                                             "none expected, single match"};

struct Scored {
  Outcome outcome;
  std::string answer;  // what the matcher said, for the report
};

// Reads the name forms and parents of gazetteer places, to compare an answer with the table's words.
class Facts {
 public:
  explicit Facts(const db::Connection& conn) : conn_(conn) {}

  // Whether the place is known under `name`: one of its name forms, or its display name with a
  // qualifier after it ("Paris 08 Élysée" for "Paris").
  bool named(const std::string& id, const std::string& name) {
    const std::string wanted = places::normalize(name);
    if (wanted.empty()) return true;
    // The name index is ordered by form: read the forms that start with the wanted one.
    auto stmt =
        conn_.prepare("SELECT normalized FROM place_names WHERE normalized>=?1 AND normalized<?2 AND place_id=?3");
    if (!stmt) return false;
    stmt->bind(1, wanted);
    stmt->bind(2, wanted + '\xFF');
    stmt->bind(3, id);
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      std::string form = stmt->text(0);
      if (form == wanted || form.starts_with(wanted + " ")) return true;
    }
    auto own = conn_.prepare("SELECT name FROM places WHERE id=?1");
    if (!own) return false;
    own->bind(1, id);
    auto row = own->step();
    if (!row || !*row) return false;
    std::string display = places::normalize(own->text(0));
    return display == wanted || display.starts_with(wanted + " ");
  }

  std::string parent(const std::string& id) {
    auto stmt = conn_.prepare("SELECT parent_id FROM places WHERE id=?1");
    if (!stmt) return {};
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row || !*row || stmt->is_null(0)) return {};
    return stmt->text(0);
  }

  // The place and every place above it.
  std::vector<std::string> chain(const std::string& id) {
    std::vector<std::string> out{id};
    for (std::string up = parent(id); !up.empty() && out.size() < 8; up = parent(up)) out.push_back(up);
    return out;
  }

  bool within(const std::string& id, const std::string& name) {
    for (const auto& up : chain(id)) {
      if (named(up, name)) return true;
    }
    return false;
  }

 private:
  const db::Connection& conn_;
};

// The level of a gazetteer candidate, from the one of its level fields that is filled.
inline std::string level_of(const places::PlaceCandidate& candidate) {
  if (!candidate.locality.empty()) return "locality";
  if (!candidate.county.empty()) return "county";
  if (!candidate.region.empty()) return "region";
  return "country";
}

inline Scored score(Facts& facts, const Row& row, const std::vector<places::PlaceCandidate>& found) {
  std::vector<std::string> levels;
  for (const auto& candidate : found) levels.push_back(level_of(candidate));
  Scored out{Outcome::kNothing, {}};
  for (size_t i = 0; i < found.size() && i < 3; ++i) {
    if (i) out.answer += " | ";
    out.answer += found[i].label + " [" + levels[i] + "]";
  }
  if (found.size() > 3) out.answer += " | …";
  if (row.expected == "none") {
    out.outcome = found.size() == 1 ? Outcome::kSingleForNone : Outcome::kNone;
    return out;
  }
  if (found.empty()) return out;
  if (found.size() > 1) {
    out.outcome = Outcome::kSeveral;
    return out;
  }
  const auto& place = found.front();
  const std::string& level = levels.front();
  if (place.country_code != row.country) {
    out.outcome = Outcome::kWrongCountry;
    return out;
  }
  const bool region_ok = row.region.empty() || facts.within(place.id, row.region);
  if (row.expected == "place") {
    const bool county_ok = row.county.empty() || facts.within(place.id, row.county);
    if (level == "locality" || facts.named(place.id, row.name)) {
      out.outcome = facts.named(place.id, row.name) && region_ok && county_ok ? Outcome::kRight : Outcome::kWrongPlace;
    } else {
      out.outcome = region_ok || level == "country" ? Outcome::kCoarse : Outcome::kWrongPlace;
    }
    return out;
  }
  // An area, or a place the gazetteer lacks: that area, or a place in it.
  const bool area_ok = row.name.empty() || facts.within(place.id, row.name);
  out.outcome = region_ok && area_ok ? Outcome::kRight : Outcome::kWrongPlace;
  return out;
}

struct Tally {
  std::map<Outcome, int> counts;
  int placed = 0;  // texts with a place or an area for answer
  void add(const Row& row, Outcome outcome) {
    ++counts[outcome];
    if (row.expected != "none") ++placed;
  }
  double share(Outcome outcome) const {
    auto it = counts.find(outcome);
    return placed == 0 || it == counts.end() ? 0 : 100.0 * it->second / placed;
  }
  int count(Outcome outcome) const {
    auto it = counts.find(outcome);
    return it == counts.end() ? 0 : it->second;
  }
};

}  // namespace place_texts
