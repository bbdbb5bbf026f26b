// Writes the offline gazetteer file from the place list that prepare-places.mjs gathers.
//
// Usage: build_gazetteer PLACES.jsonl OUTPUT.sqlite
//
// The name index is written with the program's own places::normalize, so lookups and the file
// agree byte for byte. Before writing, name collisions between levels are settled: the matching
// lets the most specific level decide, so a small town that shares its name with a country, a
// region or a county elsewhere would hide that larger place ("England, Arkansas" would win over
// England). Such a town keeps the name only in a longer form with its region ("england arkansas").

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.h"
#include "places/gazetteer.h"
#include "places/matching.h"

namespace fs = std::filesystem;

namespace {

// Cities this large are known by their own name worldwide, also against their own region (Berlin);
// a large town keeps a name that a county of its own country shares (Cork).
constexpr int64_t kWorldCity = 1'000'000;
constexpr int64_t kLargeTown = 100'000;
constexpr int64_t kMidTown = 50'000;
constexpr int64_t kTown = 10'000;

struct Place {
  std::string id;
  std::string level;
  std::string name;
  std::string country_code;
  std::optional<std::string> admin1_code;
  double longitude = 0;
  double latitude = 0;
  std::optional<std::string> parent_id;
  int64_t population = 0;
  std::optional<double> reach_km;
  std::vector<std::string> forms;   // normalized, distinct
  std::set<std::string> alternate;  // those of the forms that are secondary names
  std::set<std::string> loose;      // those of the forms that no collision moves or makes move
  std::set<std::string> given_up;   // names it gave to larger or better-known places
};

struct Use {
  size_t place;
  int rank;
  bool alternate;
};

std::optional<std::string> optional_string(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

Result<std::vector<Place>> read_places(const fs::path& input) {
  std::ifstream in(input);
  if (!in) return fail("Could not read " + input.string());
  std::vector<Place> places;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    try {
      auto row = nlohmann::json::parse(line);
      Place place;
      place.id = row.at("id").get<std::string>();
      place.level = row.at("level").get<std::string>();
      place.name = row.at("name").get<std::string>();
      place.country_code = row.at("country_code").get<std::string>();
      place.admin1_code = optional_string(row.at("admin1_code"));
      place.longitude = row.at("longitude").get<double>();
      place.latitude = row.at("latitude").get<double>();
      place.parent_id = optional_string(row.at("parent_id"));
      place.population = row.value("population", int64_t{0});
      if (row.contains("reach_km") && !row.at("reach_km").is_null()) place.reach_km = row.at("reach_km").get<double>();
      std::set<std::string> seen;
      for (const auto& name : row.at("names")) {
        std::string form = places::normalize(name.get<std::string>());
        if (!form.empty() && seen.insert(form).second) place.forms.push_back(std::move(form));
      }
      if (row.contains("alt_names")) {
        for (const auto& name : row.at("alt_names")) {
          std::string form = places::normalize(name.get<std::string>());
          if (form.empty() || !seen.insert(form).second) continue;
          place.alternate.insert(form);
          place.forms.push_back(std::move(form));
        }
      }
      if (row.contains("loose_names")) {
        for (const auto& name : row.at("loose_names")) {
          std::string form = places::normalize(name.get<std::string>());
          if (form.empty() || !seen.insert(form).second) continue;
          place.loose.insert(form);
          place.forms.push_back(std::move(form));
        }
      }
      // Names it keeps only as a namesake's, whatever the other places of the name.
      if (row.contains("given_up_names")) {
        for (const auto& name : row.at("given_up_names")) {
          std::string form = places::normalize(name.get<std::string>());
          if (!form.empty() && !seen.contains(form)) place.given_up.insert(std::move(form));
        }
      }
      places.push_back(std::move(place));
    } catch (const std::exception& e) {
      return fail(input.string() + " line " + std::to_string(number) + ": " + e.what());
    }
  }
  return places;
}

// Decides, for each form shared across levels, which places give it up. Answers the number of
// forms moved to their longer form.
size_t settle_collisions(std::vector<Place>& places) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < places.size(); ++i) index.emplace(places[i].id, i);

  std::unordered_map<std::string, std::vector<Use>> uses;
  for (size_t i = 0; i < places.size(); ++i) {
    int rank = places::level_rank(places[i].level);
    // A land of older maps only narrows the countries a text may lie in; it takes no name from a
    // present place and gives none up.
    if (places[i].level == "historic") continue;
    for (const auto& form : places[i].forms) {
      if (places[i].loose.contains(form)) continue;
      uses[form].push_back({i, rank, places[i].alternate.contains(form)});
    }
  }

  // The longer form of a place that gives a name up: the name with its region, else its country.
  auto qualifier = [&](const Place& place) -> std::string {
    std::optional<std::string> parent = place.parent_id;
    while (parent) {
      auto it = index.find(*parent);
      if (it == index.end()) break;
      const Place& up = places[it->second];
      if (up.level == "region" || up.level == "country") return places::normalize(up.name);
      parent = up.parent_id;
    }
    return {};
  };

  std::vector<std::pair<size_t, std::string>> dropped;
  for (auto& [form, all] : uses) {
    // A secondary name gives way to a town of its own country that carries it (Rogaland's former
    // name Stavanger to the town of Stavanger), not to a village: Saxony is "Sachsen" to every
    // German record, the hamlet Sachsen bei Ansbach to almost none.
    std::vector<Use> list;
    for (const auto& use : all) {
      bool yields = false;
      if (use.alternate) {
        for (const auto& other : all) {
          if (other.rank > use.rank && places[other.place].country_code == places[use.place].country_code &&
              (places[other.place].level != "locality" || places[other.place].population >= kTown))
            yields = true;
        }
      }
      if (yields) {
        dropped.emplace_back(use.place, form);
      } else {
        list.push_back(use);
      }
    }
    // First within each country: a smaller place gives up a name that something larger of its own
    // country carries, unless it is a large town against a county ("Cork") or a world city against
    // a region ("Berlin"); a country's name is never shared. A county that shares its name with a
    // town kept that way in its own region gives the name up in turn: people mean the town, and the
    // county would add its country to the context of every text that names the town ("Perth,
    // Scotland"). A county far from the town keeps it ("Kidapawan, Cotabato": the province, not
    // Cotabato City in another region).
    std::map<std::string, int> lowest;
    for (const auto& use : list) {
      auto [it, added] = lowest.emplace(places[use.place].country_code, use.rank);
      if (!added) it->second = std::min(it->second, use.rank);
    }
    std::set<std::string> town_kept;  // country and first-level division of each town kept
    const auto region_of = [](const Place& p) { return p.country_code + ":" + p.admin1_code.value_or(""); };
    std::vector<Use> candidates;
    for (const auto& use : list) {
      const Place& place = places[use.place];
      int own_lowest = lowest.at(place.country_code);
      if (own_lowest >= use.rank) {
        candidates.push_back(use);
        continue;
      }
      bool keeps = place.level == "locality" && ((own_lowest == 3 && place.population >= kLargeTown) ||
                                                 (own_lowest == 2 && place.population >= kWorldCity));
      if (keeps) {
        town_kept.insert(region_of(place));
        candidates.push_back(use);
      } else {
        dropped.emplace_back(use.place, form);
      }
    }
    std::vector<Use> kept;
    for (const auto& use : candidates) {
      const Place& place = places[use.place];
      if (place.level == "county" &&
          (town_kept.contains(region_of(place)) || town_kept.contains(place.country_code + ":"))) {
        dropped.emplace_back(use.place, form);
      } else {
        kept.push_back(use);
      }
    }
    // Then across countries, among what is left: a place gives up a name that means only something
    // larger in another country (England the nation, Norfolk the English county), unless it is a
    // world city, or a region that shares a foreign country's name (Georgia).
    std::map<std::string, int> highest;
    std::map<std::string, int64_t> division_population;  // per country, its largest division of the name
    for (const auto& use : kept) {
      const Place& place = places[use.place];
      auto [it, added] = highest.emplace(place.country_code, use.rank);
      if (!added) it->second = std::max(it->second, use.rank);
      if (place.level == "county" || place.level == "region") {
        auto& most = division_population[place.country_code];
        most = std::max(most, place.population);
      }
    }
    // Divisions of one level and name in several countries: the ones far smaller than the largest
    // give it up, since each adds its country to the context and would keep the others alive.
    std::map<std::string, int64_t> largest_division;  // per level
    for (const auto& use : kept) {
      const Place& place = places[use.place];
      if (place.level == "county" || place.level == "region") {
        auto& most = largest_division[place.level];
        most = std::max(most, place.population);
      }
    }
    for (const auto& use : kept) {
      const Place& place = places[use.place];
      if (use.rank <= 1) continue;
      bool drop = false;
      for (const auto& [country, top] : highest) {
        if (country == place.country_code || top >= use.rank) continue;
        if (top == 1 && place.level == "region") continue;
        if (top >= 2) {
          // A division abroad takes the name only from places with fewer people than it has
          // (Manchester keeps its name against the Jamaican parish).
          if (place.population >= division_population[country]) continue;
          if (place.level == "locality" && place.population >= kWorldCity) continue;
          // A foreign county is less widely known than a region: only small towns give way to it.
          if (top == 3 && place.population >= kMidTown) continue;
        }
        drop = true;
      }
      // Regions are better known than counties: only a region tiny beside its namesake gives way
      // (Victoria on Gozo to Victoria in Australia, not Punjab in India to Punjab in Pakistan).
      int64_t factor = place.level == "region" ? 10 : 4;
      if ((place.level == "county" || place.level == "region") && highest.size() > 1 &&
          place.population * factor < largest_division[place.level]) {
        drop = true;
      }
      if (drop) dropped.emplace_back(use.place, form);
    }
  }

  for (const auto& [i, form] : dropped) {
    Place& place = places[i];
    std::erase(place.forms, form);
    place.given_up.insert(form);
    std::string longer = qualifier(place);
    if (!longer.empty()) {
      std::string qualified = form + " " + longer;
      if (std::find(place.forms.begin(), place.forms.end(), qualified) == place.forms.end()) {
        place.forms.push_back(std::move(qualified));
      }
    }
  }
  return dropped.size();
}

