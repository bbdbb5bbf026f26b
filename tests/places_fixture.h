/*
 * Builds throwaway gazetteer files for the place tests. Each Row is one place; standard_rows gives
 * the shared set, and write_gazetteer turns rows into the places and place_names tables the
 * program reads. FixtureGazetteer ties the two together: it makes a temporary folder, points a
 * Gazetteer at a file inside it and fills that file before any test code runs.
 */
#pragma once
// A small gazetteer file made by the tests: places with their parents and name forms, written
// through places::normalize as the shipped file is.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "places/gazetteer.h"
#include "support/support.h"

namespace places_fixture {

// One gazetteer place. Fields left unset take the defaults below, so a row given only id, level,
// name, country and parent sits at longitude 1.5, latitude 2.5 and has no admin1 code.
struct Row {
  std::string id;
  std::string level;
  std::string name;
  std::string country_code;
  std::optional<std::string> parent_id;
  std::vector<std::string> extra_names = {};  // besides the display name
  double longitude = 1.5;
  double latitude = 2.5;
  std::optional<std::string> admin1_code = std::nullopt;
  // When false, the display name gets no place_names row, so only an exact extra name finds the
  // place.
  bool found_by_name = true;  // false: only the extra names index it
};

// Besides ordinary places, the set holds damaged rows on purpose: a place that is its own parent,
// a two-place parent cycle, a parent id with no row, and a latitude of 95.
inline std::vector<Row> standard_rows() {
  std::vector<Row> rows = {
      {"country:US", "country", "United States", "US", std::nullopt, {"USA"}, -98.5, 39.8},
      {"admin1:US.IL", "region", "Illinois", "US", "country:US", {}, -89.2, 40.0, "IL"},
      {"admin1:US.MO", "region", "Missouri", "US", "country:US", {}, -92.5, 38.4, "MO"},
      {"admin1:US.NY", "region", "New York", "US", "country:US", {}, -75.5, 43.0, "NY"},
      {"admin1:US.GA", "region", "Georgia", "US", "country:US", {}, -83.5, 32.7, "GA"},
      {"admin2:US.IL.167", "county", "Sangamon", "US", "admin1:US.IL", {}, -89.6, 39.7, "IL"},
      {"loc:springfield-il", "locality", "Springfield", "US", "admin2:US.IL.167", {}, -89.64, 39.8, "IL"},
      {"loc:springfield-mo", "locality", "Springfield", "US", "admin1:US.MO", {}, -93.3, 37.2, "MO"},
      {"loc:new-york", "locality", "New York", "US", "admin1:US.NY", {}, -74.0, 40.7, "NY"},
      {"country:AU", "country", "Australia", "AU", std::nullopt, {}, 134.0, -25.0},
      {"loc:springfield-au", "locality", "Springfield", "AU", "country:AU", {}, 152.9, -27.7},
      {"country:GE", "country", "Georgia", "GE", std::nullopt, {}, 43.5, 42.2},
      {"country:FR", "country", "France", "FR", std::nullopt, {}, 2.5, 46.5},
      {"loc:paris", "locality", "Paris", "FR", "country:FR", {"Paris 1er"}, 2.35, 48.85},
      {"loc:lonely", "locality", "Lonely", "XX", std::nullopt, {}, 0, 0},
      {"loc:self", "locality", "Selfish", "XX", "loc:self", {}, 0, 0},
      {"loc:cycle-a", "locality", "Aville", "XX", "loc:cycle-b", {}, 0, 0},
      {"loc:cycle-b", "locality", "Bville", "XX", "loc:cycle-a", {}, 0, 0},
      {"loc:orphan", "locality", "Orphan", "XX", "loc:nowhere", {}, 0, 0},
      {"odd:parish", "parish", "Odd Parish", "GB", std::nullopt, {"Odd"}, 0, 0},
      {"odd:hamlet", "hamlet", "Odd Hamlet", "IE", std::nullopt, {"Odd"}, 0, 0},
      {"loc:ecole", "locality", "École", "FR", "country:FR", {}, 0, 0},
      {"county:many", "county", "Many", "XX", std::nullopt, {}, 0, 0},
      {"county:shire-au", "county", "Shire", "AU", "country:AU", {}, 150, -30},
      {"county:twin-au", "county", "Twin", "AU", "country:AU", {}, 150, -31},
      {"loc:twin-fr", "locality", "Twin", "FR", "country:FR", {}, 3, 45},
      {"loc:of", "locality", "Of", "TR", std::nullopt, {}, 40.3, 41.0},
      {"admin1:US.IN", "region", "Indiana", "US", "country:US", {"IN"}, -86.3, 39.9, "IN"},
      {"loc:hidden-il", "locality", "Hidden", "US", "admin1:US.IL", {"Hidden Illinois"}, -88, 41, "IL", false},
      // A damaged row: a position off the globe.
      {"loc:offglobe", "locality", "Offglobe", "XX", std::nullopt, {}, 12, 95},
  };
  // Adds thirteen localities so a prefix search for "Many" has more hits than it returns. The zero
  // pad keeps text order equal to number order: "Many 09" sorts before "Many 10", where "Many 9"
  // would sort after it.
  for (int i = 1; i <= 13; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    rows.push_back({"loc:many-" + n, "locality", "Many " + n, "XX", std::nullopt});
  }
  return rows;
}

// Writes the rows into a new gazetteer file at `file`.
inline void write_gazetteer(const std::filesystem::path& file, const std::vector<Row>& rows) {
  // A failed ASSERT here returns only from this function. The calling constructor still finishes,
  // and the test fails.
  auto conn = db::open_connection(file);
  ASSERT_TRUE(conn) << conn.error();
  // Journal mode DELETE leaves no journal file beside the database once a write ends. The name and
  // coordinate columns have no declared type, so SQLite keeps each value's storage class, and
  // tests can store text where a number belongs.
  ASSERT_TRUE(
      conn->exec("PRAGMA journal_mode=DELETE;"
                 "CREATE TABLE places(id TEXT PRIMARY KEY, level TEXT NOT NULL, name, country_code TEXT,"
                 " admin1_code TEXT, longitude, latitude, parent_id TEXT);"
                 "CREATE TABLE place_names(place_id TEXT, normalized TEXT);"));
  for (const auto& row : rows) {
    auto s = db::execute(*conn, "INSERT INTO places VALUES(?1,?2,?3,?4,?5,?6,?7,?8)", row.id, row.level, row.name,
                         row.country_code, row.admin1_code, row.longitude, row.latitude, row.parent_id);
    ASSERT_TRUE(s) << s.error();
    std::vector<std::string> names = row.extra_names;
    // Extra names go in first and the display name last. A name shared by several places, such as
    // "Odd", gets one index row per place.
    if (row.found_by_name) names.push_back(row.name);
    for (const auto& name : names) {
      // Stored through the same normalize the lookups use, so the query text and the stored forms
      // match.
      auto n = db::execute(*conn, "INSERT INTO place_names VALUES(?1,?2)", row.id, places::normalize(name));
      ASSERT_TRUE(n) << n.error();
    }
  }
}

// A temporary folder holding a fixture gazetteer.
struct FixtureGazetteer {
  testing_support::TempDir dir;
  Gazetteer gazetteer;
  // The folder member is declared first, so it exists before the path inside it is set.
  explicit FixtureGazetteer(const std::vector<Row>& rows = standard_rows()) {
    gazetteer.path = dir.path() / "gazetteer.sqlite";
    write_gazetteer(gazetteer.path, rows);
  }
};

}  // namespace places_fixture
