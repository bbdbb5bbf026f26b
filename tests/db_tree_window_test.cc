// The canvas's reads of a family at a time answer as the whole tree core does for the same people:
// the same person and relationship items, in the core's order, and every link the canvas looks at.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "db/people.h"
#include "db/tree_window.h"
#include "support/support.h"
#include "tree_route_words.h"

using nlohmann::json;
using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

struct TreeWindow : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);

  void exec(const std::string& sql) {
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(sql)) << sql << ": " << conn->error_text();
  }

  // Three generations and a great-grandchild line, a couple, a partner, a link to an id that is no
  // person, a link to oneself, names that tie, differ only in case or need more than ASCII lower-casing.
  void add_family() {
    // A link to no person is only found in damaged data, which the checks of the tables keep out.
    exec(R"SQL(
      PRAGMA foreign_keys=OFF;
      INSERT INTO people(id,name,living_status,sex,preferred_birth_fact_id,version) VALUES
        ('a','Ann Lee','deceased','F','fa1',2),('b','Bob Lee','deceased','M',NULL,1),
        ('c','Cara Lee','living','F',NULL,1),('d','Dan Lee','unknown','M',NULL,1),
        ('e','Eve Lee','unknown','F',NULL,1),('f','Fay Lee','unknown','',NULL,1),
        ('g','Gus Lee','unknown','M',NULL,1),('h','Hal Lee','unknown','M',NULL,1),
        ('x','ZOË "Zed"','unknown','F',NULL,1),('y','ΟΔΟΣ','unknown','',NULL,1),
        ('s','Ann Lee','unknown','',NULL,4),('k','ann','unknown','',NULL,1),
        ('p','Pat','unknown','',NULL,1),('q1','Quinn','unknown','',NULL,1),('q2','Quill','unknown','',NULL,1),
        ('t','Tam','unknown','',NULL,1);
      INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) VALUES
        ('fa1','a','birth','1801','York','','user'),('fa2','a','birth','1800','Hull','','gedcom'),
        ('fa3','a','death','1870','','','user'),('fc1','c','death','','','','user'),
        ('fc2','c','residence','1850','','','user');
      INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) VALUES
        ('r1','a','c','biological_parent','user',NULL),('r2','b','c','biological_parent','gedcom',NULL),
        ('r3','a','b','spouse','user',NULL),('r4','a','d','biological_parent','user',NULL),
        ('r5','c','e','biological_parent','user',NULL),('r6','e','f','step_parent','user',NULL),
        ('r7','f','g','biological_parent','user',NULL),('r8','g','h','unknown_parent','user',NULL),
        ('r9','d','x','partner','user',NULL),('r10','c','ghost','biological_parent','user',NULL),
        ('r11','h','h','spouse','user',NULL),('r12','y','x','adoptive_parent','user',NULL),
        ('r13','p','q2','spouse','user',NULL),('r14','p','q1','adoptive_parent','user',NULL),
        ('r15','q2','t','biological_parent','user',NULL),('r16','q1','t','biological_parent','user',NULL),
        ('r17','p','q1','spouse','user',NULL);
      PRAGMA foreign_keys=ON;
    )SQL");
  }

  json core() {
    auto text = db::load_tree_core_json(t.store, tree);
    EXPECT_TRUE(text) << text.error();
    return json::parse(text->text);
  }

  json answer(const Result<db::JsonText>& text) {
    EXPECT_TRUE(text) << text.error();
    return text ? json::parse(text->text) : json();
  }
};

