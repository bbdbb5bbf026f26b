// The shipped gazetteer file against place texts as family historians write them: each must land
// on the right place, or on nothing when the text does not settle one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "places/gazetteer.h"
#include "places/matching.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = fs::path(WENDRAKE_FIXTURES_DIR).parent_path().parent_path();

Gazetteer shipped() {
  auto found = Gazetteer::from_resource_dir(fs::path(WENDRAKE_BUILD_DIR), kSourceDir);
  EXPECT_TRUE(found) << (found ? "" : found.error());
  return found ? *found : Gazetteer{};
}

struct Expected {
  const char* text;
  const char* level;    // "" when the text must resolve to nothing
  const char* name;
  const char* country;
};

TEST(PlacesShipped, RealPlaceTextsResolve) {
  Gazetteer g = shipped();
  const Expected cases[] = {
      {"London, England", "locality", "London", "GB"},
      {"London, Middlesex, England", "locality", "London", "GB"},
      {"Cork, Ireland", "locality", "Cork", "IE"},
      {"County Cork, Ireland", "county", "County Cork", "IE"},
      {"Bavaria, Germany", "region", "Bavaria", "DE"},
      {"Bayern, Deutschland", "region", "Bavaria", "DE"},
      {"Ohio, USA", "region", "Ohio", "US"},
      // A city that shares its name with its own region or province gives it to the region,
      // unless it is a world city: "Montreal, Quebec" must not also name Québec city.
      {"Québec, Canada", "region", "Quebec", "CA"},
      {"Quebec, Canada", "region", "Quebec", "CA"},
      {"Montreal, Quebec", "locality", "Montréal", "CA"},
      {"Oslo, Norway", "region", "Oslo", "NO"},
      {"Berlin, Germany", "locality", "Berlin", "DE"},
      // A county named like the town in it gives the name to the town.
      {"Perth, Scotland", "locality", "Perth", "GB"},
      // A region far smaller than its namesake abroad gives way.
      {"Victoria, Australia", "region", "Victoria", "AU"},
      {"England", "region", "England", "GB"},
      {"USA", "country", "United States", "US"},
      {"U.S.A.", "country", "United States", "US"},
      {"Scotland", "region", "Scotland", "GB"},
      {"Wales", "region", "Wales", "GB"},
      {"Northern Ireland", "region", "Northern Ireland", "GB"},
      {"Ireland", "country", "Ireland", "IE"},
      {"Great Britain", "country", "United Kingdom", "GB"},
      {"Holland", "country", "Netherlands", "NL"},
      {"Norway", "country", "Norway", "NO"},
      {"Mexico", "country", "Mexico", "MX"},
      {"Georgia", "region", "Georgia", "US"},
      {"Tbilisi, Georgia", "locality", "Tbilisi", "GE"},
      {"Paris, France", "locality", "Paris", "FR"},
      {"Munich, Bavaria, Germany", "locality", "Munich", "DE"},
      {"Dublin, Ireland", "locality", "Dublin", "IE"},
      {"Edinburgh, Scotland", "locality", "Edinburgh", "GB"},
      {"Glasgow, Lanarkshire, Scotland", "locality", "Glasgow", "GB"},
      {"Cardiff, Wales", "locality", "Cardiff", "GB"},
      {"Belfast, Northern Ireland", "locality", "Belfast", "GB"},
      {"York, England", "locality", "York", "GB"},
      {"Devon, England", "county", "Devon", "GB"},
      {"Cornwall, England", "county", "Cornwall", "GB"},
      {"Lancashire, England", "county", "Lancashire", "GB"},
      {"Amsterdam, Holland", "locality", "Amsterdam", "NL"},
      {"Stockholm, Sweden", "locality", "Stockholm", "SE"},
      {"Zürich, Switzerland", "region", "Zurich", "CH"},
      {"Zurich, Switzerland", "region", "Zurich", "CH"},
      // A division's former name gives way to the town of its own country that bears it.
      {"Stavanger, Rogaland, Norway", "locality", "Stavanger", "NO"},
      {"Texas", "region", "Texas", "US"},
      {"Ontario, Canada", "region", "Ontario", "CA"},
      {"Toronto, Ontario, Canada", "locality", "Toronto", "CA"},
      {"Sydney, New South Wales, Australia", "locality", "Sydney", "AU"},
      {"Wellington, New Zealand", "locality", "Wellington", "NZ"},
      {"Chicago, Cook County, Illinois", "locality", "Chicago", "US"},
      {"Pittsburgh, Pennsylvania, USA", "locality", "Pittsburgh", "US"},
      {"Manchester, England", "locality", "Manchester", "GB"},
      {"Limerick, Ireland", "county", "Limerick City and County Council", "IE"},
      {"Kiev", "locality", "Kyiv", "UA"},
      {"Alsace, France", "region", "Grand Est", "FR"},
      {"Salt Lake City, Utah", "locality", "Salt Lake City", "US"},
      {"Los Angeles, CA", "locality", "Los Angeles", "US"},
      {"Kraków, Poland", "locality", "Kraków", "PL"},
      {"Ceylon", "country", "Sri Lanka", "LK"},
      // A historic land that lies within one country is that country, never a village abroad.
      {"Bohemia", "country", "Czechia", "CZ"},
      {"Prague, Bohemia", "locality", "Prague", "CZ"},
      // A region narrows to the towns inside it.
      {"Springfield, Illinois", "locality", "Springfield", "US"},
      {"Atlanta, Georgia", "locality", "Atlanta", "US"},
      {"Springfield, IL", "locality", "Springfield", "US"},
      {"Philadelphia, Pennsylvania, USA", "locality", "Philadelphia", "US"},
      // Several places fit: no single answer.
      {"Springfield", "", "", ""},
      {"Springfield, USA", "", "", ""},
      // A town abroad named like an English county is not in England.
      {"Norfolk, England", "county", "Norfolk", "GB"},
      {"Berkshire, England", "county", "Berkshire", "GB"},
      {"Cumberland, England", "county", "Cumberland", "GB"},
      {"Yorkshire, England", "county", "Yorkshire", "GB"},
      // A state's name alone is the state, not a county of that name elsewhere in the country.
      {"Ohio", "region", "Ohio", "US"},
      {"Texas, USA", "region", "Texas", "US"},
      // A land of older maps that lies in several countries today.
      {"Prussia", "historic", "Prussia", "DE"},
      {"Stettin, Pommern, Prussia", "locality", "Szczecin", "PL"},
      {"Unknown", "", "", ""},
  };
  for (const auto& c : cases) {
    auto resolved = places::resolve(g, c.text);
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
    if (!*c.level) {
      EXPECT_FALSE(*resolved) << c.text << " resolved to " << (*resolved ? (*resolved)->label : "");
      continue;
    }
    ASSERT_TRUE(*resolved) << c.text << " resolved to nothing";
    const auto& place = **resolved;
    EXPECT_EQ(place.level, c.level) << c.text << " -> " << place.label;
    EXPECT_EQ(place.name, c.name) << c.text << " -> " << place.label;
    EXPECT_EQ(place.country_code, c.country) << c.text << " -> " << place.label;
  }
}

