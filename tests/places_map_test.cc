// The family places map data, through the page's command on a small tree.

#include <gtest/gtest.h>

#include <filesystem>

#include "places/map.h"
#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;

namespace {

// The three people are made when the fixture is built; members are initialized after the
// PlacesTree base, in declaration order.
struct MapTree : PlacesTree {
  std::string ann = person("Ann");
  std::string bob = person("Bob");
  std::string cy = person("Cy");

  Result<Json> map(Json filter = Json::object()) {
    return call("get_place_map", {{"treeId", tree_id}, {"filter", filter}});
  }
};

// Place and country buckets are named by their id, while unresolved entries have only their text,
// so the text stands in their place in the list.
std::vector<std::string> ids(const Json& buckets) {
  std::vector<std::string> out;
  for (const auto& b : buckets) out.push_back(b.contains("id") ? b["id"] : b["place"]);
  return out;
}

TEST(PlaceMapData, YearsOfADateText) {
  struct Case {
    const char* text;
    std::vector<int32_t> years;
  };
  // Only runs of up to four digits count as years: "18500" gives none while "185" and "0850" give
  // 185 and 850, and trailing letters such as "1901x" still yield the year. A BC year n becomes 1
  // − n, so 1996 BC is −1995.
  const Case cases[] = {
      {"1850-1852", {1850, 1852}},
      {"abt 1850", {1850}},
      {"18500", {}},
      {"185", {185}},
      // A year before Christ is no year of ours: 1996 BC is -1995, outside any year the filter takes.
      {"ABT 1996 BC", {-1995}},
      {"@#DJULIAN@ BET 1700 AND 1710", {1700, 1710}},
      {"0850", {850}},
      {"", {}},
      {"12 May 1900 or 1901x", {1900, 1901}},
  };
  for (const auto& c : cases) EXPECT_EQ(places::date_years(c.text), c.years) << c.text;
}

TEST(PlaceMapData, BucketsCountriesAndUnresolved) {
  MapTree t;
  // Three texts for Paris ("Paris, France", "Paris", "paris 1er") fall into one bucket, and the
  // whitespace-only notes appear nowhere on the map.
  t.fact(t.ann, "birth", "1850", "Springfield, Australia");
  t.fact(t.ann, "death", "1900", "Paris, France");
  t.fact(t.bob, "birth", "1855", "Paris");
  t.fact(t.bob, "residence", "1880", "paris 1er");
  t.fact(t.cy, "birth", "1860", "New York");
  t.fact(t.cy, "residence", "1870", "USA");  // a country row is a place and a country
  t.fact(t.cy, "death", "1890", "Nowhere");
  t.fact(t.ann, "burial", "1901", "Nowhere ");
  t.fact(t.bob, "census", "1870", "Lonely");  // matched, but its country code has no country row
  t.fact(t.bob, "note", "", "   ");
  t.fact(t.bob, "note", "", "\t");

  auto m = t.map();
  ASSERT_TRUE(m) << m.error();
  // Entries are ordered by people count, most first, then by name. Paris with two people leads,
  // then Lonely, New York, Springfield and United States with one each. The country row for "USA"
  // appears here under its country id.
  EXPECT_EQ(ids((*m)["places"]),
            (std::vector<std::string>{"loc:paris", "loc:lonely", "loc:new-york", "loc:springfield-au", "country:US"}));
  const Json& paris = (*m)["places"][0];
  // Comparing dumped text checks key order as well as values. The personIds come out sorted, and
  // the eventKinds are sorted and given once each across the bucket's three texts.
  EXPECT_EQ(paris.dump(), Json({{"id", "loc:paris"},
                                {"name", "Paris"},
                                {"level", "locality"},
                                {"countryCode", "FR"},
                                {"regionCode", nullptr},
                                {"longitude", 2.35},
                                {"latitude", 48.85},
                                {"peopleCount", 2},
                                {"personIds", {std::min(t.ann, t.bob), std::max(t.ann, t.bob)}},
                                {"eventKinds", {"birth", "death", "residence"}}})
                              .dump());
  EXPECT_EQ(m->at("places").at(2).at("regionCode"), "NY");

  EXPECT_EQ(ids((*m)["countries"]), (std::vector<std::string>{"country:FR", "country:AU", "country:US"}));
  // Cy's death at the unmatched "Nowhere" adds nothing, so the US country entry has only the birth
  // in New York and the residence at the USA row.
  EXPECT_EQ((*m)["countries"][2]["eventKinds"], Json({"birth", "residence"}));
  EXPECT_EQ((*m)["countries"][2]["personIds"], Json({t.cy}));
  // Bob's "Lonely" adds nothing to the countries; the texts with and without a trailing space are two.
  EXPECT_EQ(ids((*m)["unresolved"]), (std::vector<std::string>{"Nowhere", "Nowhere "}));
  EXPECT_EQ((*m)["unresolved"][1]["personIds"], Json({t.ann}));
  // Both counts are 3 here: each of the three people has at least one matched place.
  EXPECT_EQ((*m)["mappedPeopleCount"], 3);
  EXPECT_EQ((*m)["totalPeopleCount"], 3);

  std::vector<std::string> keys;
  for (const auto& [key, _] : m->items()) keys.push_back(key);
  // The answer's top-level keys must come in this order, which the ordered Json type preserves.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"places", "countries", "unresolved", "mappedPeopleCount", "totalPeopleCount"}));
  // An empty filter and one whose every key filters nothing give the same map.
  auto same = t.map({{"eventKinds", Json::array()},
                     {"locationQuery", " ,; "},
                     {"yearStart", nullptr},
                     {"yearEnd", nullptr},
                     {"personIds", Json::array()},
                     {"other", 1}});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, *m);
}

