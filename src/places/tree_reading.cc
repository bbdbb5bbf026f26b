#include "places/tree_reading.h"

#include <algorithm>
#include <set>

namespace places {

std::optional<TreeReading> weigh_in_tree(const std::vector<PlaceCandidate>& answered, const OpenChoice& open,
                                         const TreeLands& lands) {
  // Too few settled places say nothing of where a tree lies.
  constexpr int64_t kFewest = 5;
  // A city this large stands on its own name whatever the tree ("Paris" of a Texan family).
  constexpr int64_t kWorldCity = 1'000'000;
  // A bare name is pinned where none of the tree's places lie only when it is a large town.
  constexpr int64_t kKnownOnItsOwn = 100'000;
  if (open.places.empty() || lands.total < kFewest) return std::nullopt;
  auto weight = [](const auto& table, const auto& key) -> int64_t {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
  };
  auto country_weight = [&](size_t k) { return weight(lands.countries, open.places[k].place.country_code); };
  auto region_weight = [&](size_t k) {
    const ResolvedPlace& p = open.places[k].place;
    return p.admin1_code ? weight(lands.regions, std::make_pair(p.country_code, *p.admin1_code)) : int64_t{0};
  };
  auto as_chosen = [&](std::vector<size_t> chosen) {
    std::sort(chosen.begin(), chosen.end(),
              [&](size_t a, size_t b) { return open.places[a].place.id < open.places[b].place.id; });
    TreeReading out;
    for (size_t k : chosen) {
      PlaceCandidate c = open.candidates[k];
      c.confidence = "medium";
      c.rationale = chosen.size() == 1 ? kTreeMatch : kSeveralMatches;
      c.requires_confirmation = true;
      out.candidates.push_back(std::move(c));
    }
    out.chosen = std::move(chosen);
    return out;
  };
  // The text's own answer, offered but not pinned.
  auto offered_unpinned = [&]() -> std::optional<TreeReading> {
    for (size_t k = 0; k < open.places.size(); ++k) {
      if (open.places[k].place.id != answered.front().id) continue;
      auto out = as_chosen({k});
      out.candidates.front().rationale = kPartialMatch;
      out.pinned = false;
      return out;
    }
    return std::nullopt;
  };
  // A country's name names the country whatever towns abroad share it ("Jamaica", "Belgium").
  if (answered.size() == 1 && answered.front().locality.empty() && answered.front().county.empty() &&
      answered.front().region.empty())
    return std::nullopt;
  // A bare name that the same tree writes elsewhere with its land ("Svartå" beside "Svartå, Finland")
  // means the place those texts find, not a namesake in another land: the namesake there is chosen,
  // or, where the gazetteer knows none, the answer is offered but not pinned. A large town stands on
  // its own name.
  if (open.bare && answered.size() == 1 && !open.name.empty()) {
    auto it = lands.named.find(open.name);
    const bool large = std::any_of(open.places.begin(), open.places.end(), [&](const Namesake& n) {
      return n.place.id == answered.front().id && n.population >= kKnownOnItsOwn;
    });
    if (it != lands.named.end() && !it->second.contains(answered.front().country_code) && !large) {
      std::vector<size_t> there;
      for (size_t k = 0; k < open.places.size(); ++k) {
        if (it->second.contains(open.places[k].place.country_code)) there.push_back(k);
      }
      if (!there.empty()) return as_chosen(there);
      if (auto out = offered_unpinned()) return out;
    }
  }
  // A world city taken for its size gives way only to a namesake in a division where the tree's
  // places lie ("Perth" of a family of Perthshire, "Paris" of one of Lamar County, Texas).
  bool world_city = false;
  if (answered.size() == 1) {
    for (const auto& n : open.places) world_city |= n.place.id == answered.front().id && n.population >= kWorldCity;
  }
  // The country where far the most of the tree's settled places lie, among the namesakes'.
  int64_t top = 0, second = 0;
  std::string top_country;
  std::set<std::string> seen;
  for (size_t k = 0; k < open.places.size(); ++k) {
    const std::string& country = open.places[k].place.country_code;
    if (!seen.insert(country).second) continue;
    const int64_t w = country_weight(k);
    if (w > top) {
      second = top;
      top = w;
      top_country = country;
    } else {
      second = std::max(second, w);
    }
  }
  if (top == 0) {
    // A bare name of a town or county that lies only where none of the tree's places do may be
    // anywhere, even where the gazetteer knows one place of that name: it is offered, never pinned
    // ("Holyrood" of an English family is no Newfoundland district, "Antigua" of a Caribbean one no
    // village of the Canaries).
    const bool large = std::any_of(open.places.begin(), open.places.end(),
                                   [&](const Namesake& n) { return n.population >= kKnownOnItsOwn; });
    if (open.bare && answered.size() == 1 && (!answered.front().locality.empty() || !answered.front().county.empty()) &&
        !large) {
      if (auto out = offered_unpinned()) return out;
    }
    return std::nullopt;
  }
  // A text that settles its answer is read as it stands.
  if (answered.size() == 1 && answered.front().confidence == "high") return std::nullopt;
  // The tree must lean to one country clearly: a family of two lands does not settle a name in both.
  if (top < 2 * second) return std::nullopt;
  std::vector<size_t> chosen;
  for (size_t k = 0; k < open.places.size(); ++k) {
    if (open.places[k].place.country_code == top_country) chosen.push_back(k);
  }
  // Within that country, the division where far the most of them lie.
  if (chosen.size() > 1) {
    int64_t region_top = 0, region_second = 0;
    std::set<std::string> regions;
    for (size_t k : chosen) {
      const auto& code = open.places[k].place.admin1_code;
      if (!regions.insert(code.value_or("")).second) continue;
      const int64_t w = region_weight(k);
      if (w > region_top) {
        region_second = region_top;
        region_top = w;
      } else {
        region_second = std::max(region_second, w);
      }
    }
    if (region_top > 0 && region_top >= 2 * region_second) {
      std::erase_if(chosen, [&](size_t k) { return region_weight(k) < region_top; });
    }
  }
  if (world_city && std::none_of(chosen.begin(), chosen.end(), [&](size_t k) {
        return region_weight(k) > 0 || open.places[k].place.id == answered.front().id;
      })) {
    return std::nullopt;
  }
  // Several left in one country: the best known of them when it stands out, as for any namesakes.
  if (chosen.size() > 1) {
    size_t largest = chosen.front();
    int64_t runner_up = 0;
    for (size_t k : chosen) {
      if (open.places[k].population > open.places[largest].population) largest = k;
    }
    for (size_t k : chosen) {
      if (k != largest) runner_up = std::max(runner_up, open.places[k].population);
    }
    if (open.places[largest].population >= 5000 && open.places[largest].population >= 5 * runner_up) chosen = {largest};
  }
  // The text's own answer, where the tree bears it out, stays as it was.
  if (chosen.size() == answered.size()) {
    bool same = true;
    for (size_t k : chosen) {
      same &= std::any_of(answered.begin(), answered.end(),
                          [&](const PlaceCandidate& c) { return c.id == open.places[k].place.id; });
    }
    if (same) return std::nullopt;
  }
  return as_chosen(chosen);
}

}  // namespace places