TEST(PlacesShipped, AmbiguousTextsListTheRightPlaceAmongTheCandidates) {
  Gazetteer g = shipped();
  struct Case {
    const char* text;
    const char* label_part;  // in the label of the intended place
  };
  const Case cases[] = {
      {"Springfield, USA", "Sangamon County, Illinois"},
      {"Atlanta, United States", "Fulton County, Georgia"},
      {"Jefferson County, USA", "Jefferson County, Kentucky"},
  };
  for (const auto& c : cases) {
    auto found = places::candidates(g, c.text);
    ASSERT_TRUE(found) << found.error();
    EXPECT_GT(found->size(), 1u) << c.text;
    bool intended = false;
    for (const auto& candidate : *found) {
      EXPECT_EQ(candidate.country_code, "US") << c.text;
      EXPECT_EQ(candidate.confidence, "medium") << c.text;
      if (candidate.label.find(c.label_part) != std::string::npos) intended = true;
    }
    EXPECT_TRUE(intended) << c.text;
  }
}

TEST(PlacesShipped, EveryCountryHasItsRowAndEveryPlaceCoordinates) {
  Gazetteer g = shipped();
  auto conn = g.connection();
  ASSERT_TRUE(conn) << conn.error();
  auto missing = db::query_int(*conn,
                               "SELECT count(DISTINCT country_code) FROM places p WHERE NOT EXISTS"
                               " (SELECT 1 FROM places c WHERE c.id='country:'||p.country_code AND c.level='country')");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0);
  auto bad = db::query_int(*conn,
                           "SELECT count(*) FROM places WHERE typeof(longitude) NOT IN ('real','integer')"
                           " OR typeof(latitude) NOT IN ('real','integer') OR abs(latitude)>90 OR abs(longitude)>180");
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad, 0);
  auto nations = db::query_int(*conn,
                               "SELECT count(*) FROM places WHERE country_code='GB' AND level='region'"
                               " AND admin1_code IN ('ENG','NIR','SCT','WLS')");
  ASSERT_TRUE(nations);
  EXPECT_EQ(*nations, 4);
  // The name index holds the program's own normal form. Lowering a capital I with dot leaves a
  // combining dot, which a second pass would split off; every other form is a fixed point.
  auto stmt = conn->prepare("SELECT DISTINCT normalized FROM place_names");
  ASSERT_TRUE(stmt);
  size_t differing = 0;
  while (true) {
    auto row = stmt->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    std::string form = stmt->text(0);
    if (places::normalize(form) != form && form.find("\u0307") == std::string::npos) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

TEST(PlacesShipped, MapFilesAgreeWithTheGazetteer) {
  Gazetteer g = shipped();
  auto conn = g.connection();
  ASSERT_TRUE(conn) << conn.error();
  const fs::path maps = kSourceDir / "web" / "public" / "maps";

  std::ifstream countries_file(maps / "countries.geojson");
  ASSERT_TRUE(countries_file);
  auto countries = nlohmann::json::parse(countries_file);
  std::set<std::string> codes;
  for (const auto& feature : countries.at("features")) {
    const auto& p = feature.at("properties");
    for (const char* key : {"ISO_A2", "ISO_A3", "NAME", "ADMIN", "CONTINENT"}) {
      EXPECT_TRUE(p.contains(key) && p[key].is_string() && !p[key].get<std::string>().empty())
          << key << " in " << p.dump();
    }
    std::string code = p.at("ISO_A2");
    codes.insert(code);
    if (code == "-99") continue;
    auto rows = db::query_int(*conn, "SELECT count(*) FROM places WHERE id=?1", "country:" + code);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, 1) << "no gazetteer country for the shape " << p.dump();
  }
  for (const char* code : {"FR", "NO", "GB", "US", "DE"}) EXPECT_TRUE(codes.contains(code)) << code;

  std::ifstream admin1_file(maps / "admin1.geojson");
  ASSERT_TRUE(admin1_file);
  auto admin1 = nlohmann::json::parse(admin1_file);
  EXPECT_GT(admin1.at("features").size(), 3000u);

  std::ifstream svg_file(maps / "world.svg");
  std::string svg((std::istreambuf_iterator<char>(svg_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find(R"(width="800" height="387")"), std::string::npos);
  EXPECT_NE(svg.find(R"(viewBox="0 0 800 387")"), std::string::npos);
}

TEST(PlacesShipped, TheRunningProgramFindsTheFile) {
  auto found = Gazetteer::from_app();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(fs::is_regular_file(found->path));
  auto search = places::search(*found, "Oslo");
  ASSERT_TRUE(search) << search.error();
  ASSERT_FALSE(search->empty());
  EXPECT_EQ(search->front().name, "Oslo");
}

}  // namespace
