#pragma once
// Reading a place text as its tree reads it: where the text leaves the choice among namesakes open,
// the lands where the tree's other places lie settle it ("Windsor" of a family of Berkshire is the
// English town), and a bare name that lies only where none of them do is offered, never pinned.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "places/matching.h"

namespace places {

// Where a tree's place texts lie: the facts of each country, first-level division and county whose
// text settles one place by itself, or names an area in so many words ("Kiczki, Mazowieckie,
// Poland"; a bare name, which leaves its place open, does not). The evidence by which its bare and
// ambiguous names are read.
struct TreeLands {
  std::map<std::string, int64_t> countries;
  std::map<std::pair<std::string, std::string>, int64_t> regions;  // country, first-level division code
  int64_t total = 0;
  // The facts of every text that writes a place, settled or not: a tree whose settled places are a
  // handful among thousands of bare names says little of where it lies.
  int64_t facts = 0;
  // The countries where the tree's texts that write a name with more after it ("Svartå, Finland")
  // find their one answer, by the name's first form as `piece_forms` writes it: a bare "Svartå" of
  // the same tree means that place.
  std::map<std::string, std::set<std::string>> named;
  // The same texts' answers by country and first-level division ("Brzezie, Świętokrzyskie").
  std::map<std::string, std::set<std::pair<std::string, std::string>>> named_regions;
  // The facts of each county (by its gazetteer id) where the settled texts lie.
  std::map<std::string, int64_t> counties;
};

// The county of a place of that id, level and parent: itself, or the county the gazetteer files it
// in; empty where it lies in none.
std::string county_of(const std::string& id, const std::string& level, const std::string& parent);

// The answer a tree's lands give a text whose choice is open: the namesakes of the country (and
// county or division) where far the most of the tree's settled places lie, each "medium" with
// kTreeMatch (or kSeveralMatches). A land holding hardly any of them counts as none. A bare name that
// lies only where none of the tree's places do, or in its country but outside the divisions where
// they gather, and namesakes none of which lies there, are offered but not `pinned`: the map leaves
// them unplaced. None where the lands change nothing.
struct TreeReading {
  std::vector<PlaceCandidate> candidates;
  std::vector<size_t> chosen;  // of the open choice's places, as `candidates`
  bool pinned = true;
};
std::optional<TreeReading> weigh_in_tree(const std::vector<PlaceCandidate>& answered, const OpenChoice& open,
                                         const TreeLands& lands);

}  // namespace places