// The file ships with the program and is read by every user of the machine, unlike the user's
// own trees: it is made here, not through the opener of private data, and is readable by all
// whatever the umask of the build.
Result<db::Connection> create_shared_file(const fs::path& file) {
  db::configure_sqlite();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db::Connection conn(raw);
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  return conn;
}

constexpr fs::perms kReadableByAll =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

Status write_file(const std::vector<Place>& places, const fs::path& output) {
  // Several build folders may write the same file at once: each writes its own temporary file
  // and renames it into place.
  fs::path temporary = output;
  temporary += ".tmp-" + std::to_string(getpid());
  std::error_code ec;
  fs::remove(temporary, ec);
  auto conn = create_shared_file(temporary);
  if (!conn) return fail(conn.error());
  if (auto s = conn->exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"); !s) return s;
  if (auto s =
          conn->exec("CREATE TABLE places(id TEXT PRIMARY KEY NOT NULL, level TEXT NOT NULL, name TEXT NOT NULL, "
                     "country_code TEXT NOT NULL, admin1_code TEXT, longitude REAL NOT NULL, latitude REAL NOT NULL, "
                     "parent_id TEXT, population INTEGER NOT NULL DEFAULT 0, reach_km REAL) WITHOUT ROWID;"
                     // Kept in name order: the exact lookups read one range of it, and the prefix search
                     // scans one table instead of an index and a table.
                     // A name a place gave up stays in the index as a namesake's: the matching finds
                     // it only where the rest of the text bears it out ("Canterbury, Kent"), and
                     // otherwise knows the name has another meaning than the one it answers.
                     "CREATE TABLE place_names(normalized TEXT NOT NULL, place_id TEXT NOT NULL, "
                     "namesake INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(normalized, place_id)) WITHOUT ROWID;");
      !s) {
    return s;
  }
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  auto insert_place = conn->prepare("INSERT INTO places VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
  if (!insert_place) return fail(insert_place.error());
  auto insert_name = conn->prepare("INSERT OR IGNORE INTO place_names(place_id,normalized,namesake) VALUES(?1,?2,?3)");
  if (!insert_name) return fail(insert_name.error());
  for (const auto& place : places) {
    insert_place->reset();
    insert_place->bind_all(place.id, place.level, place.name, place.country_code, place.admin1_code, place.longitude,
                           place.latitude, place.parent_id, place.population, place.reach_km);
    if (auto s = insert_place->run(); !s) return fail(place.id + ": " + s.error());
    for (const auto& form : place.forms) {
      insert_name->reset();
      insert_name->bind_all(place.id, form, 0);
      if (auto s = insert_name->run(); !s) return s;
    }
    for (const auto& form : place.given_up) {
      insert_name->reset();
      insert_name->bind_all(place.id, form, 1);
      if (auto s = insert_name->run(); !s) return s;
    }
  }
  if (auto s = tx->commit(); !s) return s;
  // The matching reads the towns of one division when a name there is misspelt.
  if (auto s = conn->exec("CREATE INDEX places_by_division ON places(country_code, admin1_code, level);"); !s) return s;
  if (auto s = conn->exec("ANALYZE; VACUUM;"); !s) {
    return s;
  }
  *conn = db::Connection();
  fs::permissions(temporary, kReadableByAll, ec);
  if (ec) return fail(os_error_text(ec));
  fs::rename(temporary, output, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: build_gazetteer PLACES.jsonl OUTPUT.sqlite\n");
    return 2;
  }
  auto places = read_places(argv[1]);
  if (!places) {
    std::fprintf(stderr, "build_gazetteer: %s\n", places.error().c_str());
    return 1;
  }
  size_t moved = settle_collisions(*places);
  if (auto s = write_file(*places, argv[2]); !s) {
    std::fprintf(stderr, "build_gazetteer: %s\n", s.error().c_str());
    return 1;
  }
  std::printf("build_gazetteer: %zu places, %zu shared names moved to a longer form\n", places->size(), moved);
  return 0;
}
