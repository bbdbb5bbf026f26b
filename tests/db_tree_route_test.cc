// The route from the Home person walked over the links kept in memory gives the route the walk
// through the indexes gives, and both the route the canvas takes over the whole tree core: the same
// people, the same links, the same choice between equally short routes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/people.h"
#include "db/tree_route.h"
#include "db/tree_window.h"
#include "support/support.h"
#include "tree_route_words.h"

using nlohmann::json;
using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

using tree_route_words::Words;

// The canvas's route over the core's relationships: breadth first, each person's links (a link to
// oneself seen from both ends) sorted stably by kind, then by the other person's id.
Words canvas_route(const json& relationships, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return {};
  struct Near {
    const json* relationship;
    std::string other;
  };
  std::map<std::string, std::vector<Near>> links;
  for (const auto& r : relationships) {
    links[r["fromId"]].push_back({&r, r["toId"]});
    links[r["toId"]].push_back({&r, r["fromId"]});
  }
  struct Reached {
    std::string from, relationship;
  };
  std::map<std::string, std::optional<Reached>> reached{{from, std::nullopt}};
  std::vector<std::string> queue{from};
  for (size_t head = 0; head < queue.size(); ++head) {
    std::string id = queue[head];
    std::vector<Near> near = links[id];
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
      const std::string &ka = (*a.relationship)["kind"].get_ref<const std::string&>(),
                        &kb = (*b.relationship)["kind"].get_ref<const std::string&>();
      if (ka != kb) return ka < kb;
      return a.other < b.other;
    });
    for (const auto& link : near) {
      if (reached.contains(link.other)) continue;
      reached[link.other] = Reached{id, (*link.relationship)["id"]};
      if (link.other != to) {
        queue.push_back(link.other);
        continue;
      }
      Words words;
      for (std::string at = to; reached[at]; at = reached[at]->from) {
        words.push_back(reached[at]->from + ">" + reached[at]->relationship + ">" + at);
      }
      std::reverse(words.begin(), words.end());
      return words;
    }
  }
  return {};
}

struct TreeRoute : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);

  void SetUp() override { db::kept_route_links().forget_all(); }
  void TearDown() override { db::kept_route_links().forget_all(); }

  void exec(const std::string& sql) {
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(sql)) << sql << ": " << conn->error_text();
  }

  // People named by `people` and links "from to kind" (ids, kinds as given); links to ids that are
  // no person are only found in damaged data, which the checks of the tables keep out.
  void make(const std::vector<std::string>& people, const std::vector<std::array<std::string, 3>>& links) {
    std::string sql = "PRAGMA foreign_keys=OFF; DELETE FROM relationships; DELETE FROM people;";
    for (size_t i = 0; i < people.size(); ++i) {
      sql += "INSERT INTO people(id,name,living_status,sex,version) VALUES(" + quoted(people[i]) + ",'P" +
             std::to_string(i) + "','unknown','',1);";
    }
    for (size_t i = 0; i < links.size(); ++i) {
      sql += "INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r" + std::to_string(i) + "'," +
             quoted(links[i][0]) + "," + quoted(links[i][1]) + "," + quoted(links[i][2]) + ",'user');";
    }
    exec(sql + "PRAGMA foreign_keys=ON;");
  }

  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }

  json core() {
    auto text = db::load_tree_core_json(t.store, tree);
    EXPECT_TRUE(text) << text.error();
    return json::parse(text->text);
  }

  // The route's hops as "from>relationship>to", checking each relationship is the core's item.
  // `links_by_index` 0 walks over the kept links from the start, SIZE_MAX through the indexes alone;
  // nullopt asks get_tree_route.
  Words route(const json& whole, const std::string& from, const std::string& to, std::optional<size_t> links_by_index) {
    auto text = links_by_index ? db::walk_tree_route(t.store, tree, from, to, *links_by_index)
                               : db::get_tree_route(t.store, tree, from, to);
    EXPECT_TRUE(text) << text.error();
    if (!text) return {"failed"};
    return tree_route_words::words_of(json::parse(text->text), whole["relationships"]);
  }

  // Every pair of `ids` (and ones no link names) routed through the indexes alone, over the kept
  // links from the start or after a few people, as get_tree_route does (over the links kept by then),
  // and as the canvas does over the whole core.
  void expect_same_routes(std::vector<std::string> ids) {
    json whole = core();
    ids.push_back("");
    ids.push_back("nobody");
    for (const auto& from : ids) {
      for (const auto& to : ids) {
        SCOPED_TRACE(from + " to " + to);
        Words expected = canvas_route(whole["relationships"], from, to);
        EXPECT_EQ(route(whole, from, to, SIZE_MAX), expected);
        EXPECT_EQ(route(whole, from, to, 0), expected);
        EXPECT_EQ(route(whole, from, to, 2), expected);
        EXPECT_EQ(route(whole, from, to, std::nullopt), expected);
      }
    }
  }
};