// The ids reached from `start` within `depth` links of any kind over the core's relationships.
std::set<std::string> within(const json& relationships, const std::vector<std::string>& start, int depth) {
  std::map<std::string, int> reached;
  std::deque<std::string> queue;
  for (const auto& id : start) {
    if (reached.emplace(id, 0).second) queue.push_back(id);
  }
  while (!queue.empty()) {
    std::string id = queue.front();
    queue.pop_front();
    if (reached[id] == depth) continue;
    for (const auto& r : relationships) {
      for (auto [end, other] : {std::pair{"fromId", "toId"}, std::pair{"toId", "fromId"}}) {
        if (r[end] == id && reached.emplace(r[other], reached[id] + 1).second) queue.push_back(r[other]);
      }
    }
  }
  std::set<std::string> ids;
  for (const auto& [id, d] : reached) ids.insert(id);
  return ids;
}

TEST_F(TreeWindow, FamiliesAreTheCoresItemsAroundThePeopleAskedAbout) {
  add_family();
  json whole = core();
  const std::vector<std::vector<std::string>> asked = {{"a"},     {"c"},      {"h"}, {"s"},      {"x"},          {"p"},
                                                       {"ghost"}, {"nobody"}, {},    {"e", "a"}, {"c", "c", "t"}};
  for (const auto& ids : asked) {
    SCOPED_TRACE(json(ids).dump());
    json family = answer(db::load_tree_family(t.store, tree, ids));
    // Every relationship with an end within two links, in the core's order.
    std::set<std::string> near = within(whole["relationships"], ids, db::kFamilyLinkDepth);
    json expected_links = json::array();
    std::set<std::string> named(ids.begin(), ids.end());
    for (const auto& r : whole["relationships"]) {
      if (near.contains(r["fromId"]) || near.contains(r["toId"])) {
        expected_links.push_back(r);
        named.insert(r["fromId"].get<std::string>());
        named.insert(r["toId"].get<std::string>());
      }
    }
    EXPECT_EQ(family["relationships"], expected_links);
    // The people they name and the people asked about, as the core writes them and in its order.
    json expected_people = json::array();
    for (const auto& person : whole["people"]) {
      if (named.contains(person["id"])) expected_people.push_back(person);
    }
    EXPECT_EQ(family["people"], expected_people);
  }
  // The families of everyone together hold the whole core.
  std::set<std::string> people, links;
  for (const auto& person : whole["people"]) {
    json family = answer(db::load_tree_family(t.store, tree, {person["id"].get<std::string>()}));
    for (const auto& p : family["people"]) people.insert(p.dump());
    for (const auto& r : family["relationships"]) links.insert(r.dump());
  }
  EXPECT_EQ(people.size(), whole["people"].size());
  EXPECT_EQ(links.size(), whole["relationships"].size());
  for (const auto& person : whole["people"]) EXPECT_TRUE(people.contains(person.dump())) << person.dump();
  for (const auto& r : whole["relationships"]) EXPECT_TRUE(links.contains(r.dump())) << r.dump();
}

