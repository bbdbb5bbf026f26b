// Counts the place texts whose single gazetteer match lies in a country the text itself rules out.
//
// Usage: place_contradictions GAZETTEER.sqlite TEXTS.txt [--list] [--judge OTHER.sqlite]
//
// TEXTS.txt holds one place text a line (the distinct PLAC values of some GEDCOM files). A text
// names a country through its last piece that is a country's name or code, a first-level division
// (a state, a province, England) or a land of older maps; such a piece can stand for several
// countries ("DE" is Germany and Delaware), and then only those where the text's first piece names
// a place count, when any does. A single match outside those countries is a contradiction. This is
// deliberately simpler than the matching itself: it only reads the text's own last word on where
// it lies. With --judge, the countries a text names are read from another gazetteer file (a newer
// one that knows more country codes), so that two files' matches are judged alike.

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "places/gazetteer.h"
#include "places/matching.h"

namespace {

struct Named {
  std::set<std::string> countries;
  std::set<std::string> regions;  // "CC.admin1" of the divisions named
};

Named named_by(places::GazetteerLookups& lookups, const std::string& piece) {
  Named out;
  // A name a place gave up names it only where the text bears it out: it says nothing on its own.
  auto found = lookups.named(piece);
  if (!found) return out;
  for (const auto& [place, namesake] : *found) {
    if (namesake) continue;
    if (place.level == "country" || place.level == "historic") out.countries.insert(place.country_code);
    if (place.level == "region") {
      out.countries.insert(place.country_code);
      if (place.admin1_code) out.regions.insert(place.country_code + "." + *place.admin1_code);
    }
  }
  return out;
}

// Whether a piece names a country outright; with `only`, nothing but countries; with `lands`, a land
// of older maps counts as the countries it lay in.
bool countries_only(places::GazetteerLookups& lookups, const std::string& piece, bool only = true, bool lands = false) {
  auto found = lookups.named(piece);
  if (!found) return false;
  bool country = false;
  for (const auto& [place, namesake] : *found) {
    if (namesake) continue;
    if (place.level == "country" || (lands && place.level == "historic")) {
      country = true;
    } else if (only) {
      return false;
    }
  }
  return country;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: place_contradictions GAZETTEER.sqlite TEXTS.txt [--list] [--judge OTHER.sqlite]\n");
    return 2;
  }
  bool list = false;
  std::string judge_path = argv[1];
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--list") list = true;
    if (std::string(argv[i]) == "--judge" && i + 1 < argc) judge_path = argv[++i];
  }
  Gazetteer gazetteer{argv[1]};
  Gazetteer judge_file{judge_path};
  auto conn = gazetteer.connection();
  auto judge_conn = judge_file.connection();
  if (!conn || !judge_conn) {
    std::fprintf(stderr, "%s\n", (!conn ? conn.error() : judge_conn.error()).c_str());
    return 1;
  }
  places::GazetteerLookups matcher(*conn);
  places::GazetteerLookups lookups(*judge_conn);
  std::ifstream in(argv[2]);
  std::string text;
  int texts = 0, singles = 0, contradicted = 0, with_country = 0;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    ++texts;
    auto pieces = places::place_pieces(text);
    if (pieces.empty()) continue;
    Named named;
    size_t last = pieces.size();
    for (size_t i = pieces.size(); i-- > 1 && named.countries.empty();) {
      named = named_by(lookups, pieces[i]);
      last = i;
    }
    // A program that fills the last field of every place with the user's own country ("Beyrouth,
    // Liban, France") names a second country by its name, or a land of older maps, just before it:
    // the text rules out neither.
    // (Not a piece that names a division too, or a place of the last country: "Georgia, USA" is the
    // state; nor a code: "BY" is no more Belarus than a village's "by".)
    std::set<std::string> also;
    if (last < pieces.size() && countries_only(lookups, pieces[last])) {
      size_t before = last - 1;
      while (before > 0 && named_by(lookups, pieces[before]).countries.empty()) --before;
      auto readings = lookups.named(pieces[before]);
      bool apart = readings && pieces[before].size() > 3 && countries_only(lookups, pieces[before], false, true);
      for (const auto& [place, namesake] : readings ? *readings : std::vector<places::GazetteerLookups::Named>{}) {
        apart &= !named.countries.contains(place.country_code) && (namesake || place.level != "region");
        if (!namesake && (place.level == "country" || place.level == "historic")) also.insert(place.country_code);
      }
      if (!apart) also.clear();
    }
    if (named.countries.size() > 1) {
      // Only the readings under which the first piece is a place there.
      std::set<std::string> narrowed;
      auto first = lookups.named_places(pieces.front());
      if (first) {
        for (const auto& place : *first) {
          if (!named.countries.contains(place.country_code)) continue;
          bool region_named = false;
          for (const auto& region : named.regions) region_named |= region.starts_with(place.country_code + ".");
          if (region_named && place.admin1_code &&
              !named.regions.contains(place.country_code + "." + *place.admin1_code) && place.level != "country") {
            // A division of that country is named and the place lies outside it: unless that
            // country is also named outright.
            auto as_country = lookups.named_places(pieces.back());
            bool outright = false;
            if (as_country) {
              for (const auto& c : *as_country)
                outright |= c.level == "country" && c.country_code == place.country_code;
            }
            if (!outright) continue;
          }
          narrowed.insert(place.country_code);
        }
      }
      if (!narrowed.empty()) named.countries = narrowed;
    }
    named.countries.insert(also.begin(), also.end());
    auto found = places::candidates(matcher, text);
    if (!found) {
      std::fprintf(stderr, "%s\n", found.error().c_str());
      return 1;
    }
    if (found->size() != 1) continue;
    ++singles;
    if (named.countries.empty()) continue;
    ++with_country;
    if (!named.countries.contains(found->front().country_code)) {
      ++contradicted;
      if (list) std::printf("%s\t->\t%s\n", text.c_str(), found->front().label.c_str());
    }
  }
  std::printf(
      "%d texts, %d single matches, %d of them in texts that name a country, %d in a country the text rules out\n",
      texts, singles, with_country, contradicted);
  return 0;
}
