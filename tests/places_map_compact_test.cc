// The compact map and the people of one of its entries: together exactly what the whole map answers.

#include <gtest/gtest.h>

#include "large_tree_gen.h"
#include "places/map_compact.h"
#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;

namespace {

struct MapTree : PlacesTree {
  // An empty tree argument falls back to the fixture's own tree_id, so every helper below targets
  // that tree unless a tree id is passed.
  Result<Json> ask(const std::string& command, const Json& filter, const std::string& tree = "") {
    return call(command, {{"treeId", tree.empty() ? tree_id : tree}, {"filter", filter}});
  }
  // Asks for the people of one map entry, named by its id, under the same filter the map was made
  // with.
  Result<Json> people(const Json& filter, const std::string& place_id, const std::string& tree = "") {
    return call("get_place_map_people",
                {{"treeId", tree.empty() ? tree_id : tree}, {"filter", filter}, {"placeId", place_id}});
  }

  // The whole map under the filter, made again from the compact map and the people of each entry as
  // the page looks them up (the places first, then the countries).
  void expect_whole(const Json& filter, const std::string& tree = "") {
    SCOPED_TRACE(filter.dump());
    // Both answers are taken under the same filter and tree, so the compact map plus the per-entry
    // people can be set against the whole map.
    auto whole = ask("get_place_map", filter, tree);
    auto compact = ask("get_place_map_compact", filter, tree);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_TRUE(compact) << compact.error();
    Json made = *compact;
    // Keeps each id's answer so an id met in both lists is asked once and both entries receive the
    // same people.
    std::map<std::string, Json> asked;
    for (const char* list : {"places", "countries"}) {
      for (Json& entry : made[list]) {
        const std::string id = entry["id"];
        if (!asked.contains(id)) {
          auto answer = people(filter, id, tree);
          ASSERT_TRUE(answer) << id << ": " << answer.error();
          asked[id] = (*answer)["personIds"];
        }
        // Assigning personIds adds the key after the entry's other keys, so `made` differs from
        // the whole map in key order; the final comparison undoes that.
        entry["personIds"] = asked[id];
      }
    }
    // The people of an entry listed under the same id among the places are that place's.
    Json first_of_id = Json::object();
    // Countries are written first and places second, so when an id sits in both lists the place
    // entry's people overwrite the country's. For example, the USA row gives "country:US" in both
    // lists, and both expected entries get the place's personIds, matching the single answer per
    // id above.
    for (const char* list : {"countries", "places"}) {
      for (const Json& entry : (*whole)[list]) first_of_id[entry["id"].get<std::string>()] = entry["personIds"];
    }
    Json expected = *whole;
    for (const char* list : {"places", "countries"}) {
      for (Json& entry : expected[list]) {
        entry["personIds"] = first_of_id[entry["id"].get<std::string>()];
      }
    }
    // Unresolved texts carry no people in the compact map, as the check on the first unresolved
    // entry of the first test shows.
    for (Json& entry : expected["unresolved"]) entry.erase("personIds");
    EXPECT_TRUE(made.contains("factKinds"));
    // factKinds exists only in the compact answer; it is dropped so the remaining keys must equal
    // the whole map's exactly.
    made.erase("factKinds");
    // Compared as objects: an entry's people were put back at its end.
    EXPECT_EQ(nlohmann::json::parse(made.dump()), nlohmann::json::parse(expected.dump()));
  }
};

TEST(PlaceMapCompact, GivesTheWholeMapWithTheEntriesPeople) {
  MapTree t;
  auto ann = t.person("Ann"), bob = t.person("Bob"), cy = t.person("Cy");
  t.fact(ann, "birth", "1850", "Springfield, Australia");
  t.fact(ann, "death", "1900", "Paris, France");
  t.fact(bob, "birth", "1855", "Paris");
  t.fact(bob, "residence", "1880", "paris 1er");
  t.fact(cy, "birth", "1860", "New York");
  t.fact(cy, "residence", "1870", "USA");  // a country row is a place and a country, with one id
  t.fact(cy, "death", "1890", "Nowhere");
  t.fact(ann, "burial", "1901", "Nowhere ");
  t.fact(bob, "census", "1870", "Lonely");
  t.fact(bob, "note", "", "   ");
  auto farm = t.fact(bob, "residence", "1870", "Old Farm");
  auto skipped = t.fact(ann, "christening", "1850", "Paris, France");
  // One fact is placed by hand with coordinates and another is skipped, so decisions are covered
  // alongside gazetteer matches, unresolved texts and a blank place.
  ASSERT_TRUE(t.decide(PlacesTree::decision(farm, "approved", 51.5, -0.1)));
  ASSERT_TRUE(t.decide(PlacesTree::decision(skipped, "skipped")));

  // The filters cover no filter, an empty kind list, a kind subset, a year bound, a reversed year
  // range that keeps nothing, text queries, one person and an unknown person.
  for (const Json& filter :
       {Json::object(), Json{{"eventKinds", Json::array()}}, Json{{"eventKinds", {"birth", "death"}}},
        Json{{"yearEnd", 1870}}, Json{{"yearStart", 1900}, {"yearEnd", 1800}}, Json{{"locationQuery", "paris"}},
        Json{{"locationQuery", "united states"}}, Json{{"personIds", {cy}}}, Json{{"personIds", {"nobody"}}}}) {
    t.expect_whole(filter);
  }

  // Every kind of the tree's facts, each once, ascending, whatever the filter keeps: those with a
  // blank place too.
  const Json every_kind = {"birth", "burial", "census", "christening", "death", "note", "residence"};
  // The list stays the same under a filter that keeps only deaths and under one that keeps nobody,
  // and it includes "note" from a blank place and "christening" from a skipped fact.
  for (const Json& filter : {Json::object(), Json{{"eventKinds", {"death"}}}, Json{{"personIds", {"nobody"}}}}) {
    auto compact = t.ask("get_place_map_compact", filter);
    ASSERT_TRUE(compact) << compact.error();
    EXPECT_EQ((*compact)["factKinds"], every_kind) << filter.dump();
  }
  auto compact = t.ask("get_place_map_compact", Json::object());
  EXPECT_EQ(compact->at("unresolved").at(0), (Json{{"place", "Nowhere"}, {"peopleCount", 1}}));
  // Place entries in the compact map carry no personIds; those come only from
  // get_place_map_people.
  EXPECT_FALSE(compact->at("places").at(0).contains("personIds"));
}

TEST(PlaceMapCompact, GeneratedTree) {
  MapTree t;
  auto built = large_tree::build_tree(t.ts.store, "Generated", large_tree::Shape::broad, 1500,
                                      large_tree::place_texts(&t.gaz.gazetteer, 40, 7), 5);
  ASSERT_TRUE(built) << built.error();
  auto whole = t.ask("get_place_map", Json::object(), built->tree_id);
  ASSERT_TRUE(whole) << whole.error();
  // The generated tree must give more than two places and more than two unresolved texts, so the
  // comparison covers lists with several entries.
  ASSERT_GT((*whole)["places"].size(), 2u);
  ASSERT_GT((*whole)["unresolved"].size(), 2u);
  for (const Json& filter : {Json::object(), Json{{"eventKinds", {"birth"}}}, Json{{"yearStart", 1900}}}) {
    t.expect_whole(filter, built->tree_id);
  }
}

TEST(PlaceMapCompact, KeptUntilTheTreeChanges) {
  MapTree t;
  auto ann = t.person("Ann");
  auto birth = t.fact(ann, "birth", "1850", "Paris");
  const Json every = Json::object();
  // reads() counts the map being built, so differences from this starting value count only the
  // reads made here.
  const uint64_t before = places::kept_maps().reads();
  ASSERT_TRUE(t.ask("get_place_map_compact", every));
  ASSERT_TRUE(t.people(every, "loc:paris"));
  ASSERT_TRUE(t.ask("get_place_map_compact", every));
  // The people call and the repeated compact call under the same filter reuse the kept map: three
  // calls, one read.
  EXPECT_EQ(places::kept_maps().reads() - before, 1u);

  // Another filter reads again; so does any change of the tree, a decision included.
  ASSERT_TRUE(t.ask("get_place_map_compact", {{"eventKinds", {"birth"}}}));
  EXPECT_EQ(places::kept_maps().reads() - before, 2u);
  auto bob = t.person("Bob");
  t.fact(bob, "birth", "1860", "Paris");
  // Bob's new fact changes the tree, so this call under the already-seen birth filter reads again
  // and finds both Ann and Bob.
  auto after = t.people({{"eventKinds", {"birth"}}}, "loc:paris");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ((*after)["personIds"].size(), 2u);
  EXPECT_EQ(places::kept_maps().reads() - before, 3u);
  ASSERT_TRUE(t.decide(PlacesTree::decision(birth, "skipped")));
  auto decided = t.ask("get_place_map_compact", {{"eventKinds", {"birth"}}});
  // After skipping Ann's birth, Paris keeps only Bob, and Ann's skipped text shows up as
  // unresolved "Paris".
  EXPECT_EQ(decided->at("places").at(0).at("peopleCount"), 1);
  EXPECT_EQ(decided->at("unresolved").at(0).at("place"), "Paris");
  t.expect_whole({{"eventKinds", {"birth"}}});
  // kept_maps() is reached as a free function, not through this fixture, so its kept maps are
  // cleared here.
  places::kept_maps().forget_all();
}

TEST(PlaceMapCompact, Refusals) {
  MapTree t;
  auto ann = t.person("Ann");
  t.fact(ann, "birth", "1850", "Paris");
  t.fact(ann, "death", "1850", "Nowhere");
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Under the death filter Ann's only fact lies at the unmatched "Nowhere", so "loc:paris" is not
  // an entry of that map.
  const Case cases[] = {
      {"get_place_map_compact", {{"treeId", "x"}, {"filter", Json::object()}}, "Invalid tree ID"},
      {"get_place_map_people",
       {{"treeId", "x"}, {"filter", Json::object()}, {"placeId", "loc:paris"}},
       "Invalid tree ID"},
      {"get_place_map_people",
       {{"treeId", t.tree_id}, {"filter", Json::object()}, {"placeId", "loc:york"}},
       "Unknown map place"},
      // An unmatched text is no entry of the map.
      {"get_place_map_people",
       {{"treeId", t.tree_id}, {"filter", Json::object()}, {"placeId", "Nowhere"}},
       "Unknown map place"},
      {"get_place_map_people",
       {{"treeId", t.tree_id}, {"filter", {{"eventKinds", {"death"}}}}, {"placeId", "loc:paris"}},
       "Unknown map place"},
  };
  for (const auto& c : cases) {
    auto r = t.call(c.command, c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.args.dump();
  }
  for (const char* command : {"get_place_map_compact", "get_place_map_people"}) {
    auto r = t.call(command, {{"treeId", t.tree_id}, {"filter", {{"yearStart", "1900"}}}, {"placeId", "loc:paris"}});
    ASSERT_FALSE(r);
    // rfind at position 0 tests that the error starts with the command-specific prefix; a year
    // given as a string is refused before any tree is read.
    EXPECT_EQ(r.error().rfind(std::string("invalid args `filter` for command `") + command + "`", 0), 0) << r.error();
  }
  auto r = t.call("get_place_map_people", {{"treeId", t.tree_id}, {"filter", Json::object()}});
  ASSERT_FALSE(r);
  // A missing placeId is refused with an error naming the missing key.
  EXPECT_NE(r.error().find("placeId"), std::string::npos) << r.error();
}

}  // namespace