TEST_F(TreeRoute, KeptLinksGiveTheRouteOfTheIndexesAndOfTheCanvas) {
  using Links = std::vector<std::array<std::string, 3>>;
  struct Case {
    const char* name;
    std::vector<std::string> people;
    Links links;
  };
  const std::vector<Case> cases = {
      {"a line",
       {"a", "b", "c", "d"},
       {{"a", "b", "biological_parent"}, {"b", "c", "biological_parent"}, {"c", "d", "step_parent"}}},
      {"a cycle",
       {"a", "b", "c", "d", "e"},
       {{"a", "b", "spouse"},
        {"b", "c", "partner"},
        {"c", "d", "spouse"},
        {"d", "e", "partner"},
        {"e", "a", "spouse"}}},
      // Four routes of two links from a to z: by kind first, then by the middle person's id, then by
      // the table's order between two links of one kind to one person.
      {"equal routes by kind",
       {"a", "m1", "m2", "m3", "z"},
       {{"a", "m3", "spouse"},
        {"a", "m2", "adoptive_parent"},
        {"m2", "z", "spouse"},
        {"m3", "z", "adoptive_parent"},
        {"a", "m1", "spouse"},
        {"m1", "z", "biological_parent"}}},
      {"equal routes by id",
       {"a", "m10", "m9", "mA", "z"},
       {{"a", "m9", "spouse"},
        {"a", "mA", "spouse"},
        {"a", "m10", "spouse"},
        {"m9", "z", "spouse"},
        {"mA", "z", "spouse"},
        {"m10", "z", "spouse"}}},
      {"equal routes by table order",
       {"a", "b", "z"},
       {{"a", "b", "spouse"}, {"b", "a", "spouse"}, {"b", "z", "partner"}, {"z", "b", "partner"}}},
      {"disconnected people", {"a", "b", "c", "d", "lone"}, {{"a", "b", "spouse"}, {"c", "d", "spouse"}}},
      {"self and dangling links",
       {"a", "b", "c"},
       {{"a", "a", "spouse"},
        {"a", "ghost", "biological_parent"},
        {"ghost", "b", "biological_parent"},
        {"b", "b", "partner"},
        {"c", "ghost2", "partner"},
        {"ghost", "ghost", "spouse"}}},
      // The Home person's record is gone; links to the id still lead the way.
      {"the Home person missing", {"b", "c"}, {{"home", "b", "biological_parent"}, {"b", "c", "biological_parent"}}},
      {"no links at all", {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.people, c.links);
    std::vector<std::string> ids = c.people;
    for (const auto& link : c.links) {
      for (const auto& end : {link[0], link[1]}) {
        if (std::find(ids.begin(), ids.end(), end) == ids.end()) ids.push_back(end);
      }
    }
    ids.push_back("home");
    expect_same_routes(ids);
  }
}

TEST_F(TreeRoute, SeededRandomTreesGiveTheSameRoutes) {
  // Short ids of mixed case, digits, punctuation and more than ASCII, so that ties by id meet every
  // kind of byte; a few kinds, links to oneself, twice between two people and to no person.
  const std::vector<std::string> kinds = {"biological_parent", "adoptive_parent", "step_parent",
                                          "unknown_parent",    "spouse",          "partner"};
  const std::vector<std::string> letters = {"a", "b", "B", "z", "0", "9", "_", "-", "é", "Ω"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::string> people;
    while (people.size() < 14) {
      std::string id = letters[pick(letters.size())];
      if (pick(3) != 0) id += letters[pick(letters.size())];
      if (std::find(people.begin(), people.end(), id) == people.end()) people.push_back(id);
    }
    std::vector<std::array<std::string, 3>> links;
    for (int i = 0; i < 20; ++i) {
      std::string from = pick(12) == 0 ? "ghost" : people[pick(people.size())];
      std::string to = pick(5) == 0 ? from : people[pick(people.size())];
      links.push_back({from, to, kinds[pick(kinds.size())]});
      if (pick(6) == 0) links.push_back({to, from, kinds[pick(kinds.size())]});
    }
    make(people, links);
    std::vector<std::string> ids = people;
    ids.push_back("ghost");
    expect_same_routes(ids);
  }
}

TEST_F(TreeRoute, LinksAreKeptUntilTheTreeChanges) {
  make({"a", "b", "c"}, {{"a", "b", "spouse"}, {"b", "c", "biological_parent"}});
  json whole = core();
  uint64_t reads = db::kept_route_links().reads();
  EXPECT_EQ(route(whole, "a", "c", 0), (Words{"a>r0>b", "b>r1>c"}));
  EXPECT_EQ(route(whole, "c", "a", 0), (Words{"c>r1>b", "b>r0>a"}));
  EXPECT_EQ(route(whole, "a", "b", 0), (Words{"a>r0>b"}));
  EXPECT_EQ(db::kept_route_links().reads(), reads + 1);

  // A shorter way in, made through another connection: the next route reads the links again.
  exec("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r9','a','c','partner','user')");
  whole = core();
  EXPECT_EQ(route(whole, "a", "c", 0), (Words{"a>r9>c"}));
  EXPECT_EQ(db::kept_route_links().reads(), reads + 2);
  // get_tree_route walks what is kept while it is current; after a change it walks through the
  // indexes until it goes far, without reading the links whole.
  EXPECT_EQ(route(whole, "c", "a", std::nullopt), (Words{"c>r9>a"}));
  EXPECT_EQ(db::kept_route_links().reads(), reads + 2);
  exec("DELETE FROM relationships WHERE id IN ('r9','r0')");
  whole = core();
  EXPECT_EQ(route(whole, "a", "c", std::nullopt), Words{});
  EXPECT_EQ(db::kept_route_links().reads(), reads + 2);
  EXPECT_EQ(route(whole, "a", "c", 0), Words{});
  EXPECT_EQ(db::kept_route_links().reads(), reads + 3);

  // Another tree's route lets the first tree's links go; coming back reads them again.
  std::string other = add_raw_tree(t.store, "Other");
  EXPECT_TRUE(db::walk_tree_route(t.store, other, "x", "y", 0));
  EXPECT_EQ(db::kept_route_links().reads(), reads + 4);
  EXPECT_EQ(route(whole, "b", "c", 0), (Words{"b>r1>c"}));
  EXPECT_EQ(db::kept_route_links().reads(), reads + 5);
  EXPECT_FALSE(db::walk_tree_route(t.store, "no-such-tree", "a", "b", 0));
}

}  // namespace
