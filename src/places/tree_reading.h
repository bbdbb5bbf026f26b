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

// Where a tree's place texts lie: the facts of each country and first-level division whose text
// settles one place by itself (a bare name, which leaves its place open, does not). The evidence by which its bare and
// ambiguous names are read.
struct TreeLands {
  std::map<std::string, int64_t> countries;
  std::map<std::pair<std::string, std::string>, int64_t> regions;  // country, first-level division code
  int64_t total = 0;
  // The countries where the tree's texts that write a name with more after it ("Svartå, Finland")
  // find their one answer, by the name's first form as `piece_forms` writes it: a bare "Svartå" of
  // the same tree means that place.
  std::map<std::string, std::set<std::string>> named;
};

// The answer a tree's lands give a text whose choice is open: the namesakes of the country (and
// division) where far the most of the tree's settled places lie, each "medium" with kTreeMatch (or
// kSeveralMatches). A bare name that lies only where none of the tree's places do is offered but not
// `pinned`: the map leaves it unplaced. None where the lands change nothing.
struct TreeReading {
  std::vector<PlaceCandidate> candidates;
  std::vector<size_t> chosen;  // of the open choice's places, as `candidates`
  bool pinned = true;
};
std::optional<TreeReading> weigh_in_tree(const std::vector<PlaceCandidate>& answered, const OpenChoice& open,
                                         const TreeLands& lands);

}  // namespace places