TEST(PlaceMapData, Filters) {
  MapTree t;
  auto range = t.fact(t.ann, "birth", "1850-1950", "Paris");
  auto undated = t.fact(t.bob, "birth", "", "New York");
  auto later = t.fact(t.cy, "death", "abt 1899", "Springfield, Australia");
  auto unmatched = t.fact(t.cy, "residence", "1860", "Nowhere Town");
  struct Case {
    Json filter;
    // A fact stays when one of its years lies within the bounds. The range 1850-1950 passes
    // yearEnd 1900 through 1850 but fails 1860 to 1870, and the undated fact fails any year bound.
    std::vector<std::string> places;  // place bucket ids, then unresolved texts
    int total;
  };
  // Kinds are compared case-sensitively, so "Birth" keeps nothing, while the location query
  // ignores case, as "TOWN" shows.
  const Case cases[] = {
      {{{"yearEnd", 1900}}, {"loc:paris", "loc:springfield-au", "Nowhere Town"}, 2},
      {{{"yearStart", 1860}, {"yearEnd", 1870}}, {"Nowhere Town"}, 1},
      {{{"yearStart", 1900}, {"yearEnd", 1800}}, {}, 0},
      {{{"eventKinds", {"birth"}}}, {"loc:new-york", "loc:paris"}, 2},
      {{{"eventKinds", {"Birth"}}}, {}, 0},
      {{{"personIds", {"nobody"}}}, {}, 0},
      {{{"personIds", {t.cy}}}, {"loc:springfield-au", "Nowhere Town"}, 1},
      // Through the text, or else through the matched place's label.
      {{{"locationQuery", "united states"}}, {"loc:new-york"}, 1},
      {{{"locationQuery", "TOWN"}}, {"Nowhere Town"}, 1},
      {{{"locationQuery", "france"}}, {"loc:paris"}, 1},
  };
  for (const auto& c : cases) {
    auto m = t.map(c.filter);
    ASSERT_TRUE(m) << c.filter.dump() << ": " << m.error();
    auto found = ids((*m)["places"]);
    for (auto& u : ids((*m)["unresolved"])) found.push_back(u);
    EXPECT_EQ(found, c.places) << c.filter.dump();
    EXPECT_EQ((*m)["totalPeopleCount"], c.total) << c.filter.dump();
  }
  (void)range, (void)undated, (void)later, (void)unmatched;

  // A null year bound is accepted, but null kinds or query, a year given as a string, a year too
  // large for a 32-bit signed integer and a non-object filter are each refused while the filter is
  // read.
  for (const Json& bad : {Json{{"eventKinds", nullptr}}, Json{{"locationQuery", nullptr}}, Json{{"yearStart", "1900"}},
                          Json{{"yearEnd", 3000000000LL}}, Json::array()}) {
    auto r = t.map(bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_EQ(r.error().rfind("invalid args `filter` for command `get_place_map`: invalid ", 0), 0) << r.error();
  }
  // A non-object filter is refused with an error naming the PlaceMapFilter struct.
  EXPECT_NE(t.map(Json::array()).error().find("struct PlaceMapFilter"), std::string::npos);
  EXPECT_EQ(t.call("get_place_map", {{"treeId", "x"}, {"filter", Json::object()}}).error(), "Invalid tree ID");
}

TEST(PlaceMapData, AFilterReadsTheTextsAsTheMapDidAndANewGazetteerAfresh) {
  MapTree t;
  t.fact(t.ann, "birth", "1850", "Paris");
  t.fact(t.bob, "birth", "1850", "Nowhere Town");
  auto whole = t.map();
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(ids((*whole)["places"]), std::vector<std::string>{"loc:paris"});
  // Each filter, letter by letter, finds the texts where the whole map put them.
  for (const char* query : {"p", "pa", "paris", "nowhere"}) {
    auto filtered = t.map({{"locationQuery", query}});
    ASSERT_TRUE(filtered) << filtered.error();
    auto found = ids((*filtered)["places"]);
    for (auto& u : ids((*filtered)["unresolved"])) found.push_back(u);
    EXPECT_EQ(found, std::string(query) == "nowhere" ? std::vector<std::string>{"Nowhere Town"}
                                                     : std::vector<std::string>{"loc:paris"})
        << query;
  }
  // A gazetteer file written anew is read anew: Paris is now only the Texan town.
  std::filesystem::remove(t.gaz.gazetteer.path);
  places_fixture::write_gazetteer(t.gaz.gazetteer.path,
                                  {{"loc:paris-tx", "locality", "Paris", "US", std::nullopt},
                                   {"country:US", "country", "United States", "US", std::nullopt}});
  auto again = t.map({{"locationQuery", "par"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(ids((*again)["places"]), std::vector<std::string>{"loc:paris-tx"});
}

TEST(PlaceMapData, StoredDecisionsPlaceFacts) {
  MapTree t;
  auto skipped = t.fact(t.ann, "birth", "1850", "Paris, France");
  auto kept = t.fact(t.ann, "death", "1900", "Paris, France");
  auto chosen = t.fact(t.bob, "birth", "1850", "Springfield");
  auto hand_a = t.fact(t.bob, "residence", "1870", "Old Farm");
  auto hand_b = t.fact(t.cy, "residence", "1870", "Old Farm");
  auto bare = t.fact(t.cy, "birth", "1860", "New York");
  // Each decision comes from a helper, and approvals with no coordinates are filtered out by the
  // loop, so New York's fact is matched by its text alone.
  for (const Json& d : {PlacesTree::decision(skipped, "skipped"), PlacesTree::decision(kept, "permanently_unresolved"),
                        PlacesTree::decision(chosen, "approved", 0, 0, "loc:springfield-mo"),
                        PlacesTree::decision(hand_a, "approved", 51.5, -0.1),
                        PlacesTree::decision(bare, "approved", nullptr, nullptr, nullptr)}) {
    if (d["status"] == "approved" && d["latitude"].is_null()) continue;
    auto saved = t.decide(d);
    ASSERT_TRUE(saved) << saved.error();
  }
  Json labelled = PlacesTree::decision(hand_b, "approved", 52, 1);
  labelled["label"] = "The old farm";
  labelled["countryCode"] = "GB";
  ASSERT_TRUE(t.decide(labelled));

  auto m = t.map();
  ASSERT_TRUE(m) << m.error();
  // A skipped or kept-unresolved fact stays off the map though its text matches one place.
  EXPECT_EQ(ids((*m)["unresolved"]), (std::vector<std::string>{"Paris, France"}));
  // The gazetteer id given with an approval decides the bucket over its 0, 0 coordinates. Hand
  // placements get "manual:" plus the fact id, so the two "Old Farm" facts stay two entries,
  // ordered by name among the one-person entries.
  EXPECT_EQ(ids((*m)["places"]),
            (std::vector<std::string>{"loc:new-york", "manual:" + hand_a, "loc:springfield-mo", "manual:" + hand_b}));
  const Json& by_text = m->at("places").at(1);
  EXPECT_EQ(by_text["name"], "Old Farm");
  // A hand placement given no country code gets an empty code and a null region.
  EXPECT_EQ(by_text["countryCode"], "");
  EXPECT_EQ(by_text["regionCode"], nullptr);
  EXPECT_EQ(by_text["longitude"], -0.1);
  EXPECT_EQ(by_text["personIds"], Json({t.bob}));
  EXPECT_EQ(m->at("places").at(3).at("name"), "The old farm");
  // Hand-placed locations are found only through their recorded text.
  auto farm = t.map({{"locationQuery", "old farm"}});
  EXPECT_EQ(ids((*farm)["places"]).size(), 2u);
  auto by_label = t.map({{"locationQuery", "the old"}});
  EXPECT_EQ((*by_label)["places"], Json::array());
  EXPECT_EQ((*m)["countries"].size(), 1u);
  // Ann's facts are all unresolved, so she counts toward the total but not the mapped people.
  EXPECT_EQ((*m)["mappedPeopleCount"], 2);
  EXPECT_EQ((*m)["totalPeopleCount"], 3);
}

TEST(PlaceMapData, EqualEntriesKeepIdOrder) {
  MapTree t;
  // Three places named alike with one person each, made in descending id order.
  for (const char* id : {"loc:springfield-mo", "loc:springfield-il", "loc:springfield-au"}) {
    // Each loop pass records another Springfield birth for Ann and approves it with the next
    // gazetteer id, so the three buckets tie on name and people count.
    auto f = t.fact(t.ann, "birth", "1850", "Springfield");
    ASSERT_TRUE(t.decide(PlacesTree::decision(f, "approved", 1, 1, id)));
  }
  auto m = t.map();
  ASSERT_TRUE(m) << m.error();
  // Tied entries fall back to ascending id, whatever order they were made in.
  EXPECT_EQ(ids((*m)["places"]),
            (std::vector<std::string>{"loc:springfield-au", "loc:springfield-il", "loc:springfield-mo"}));
  EXPECT_EQ(ids((*m)["countries"]), (std::vector<std::string>{"country:AU", "country:US"}));
}

// The answer is written straight as text: it must be the library's text of the same map, byte for
// byte, and where the library refuses a text that is not UTF-8 the call fails with its sentence.
TEST(PlaceMapData, AnswerTextIsTheLibrarysText) {
  // The bucket's person ids hold a quote and a backslash and its kinds hold non-ASCII bytes, so
  // escaping is exercised in every bucket.
  auto place = [](std::string id, std::string name, double longitude, double latitude,
                  std::optional<std::string> region) {
    return places::PlaceBucket{.id = std::move(id),
                               .name = std::move(name),
                               .level = "locality",
                               .country_code = "GB",
                               .region_code = std::move(region),
                               .longitude = longitude,
                               .latitude = latitude,
                               .people_count = 2,
                               .person_ids = {"p\"1", "p\\2"},
                               .event_kinds = {"birth", "caf\xC3\xA9 \xF0\x9F\x8C\x8D"}};
  };
  // The texts cover control characters, an embedded NUL (the length argument keeps it), non-ASCII
  // bytes, an empty text, quotes and slashes.
  const std::string odd_texts[] = {
      "Tab\there", "line\nbreak\r",  std::string("nul\0byte", 8), "\x01\x1F\x7F", "\xE2\x80\xA8 \xEF\xBB\xBF",
      "",          "\"quoted\" \\ /"};
  places::PlaceMap m;
  // The coordinates cover a tiny value, a large fraction, the −180/90 extremes, a value with a
  // long decimal form and 1e21, so number formatting must match the library's.
  m.places = {place("loc:a", "Hull", 52, -0.1, "ENG"),
              place("manual:f", "\xC3\x85s", 1e-7, 123456789.125, std::nullopt), place("loc:c", "C", -180, 90, ""),
              place("loc:d", "D", 0.30000000000000004, 1e21, "X")};
  m.countries = {place("country:GB", "United Kingdom", -2.5, 54, std::nullopt)};
  for (const auto& text : odd_texts) m.unresolved.push_back({.place = text, .people_count = 1, .person_ids = {text}});
  // The largest uint64 value checks that the count is written without narrowing.
  m.mapped_people_count = 18446744073709551615ull;
  m.total_people_count = 0;
  auto text = places::map_text(m);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->text, Json(m).dump());

  places::PlaceMap empty;
  EXPECT_EQ(places::map_text(empty)->text, Json(empty).dump());

  // Each text is invalid UTF-8; it is added to a copy so the valid map above stays untouched.
  for (std::string broken : {"caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "cut \xE2\x82"}) {
    places::PlaceMap bad = m;
    bad.unresolved.push_back({.place = broken, .people_count = 0, .person_ids = {}});
    std::string refused;
    try {
      (void)Json(bad).dump();
    } catch (const std::exception& e) {
      refused = std::string("JSON error: ") + e.what();
    }
    // The library must refuse each text itself, so the expected error is always the library's own
    // message with the "JSON error: " prefix.
    ASSERT_FALSE(refused.empty());
    auto answer = places::map_text(bad);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), refused);
  }
}

}  // namespace
