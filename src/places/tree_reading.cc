#include "places/tree_reading.h"

#include <algorithm>
#include <set>

namespace places {

std::string county_of(const std::string& id, const std::string& level, const std::string& parent) {
  if (level == "county") return id;
  if (parent.starts_with("admin2:")) return parent;
  return {};
}

std::optional<TreeReading> weigh_in_tree(const std::vector<PlaceCandidate>& answered, const OpenChoice& open,
                                         const TreeLands& lands) {
  // Too few settled places say nothing of where a tree lies.
  constexpr int64_t kFewest = 5;
  // A city this large stands on its own name whatever the tree ("Paris" of a Texan family).
  constexpr int64_t kWorldCity = 1'000'000;
  // A bare name is pinned where none of the tree's places lie only when it is a large town.
  constexpr int64_t kKnownOnItsOwn = 100'000;
  // A land or division holding fewer than one in twenty of the tree's places is none of the tree's:
  // one emigrant's "Cleveland, Ohio" does not make a Polish family's unread names American.
  constexpr int64_t kShare = 20;
  // Where within a country a family lived takes a few dozen of its settled places to tell.
  constexpr int64_t kGatheredFewest = 50;
  if (open.places.empty() || lands.total < kFewest || lands.total * kShare < lands.facts) return std::nullopt;
  auto weight = [](const auto& table, const auto& key) -> int64_t {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
  };
  auto country_weight = [&](size_t k) {
    const int64_t w = weight(lands.countries, open.places[k].place.country_code);
    return w * kShare >= lands.total ? w : 0;
  };
  auto region_weight = [&](size_t k) {
    const ResolvedPlace& p = open.places[k].place;
    return p.admin1_code ? weight(lands.regions, std::make_pair(p.country_code, *p.admin1_code)) : int64_t{0};
  };
  auto county_weight = [&](size_t k) {
    const Namesake& n = open.places[k];
    const std::string county = county_of(n.place.id, n.place.level, n.parent);
    return county.empty() ? int64_t{0} : weight(lands.counties, county);
  };
  // Whether a namesake lies outside the divisions of its country where the tree's places gather:
  // a family of Mazovia and the Holy Cross hills writes "Brzezie" for its own village, not for the
  // one near Kraków that the gazetteer happens to know. Only a tree whose places of that country
  // gather in a few divisions (those holding a share of them hold nearly all) says so.
  auto outside_gathering = [&](size_t k) {
    const ResolvedPlace& p = open.places[k].place;
    if (p.level == "country" || p.level == "historic") return false;
    int64_t in_country = 0, gathered = 0;
    const auto from = lands.regions.lower_bound({p.country_code, std::string()});
    for (auto it = from; it != lands.regions.end() && it->first.first == p.country_code; ++it) in_country += it->second;
    if (in_country < kGatheredFewest) return false;
    for (auto it = from; it != lands.regions.end() && it->first.first == p.country_code; ++it) {
      if (it->second * kShare >= in_country) gathered += it->second;
    }
    if (gathered * 5 < in_country * 4) return false;
    return region_weight(k) * kShare < in_country;
  };
  // A place large enough to stand on its own name wherever the tree lies ("Scotland", not the Libyan
  // district "Gat" names).
  auto large_place = [&](const Namesake& n) {
    return n.place.level != "country" && n.place.level != "historic" && n.population >= kKnownOnItsOwn;
  };
  // The text's own single answer among the open places.
  std::optional<size_t> own;
  if (answered.size() == 1) {
    for (size_t k = 0; k < open.places.size(); ++k) {
      if (open.places[k].place.id == answered.front().id) own = k;
    }
  }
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
  if (open.bare && own && !open.name.empty() && !large_place(open.places[*own])) {
    const ResolvedPlace& mine = open.places[*own].place;
    auto it = lands.named.find(open.name);
    if (it != lands.named.end() && !it->second.contains(mine.country_code)) {
      std::vector<size_t> there;
      for (size_t k = 0; k < open.places.size(); ++k) {
        if (it->second.contains(open.places[k].place.country_code)) there.push_back(k);
      }
      if (!there.empty()) return as_chosen(there);
      if (auto out = offered_unpinned()) return out;
    }
    // So too within the answer's country: "Brzezie" beside "Brzezie, Świętokrzyskie" is the village
    // of that division, whichever namesake the gazetteer knows elsewhere.
    auto in = lands.named_regions.find(open.name);
    if (in != lands.named_regions.end() && mine.admin1_code && mine.level != "region") {
      std::set<std::pair<std::string, std::string>> written;
      for (const auto& region : in->second) {
        if (region.first == mine.country_code) written.insert(region);
      }
      if (!written.empty() && !written.contains({mine.country_code, *mine.admin1_code})) {
        std::vector<size_t> there;
        for (size_t k = 0; k < open.places.size(); ++k) {
          const ResolvedPlace& p = open.places[k].place;
          if (p.admin1_code && written.contains({p.country_code, *p.admin1_code})) there.push_back(k);
        }
        if (!there.empty()) return as_chosen(there);
        if (auto out = offered_unpinned()) return out;
      }
    }
  }
  // So a bare name left open among namesakes abroad ("Venice" beside "Venice, Italy" in a family of
  // Florida): those in the lands the tree writes it with.
  if (open.bare && !own && answered.size() > 1 && !open.name.empty()) {
    if (auto it = lands.named.find(open.name); it != lands.named.end()) {
      std::vector<size_t> there;
      for (size_t k = 0; k < open.places.size(); ++k) {
        if (it->second.contains(open.places[k].place.country_code)) there.push_back(k);
      }
      if (!there.empty() && there.size() < open.places.size()) return as_chosen(there);
    }
  }
  // A world city taken for its size gives way only to a namesake in a division where the tree's
  // places lie ("Perth" of a family of Perthshire, "Paris" of one of Lamar County, Texas).
  // A land as well peopled ("England", "Bavaria") gives way only to a namesake in a county where they
  // lie: "England" of a family of Virginia and Tennessee is no town of Arkansas.
  bool world_city = false, world_land = false;
  if (answered.size() == 1) {
    for (const auto& n : open.places) {
      if (n.place.id != answered.front().id || n.population < kWorldCity) continue;
      world_city = true;
      world_land = n.place.level != "locality";
    }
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
    // A bare name of a town, county or region that lies only where none of the tree's places do may
    // be anywhere, even where the gazetteer knows one place of that name: it is offered, never
    // pinned ("Holyrood" of an English family is no Newfoundland district, "Antigua" of a Caribbean
    // one no village of the Canaries, "Gat" of a Polish one no district of Libya).
    // A division abroad stands on its bare name only where it is as well known as a world city
    // ("Scotland", "Bavaria"), not a district of Nepal named like a Masovian village ("Kaski").
    const bool large = std::any_of(open.places.begin(), open.places.end(), [&](const Namesake& n) {
      return large_place(n) && (n.place.level == "locality" || n.population >= kWorldCity);
    });
    // (A single answer here is no country's: that returned above.)
    if (open.bare && answered.size() == 1 && !large) {
      if (auto out = offered_unpinned()) return out;
    }
    return std::nullopt;
  }
  // A bare name whose one answer lies in the tree's country but outside the divisions where its
  // places gather is a namesake of the tree's own place, which the gazetteer may not know: one of
  // its namesakes in those divisions, or none pinned.
  if (open.bare && own && !large_place(open.places[*own]) && country_weight(*own) > 0 && outside_gathering(*own)) {
    std::vector<size_t> there;
    for (size_t k = 0; k < open.places.size(); ++k) {
      if (open.places[k].place.country_code == open.places[*own].place.country_code && !outside_gathering(k))
        there.push_back(k);
    }
    if (!there.empty()) return as_chosen(there);
    if (auto out = offered_unpinned()) return out;
  }
  // A text that settles its answer is read as it stands.
  if (answered.size() == 1 && answered.front().confidence == "high") return std::nullopt;
  // The tree must lean to one country clearly: a family of two lands does not settle a name in both.
  // But a town taken for its size in a country where none of the tree's places lie gives way to its
  // namesakes in the tree's lands, whichever of them ("23 Wellington Terrace, Edmonton" of a family of
  // London and Victoria is no city of Alberta).
  const bool own_abroad = own && !world_city && country_weight(*own) == 0;
  const bool leaning = top >= 2 * second;
  if (!leaning && !own_abroad) return std::nullopt;
  std::vector<size_t> chosen;
  for (size_t k = 0; k < open.places.size(); ++k) {
    if (leaning ? open.places[k].place.country_code == top_country : country_weight(k) > 0) chosen.push_back(k);
  }
  if (chosen.empty()) return std::nullopt;
  // A town and the municipality around it that bear one name are one place to the records: the town.
  {
    std::set<size_t> held;
    for (size_t k : chosen) {
      const Namesake& county = open.places[k];
      if (county.place.level != "county") continue;
      for (size_t j : chosen) {
        const Namesake& town = open.places[j];
        if (town.place.level == "locality" && town.parent == county.place.id && town.place.name == county.place.name)
          held.insert(k);
      }
    }
    std::erase_if(chosen, [&](size_t k) { return held.contains(k); });
  }
  // A town known on its own name in that country stays the text's answer, unless the tree's places
  // gather about a namesake ("Kraków" is the city, not the province once named after it).
  if (own && std::find(chosen.begin(), chosen.end(), *own) != chosen.end() && large_place(open.places[*own]) &&
      std::none_of(chosen.begin(), chosen.end(), [&](size_t k) {
        return k != *own && (county_weight(k) > 0 || region_weight(k) > region_weight(*own));
      }))
    return std::nullopt;
  // Keeps of those chosen the ones in the division that holds far the most of the tree's places (at
  // least twice the next), where one does.
  auto keep_leading = [&](auto division_of, auto weight_of) {
    int64_t top_weight = 0, next_weight = 0;
    std::set<std::string> divisions;
    for (size_t k : chosen) {
      if (!divisions.insert(division_of(k)).second) continue;
      const int64_t w = weight_of(k);
      if (w > top_weight) {
        next_weight = top_weight;
        top_weight = w;
      } else {
        next_weight = std::max(next_weight, w);
      }
    }
    if (top_weight > 0 && top_weight >= 2 * next_weight) {
      std::erase_if(chosen, [&](size_t k) { return weight_of(k) < top_weight; });
    }
  };
  // Within that country, the county where far the most of them lie (among towns and counties: a
  // region lies in no county), else the division.
  if (chosen.size() > 1 &&
      std::none_of(chosen.begin(), chosen.end(), [&](size_t k) { return open.places[k].place.level == "region"; })) {
    keep_leading(
        [&](size_t k) {
          const Namesake& n = open.places[k];
          return county_of(n.place.id, n.place.level, n.parent);
        },
        county_weight);
  }
  if (chosen.size() > 1) {
    keep_leading([&](size_t k) { return open.places[k].place.admin1_code.value_or(""); }, region_weight);
  }
  if (world_city && std::none_of(chosen.begin(), chosen.end(), [&](size_t k) {
        return (world_land ? county_weight(k) : region_weight(k)) > 0 || open.places[k].place.id == answered.front().id;
      })) {
    return std::nullopt;
  }
  // None of them where the tree's places of that country gather: nothing bears one out, and none is
  // pinned.
  const bool unsupported = std::all_of(chosen.begin(), chosen.end(),
                                       [&](size_t k) { return outside_gathering(k) && !large_place(open.places[k]); });
  // Several left in one country: the best known of them when it stands out, as for any namesakes.
  if (chosen.size() > 1 && !unsupported) {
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
    if (same && !unsupported) return std::nullopt;
  }
  auto out = as_chosen(chosen);
  if (unsupported) {
    out.pinned = false;
    if (out.candidates.size() == 1) out.candidates.front().rationale = kPartialMatch;
  }
  return out;
}

}  // namespace places
