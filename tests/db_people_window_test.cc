/*
 * Checks list_people_window, which returns one window of matching people as JSON text with the
 * match total and offset, and lowered_search_text, which builds the text a query is matched
 * against. The fixture's expected() derives the reference answer from load_tree_core, so every
 * window must equal the core's summaries, in the core's order, sliced by offset and limit. plant
 * seeds tying names, variants, letters beyond ASCII and LIKE's wildcards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/people.h"
#include "db/people_window.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

const char* kUnknownTree = "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d";

struct PeopleWindowFixture : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  db::Connection conn() { return *t.store.tree(tree); }
  void exec(const std::string& sql) { ASSERT_TRUE(conn().exec(sql)) << sql; }

  // The answer a window must give: the tree core's summaries of the chosen people, in its order.
  std::string expected(const std::vector<std::string>& ids, int64_t offset, int64_t limit) {
    // ids only choose people; their order is ignored because the loop walks the core's list. The
    // total counts every chosen person, whatever the window.
    auto core = db::load_tree_core(t.store, tree);
    EXPECT_TRUE(core) << core.error();
    std::vector<const db::Person*> matched;
    for (const auto& p : core->people) {
      if (std::find(ids.begin(), ids.end(), p.id) != ids.end()) matched.push_back(&p);
    }
    std::string out =
        "{\"total\":" + std::to_string(matched.size()) + ",\"offset\":" + std::to_string(offset) + ",\"people\":[";
    // Stops at the end of the matches: with 3 matches, offset 2 and limit 2 write only the third,
    // and an offset at or past the end writes no one.
    for (int64_t i = offset; i < offset + limit && i < static_cast<int64_t>(matched.size()); ++i) {
      if (i != offset) out += ',';
      db::write_json(out, *matched[i]);
    }
    return out + "]}";
  }
};

// People with names that tie, variants, letters beyond ASCII in both cases, and LIKE's wildcards.
void plant(PeopleWindowFixture& f) {
  // The three people named Kay are planted as k3, k1, k2; the expected lists below follow planting
  // order, not name or id order.
  f.exec(R"SQL(
    INSERT INTO people(id,name,living_status,sex,preferred_birth_fact_id,version) VALUES
      ('k3','Kay','living','F',NULL,2),('a','Ada Lovelace','deceased','F','fa1',1),('k1','Kay','unknown','',NULL,1),
      ('z1','Zoë','unknown','',NULL,1),('z2','ZOË','unknown','',NULL,1),('pc','100% Smith','unknown','',NULL,1),
      ('u','Mary_Ann','unknown','',NULL,1),('x','MaryXAnn','unknown','',NULL,1),('b','Bob','unknown','M',NULL,3),
      ('e','ÉLISE Durand','unknown','',NULL,1),('g','ΟΔΥΣΣΕΥΣ','unknown','',NULL,1),('i','İris','unknown','',NULL,1),
      ('k2','Kay','unknown','',NULL,1);
    INSERT INTO names(id,person_id,value) VALUES('n1','b','Robert Lovelace'),('n2','b','Bobby'),('n3','a','Ada King'),
      ('n4','k2','Kathleen');
    INSERT INTO facts(id,person_id,kind,date_text,place,provenance) VALUES
      ('fa1','a','birth','1815','London','user'),('fa2','a','death','1852','','gedcom'),('fa3','a','birth','1814','','user'),
      ('fb1','b','birth','','','user'),('fb2','b','birth','1850','','user'),('fb3','b','residence','1840','','user'),
      ('fk','k1','death','1900','','user');
  )SQL");
}

}  // namespace

TEST_F(PeopleWindowFixture, MatchesAsThePageDidAndInTheTreeCoresOrder) {
  plant(*this);
  const std::vector<std::string> everyone = {"k3", "a", "k1", "z1", "z2", "pc", "u", "x", "b", "e", "g", "i", "k2"};
  struct Case {
    std::optional<std::string> query;
    std::optional<std::vector<std::string>> ids;
    std::vector<std::string> expected;
  };
  // Letters beyond ASCII are lowercased here, so "zoë" finds both Zoë and ZOË. The query is one
  // substring of name and variants joined by spaces: "bob bobby" matches Bob, "robert bobby" does
  // not. An id list restricts the result, ignores unknown ids and keeps core order; an empty list
  // selects no one.
  const Case cases[] = {
      {std::nullopt, std::nullopt, everyone},
      {"", std::nullopt, everyone},
      {"lovelace", std::nullopt, {"a", "b"}},
      {"ada", std::nullopt, {"a"}},
      {"zoë", std::nullopt, {"z1", "z2"}},  // lower-cased beyond ASCII, unlike SQL's LIKE
      {"élise", std::nullopt, {"e"}},
      {"οδυσσευς", std::nullopt, {"g"}},  // a final sigma lowers to ς
      {"οδυσσευσ", std::nullopt, {}},
      {"i̇ris", std::nullopt, {"i"}},  // İ lowers to i and a combining dot
      {"iris", std::nullopt, {}},
      {"0%", std::nullopt, {"pc"}},
      {"y_a", std::nullopt, {"u"}},
      {"%", std::nullopt, {"pc"}},
      {"bob bobby", std::nullopt, {"b"}},  // the name and its variants are one text
      {"bobby robert", std::nullopt, {"b"}},
      {"robert bobby", std::nullopt, {}},
      {"kathleen", std::nullopt, {"k2"}},
      {"kay", std::nullopt, {"k3", "k1", "k2"}},
      {"kay", std::vector<std::string>{"k2", "k3", "nobody"}, {"k3", "k2"}},
      {std::nullopt, std::vector<std::string>{"b", "a"}, {"a", "b"}},
      {std::nullopt, std::vector<std::string>{}, {}},
      {"nobody", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.value_or("(none)"));
    // The whole list in one window, then in windows of several sizes laid end to end.
    auto whole = db::list_people_window(t.store, tree, c.query, c.ids, 0, 10000);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->text, expected(c.expected, 0, 10000));
    for (int64_t size : {1, 2, 5}) {
      // The offset runs up to the match count itself, so with size 1 the last window starts
      // exactly at the end and must be empty.
      for (int64_t offset = 0; offset <= static_cast<int64_t>(c.expected.size()); offset += size) {
        auto part = db::list_people_window(t.store, tree, c.query, c.ids, offset, size);
        ASSERT_TRUE(part) << part.error();
        EXPECT_EQ(part->text, expected(c.expected, offset, size)) << offset << "+" << size;
      }
    }
  }
  // Past the end: the count, and no people.
  EXPECT_EQ(db::list_people_window(t.store, tree, std::nullopt, std::nullopt, 50, 10)->text,
            R"({"total":13,"offset":50,"people":[]})");
}

TEST_F(PeopleWindowFixture, RefusesWindowsItCannotGive) {
  struct Case {
    int64_t offset;
    int64_t limit;
    const char* error;
  };
  // An offset below 0, a limit below 1 or a limit above 10000 is refused.
  const Case cases[] = {
      {-1, 10, "The window starts before the first person"},
      {0, 0, "The window holds no people"},
      {0, -5, "The window holds no people"},
      {0, 10001, "The window holds at most 10000 people"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::list_people_window(t.store, tree, std::nullopt, std::nullopt, c.offset, c.limit).error(), c.error);
  }
  EXPECT_EQ(db::list_people_window(t.store, kUnknownTree, std::nullopt, std::nullopt, 0, 10).error(), "Tree not found");
  EXPECT_EQ(db::list_people_window(t.store, tree, std::nullopt, std::nullopt, 0, 10)->text,
            R"({"total":0,"offset":0,"people":[]})");
}

TEST(PeopleSearchText, LowersAsTheBrowserDoes) {
  struct Case {
    const char* name;
    std::vector<std::string_view> variants;
    const char* lowered;
  };
  // Name and variants are joined with single spaces in the order given. Σ lowers to ς at a word's
  // end and σ elsewhere, İ to i plus a combining dot, titlecase ǅ to ǆ, and capital ẞ to ß.
  const Case cases[] = {
      {"Ada LOVELACE", {}, "ada lovelace"},
      {"Bob", {"Bobby", "Robert"}, "bob bobby robert"},
      {"ÉLISE", {"ÆSIR"}, "élise æsir"},
      {"ΟΔΥΣΣΕΥΣ", {"ΣΑΣ"}, "οδυσσευς σας"},
      {"İris", {}, "i̇ris"},
      {"ǅemal", {}, "ǆemal"},
      {"ẞ", {}, "ß"},
      {"", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(db::lowered_search_text(c.name, c.variants), c.lowered) << c.name;
}