TEST_F(TreeWindow, FamilyRefusesTooManyPeopleAndAnUnknownTree) {
  std::vector<std::string> many(201, "a");
  auto refused = db::load_tree_family(t.store, tree, many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many people asked for");
  EXPECT_FALSE(db::load_tree_family(t.store, "no-such-tree", {"a"}));
  EXPECT_FALSE(db::get_tree_outline(t.store, "no-such-tree", std::nullopt));
  EXPECT_FALSE(db::find_tree_people(t.store, "no-such-tree", "a"));
  EXPECT_FALSE(db::get_tree_route(t.store, "no-such-tree", "a", "b"));
}

TEST_F(TreeWindow, OutlineCountsHomeAndFirstPerson) {
  EXPECT_EQ(answer(db::get_tree_outline(t.store, tree, std::nullopt)),
            json::parse(R"({"peopleCount":0,"relationshipCount":0,"homePersonId":null,"firstPersonId":null,
                            "hasPerson":false})"));
  add_family();
  exec("UPDATE meta SET value='c' WHERE key='home_person_id'");
  json whole = core();
  json outline = answer(db::get_tree_outline(t.store, tree, std::string("h")));
  EXPECT_EQ(outline["peopleCount"], whole["people"].size());
  EXPECT_EQ(outline["relationshipCount"], whole["relationships"].size());
  EXPECT_EQ(outline["homePersonId"], "c");
  EXPECT_EQ(outline["firstPersonId"], whole["people"][0]["id"]);
  EXPECT_EQ(outline["hasPerson"], true);
  EXPECT_EQ(answer(db::get_tree_outline(t.store, tree, std::string("ghost")))["hasPerson"], false);
  // A Home person that is gone reads as none, as in the core.
  exec("UPDATE meta SET value='gone' WHERE key='home_person_id'");
  EXPECT_EQ(answer(db::get_tree_outline(t.store, tree, std::nullopt))["homePersonId"], nullptr);
}

TEST_F(TreeWindow, FinderMatchesNamesAndATrailingBlankInTheCoresOrder) {
  add_family();
  json whole = core();
  auto ids_of = [&](const json& people) {
    std::vector<std::string> ids;
    for (const auto& p : people) ids.push_back(p["id"]);
    return ids;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"ann", {"a", "s", "k"}},  // ties and case: the core's order
      {"ANN LEE", {"a", "s"}},
      {"ann ", {"a", "s", "k"}},  // the blank after the name
      {"pat ", {"p"}},
      {"pat l", {}},
      {"lee ", {"a", "s", "b", "c", "d", "e"}},  // at most six
      {"zoë", {"x"}},
      {"\"zed\"", {"x"}},
      {"οδοσ", {}},  // the name's last sigma lower-cases to a final one
      {"οδος", {"y"}},
      {"", {}},
      {"   ", {}},
      {"nobody", {}},
  };
  for (const auto& [query, ids] : cases) {
    SCOPED_TRACE(query);
    json found = answer(db::find_tree_people(t.store, tree, query));
    EXPECT_EQ(ids_of(found), ids);
    // Each as the core writes it.
    for (const auto& person : found) {
      bool same = false;
      for (const auto& p : whole["people"]) same = same || p == person;
      EXPECT_TRUE(same) << person.dump();
    }
  }
}

TEST_F(TreeWindow, RouteIsTheShortestChainTakenByKindThenId) {
  add_family();
  json whole = core();
  // Walked through the indexes, and over the links kept in memory from the first person met on.
  for (size_t links_by_index : {db::kRouteLinksByIndex, size_t{0}, SIZE_MAX}) {
    SCOPED_TRACE(links_by_index);
    auto route = [&](const std::string& from, const std::string& to) {
      return tree_route_words::words_of(answer(db::walk_tree_route(t.store, tree, from, to, links_by_index)),
                                        whole["relationships"]);
    };
    using tree_route_words::Words;
    EXPECT_EQ(route("a", "h"), (Words{"a>r1>c", "c>r5>e", "e>r6>f", "f>r7>g", "g>r8>h"}));
    EXPECT_EQ(route("h", "a"), (Words{"h>r8>g", "g>r7>f", "f>r6>e", "e>r5>c", "c>r1>a"}));
    EXPECT_EQ(route("d", "b"), (Words{"d>r4>a", "a>r3>b"}));
    // Both ways to t are two links long: "adoptive_parent" comes before "spouse", and of the two links
    // between p and q1 the adoptive one is taken.
    EXPECT_EQ(route("p", "t"), (Words{"p>r14>q1", "q1>r16>t"}));
    EXPECT_EQ(route("t", "p"), (Words{"t>r16>q1", "q1>r14>p"}));
    EXPECT_EQ(route("a", "ghost"), (Words{"a>r1>c", "c>r10>ghost"}));
    EXPECT_EQ(route("a", "p"), Words{});
    EXPECT_EQ(route("a", "a"), Words{});
    EXPECT_EQ(route("", "a"), Words{});
    EXPECT_EQ(route("h", "nobody"), Words{});
  }
}

}  // namespace
