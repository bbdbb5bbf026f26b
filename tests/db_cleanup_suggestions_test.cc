#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "db/cleanup_suggestions.h"
#include "db/people_rows.h"
#include "support/support.h"

using nlohmann::json;
using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

struct CleanupFixture : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  db::Connection conn() { return *t.store.tree(tree); }
  void exec(const std::string& sql) { ASSERT_TRUE(conn().exec(sql)) << sql; }
  // Read on one connection, and with the tables read side by side: the same answer, byte for byte.
  json answer(const std::string& locale = "en-US", int shown = 200) {
    auto text = db::cleanup_suggestions_from(conn(), locale, shown);
    EXPECT_TRUE(text) << text.error();
    auto aside = db::cleanup_suggestions_from(conn(), locale, shown, db::people_rows::readers_of(t.store, tree));
    EXPECT_TRUE(aside) << aside.error();
    if (text && aside) EXPECT_EQ(aside->text, text->text);
    return text ? json::parse(text->text) : json();
  }
};

std::vector<std::string> shown_ids(const json& records) {
  std::vector<std::string> out;
  for (const auto& r : records["shown"]) out.push_back(r["person"]["id"]);
  return out;
}

// Names "?" in several shapes, blank and one-word names, names equal but for case and accents, a
// pair linked twice and to itself, and branches of two, three and seven people. The expected
// answer is what the page worked out from the full records and the links before this command.
void plant(CleanupFixture& f) {
  f.exec(R"SQL(
    INSERT INTO people(id,name,notes) VALUES
      ('q1','?',''),('q2',' ? ',''),('q3','Ann ?','x'),('m1','Bob',''),('e1','',''),('a1','Ann Lee',''),
      ('a2','ann lee','  '),('a3','Émile Durand',''),('b1','Zoë Smith',''),('b2','Zoe Smith',''),('c1','Carl Nilsson',''),
      ('d7','Dan N1',''),('d3','Dan N0',''),('d5','Dan N2',''),('d1','Dan N1',''),('d6','Dan N0',''),('d2','Dan N2',''),
      ('d4','Dan N1','');
    INSERT INTO names(id,person_id,value) VALUES('n1','m1','Robert');
    INSERT INTO facts(id,person_id,kind,provenance) SELECT 'f'||id,id,'birth','user' FROM people
      WHERE id IN ('q2','a1','a3','b1','b2','c1','d1','d2','d3','d4','d5','d6','d7');
    INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES
      ('r1','m1','a1','spouse','user'),('r2','a2','a3','spouse','user'),('r3','a3','a2','spouse','user'),
      ('r4','a3','a3','spouse','user'),('r5','b1','q2','spouse','user'),('r6','b2','b1','spouse','user'),
      ('r7','d1','d2','spouse','user'),('r8','d2','d3','spouse','user'),('r9','d3','d4','spouse','user'),
      ('r10','d4','d5','spouse','user'),('r11','d5','d6','spouse','user'),('r12','d6','d7','spouse','user');
  )SQL");
}

TEST_F(CleanupFixture, AnswersWhatThePageWorkedOut) {
  plant(*this);
  const json a = answer();
  EXPECT_EQ(a["people"], 18);
  const json& all = a["records"]["all"];
  EXPECT_EQ(all["total"], 7);
  EXPECT_EQ(shown_ids(all), (std::vector<std::string>{"q1", "e1", "q2", "q3", "a2", "m1", "c1"}));
  const std::vector<json> categories = {{"unknown", "missingName", "isolated", "minimal"},
                                        {"missingName", "isolated", "minimal"},
                                        {"unknown", "missingName"},
                                        {"missingName", "isolated"},
                                        {"minimal"},
                                        {"missingName"},
                                        {"isolated"}};
  const std::vector<int> links = {0, 0, 1, 0, 1, 1, 0};
  for (size_t i = 0; i < categories.size(); ++i) {
    EXPECT_EQ(all["shown"][i]["categories"], categories[i]) << i;
    EXPECT_EQ(all["shown"][i]["links"], links[i]) << i;
  }
  // The person comes in full, as the editor takes it.
  EXPECT_EQ(all["shown"][5]["person"]["variants"], json({"Robert"}));
  EXPECT_EQ(all["shown"][2]["person"]["facts"].size(), 1u);

  const std::map<std::string, std::vector<std::string>> filtered = {{"unknown", {"q1", "q2"}},
                                                                    {"missingName", {"q1", "e1", "q2", "q3", "m1"}},
                                                                    {"isolated", {"q1", "e1", "q3", "c1"}},
                                                                    {"minimal", {"q1", "e1", "a2"}}};
  for (const auto& [key, ids] : filtered) {
    EXPECT_EQ(a["records"][key]["total"], ids.size()) << key;
    EXPECT_EQ(shown_ids(a["records"][key]), ids) << key;
  }

  const json& branches = a["branches"];
  ASSERT_EQ(branches.size(), 4u);
  const std::vector<std::vector<std::string>> members = {
      {"b1", "b2", "q2"}, {"a2", "a3"}, {"a1", "m1"}, {"d1", "d2", "d3", "d4", "d5", "d6", "d7"}};
  const std::vector<std::vector<std::string>> heads = {
      {"q2", "b2", "b1"}, {"a2", "a3"}, {"a1", "m1"}, {"d3", "d6", "d1", "d4", "d7"}};
  for (size_t b = 0; b < members.size(); ++b) {
    EXPECT_EQ(branches[b]["memberIds"], json(members[b])) << b;
    std::vector<std::string> head;
    for (const auto& n : branches[b]["names"]) head.push_back(n["id"]);
    EXPECT_EQ(head, heads[b]) << b;
  }
  EXPECT_EQ(branches[0]["names"][1]["name"], "Zoe Smith");
}

TEST_F(CleanupFixture, EachCategoryShowsItsFirstRecordsAndCountsTheRest) {
  plant(*this);
  const json a = answer("en-US", 2);
  EXPECT_EQ(a["records"]["all"]["total"], 7);
  EXPECT_EQ(shown_ids(a["records"]["all"]), (std::vector<std::string>{"q1", "e1"}));
  EXPECT_EQ(a["records"]["isolated"]["total"], 4);
  EXPECT_EQ(shown_ids(a["records"]["isolated"]), (std::vector<std::string>{"q1", "e1"}));
  EXPECT_EQ(shown_ids(a["records"]["minimal"]), (std::vector<std::string>{"q1", "e1"}));
}

TEST_F(CleanupFixture, EdgesOfTheTree) {
  // An empty tree; a tree that is one family (no branch: the branch would be the whole tree).
  json a = answer();
  EXPECT_EQ(a["records"]["all"]["total"], 0);
  EXPECT_TRUE(a["branches"].empty());
  exec(R"SQL(INSERT INTO people(id,name) VALUES('p1','Ann Lee'),('p2','Bob Lee');
    INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r','p1','p2','spouse','user');)SQL");
  a = answer();
  EXPECT_TRUE(a["branches"].empty());
  EXPECT_EQ(shown_ids(a["records"]["minimal"]), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_TRUE(a["records"]["isolated"]["shown"].empty());

  for (const std::string locale : {std::string(101, 'a'), std::string("no such tag!")}) {
    auto text = db::cleanup_suggestions_from(conn(), locale);
    ASSERT_FALSE(text) << locale;
    EXPECT_EQ(text.error(), "The collation locale is not valid");
    auto through_store = db::cleanup_suggestions(t.store, tree, locale);
    ASSERT_FALSE(through_store) << locale;
    EXPECT_EQ(through_store.error(), "The collation locale is not valid");
  }
  auto unknown = db::cleanup_suggestions(t.store, "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d", "en-US");
  EXPECT_FALSE(unknown);
}

// Names and notes read as trimming and splitting on Unicode white space would: every White_Space
// character, and neighbours that are not (U+180E, U+200B, U+2060 and the BOM among them).
TEST_F(CleanupFixture, ReadsNamesAndNotesByUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    const char* notes;
    std::vector<std::string> categories;
  };
  const std::vector<Case> cases = {
      {R"(Mo)", R"()", {"missingName", "minimal"}},
      {R"(John ?)", R"(n)", {"missingName"}},
      {R"( ? )", R"(n)", {"unknown", "missingName"}},
      {R"(\u3000)", R"(n)", {"missingName"}},
      {R"(Ann\u00a0Lee)", R"(n)", {}},
      {R"(Al\u0085Moss)", R"(\u0085)", {"minimal"}},
      {R"(Al\u1680?)", R"(\u2028 \u3000)", {"missingName", "minimal"}},
      {R"(\u2029?\u202f)", R"(n)", {"unknown", "missingName"}},
      {R"(Al\u200bMoss)", R"(\ufeff)", {"missingName"}},
      {R"(\u180e?\u180e)", R"(\u200b)", {"missingName"}},
      {R"(?\u2060Mo)", R"(n)", {"missingName"}},
      {R"(\u2000\u200aAl\u205f\u205fMoss\u000b)", R"(\t\r\n)", {"minimal"}},
      {R"(Al\u0084Moss)", R"(\u0084)", {"missingName"}},
      {R"(??)", R"(n)", {"missingName"}},
      {R"(? ?)", R"(n)", {"missingName"}},
      {R"()", R"(n)", {"missingName"}},
      {R"(\ud83d\ude00 Moss)", R"(n)", {}},
      {R"(?\ud83d\ude00)", R"(n)", {"missingName"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // A link to oneself keeps a person from being isolated.
    const std::string id = "p" + std::to_string(i);
    const json name = json::parse("\"" + std::string(cases[i].name) + "\"");
    const json notes = json::parse("\"" + std::string(cases[i].notes) + "\"");
    auto st = db::execute(conn(), "INSERT INTO people(id,name,notes) VALUES(?1,?2,?3)", id, name.get<std::string>(),
                          notes.get<std::string>());
    ASSERT_TRUE(st) << st.error();
    exec("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r" + id + "','" + id + "','" + id +
         "','spouse','user')");
  }
  const json a = answer("en-US", 100);
  std::map<std::string, json> got;
  for (const auto& r : a["records"]["all"]["shown"]) got[r["person"]["id"]] = r["categories"];
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    EXPECT_EQ(got.contains(id) ? got[id] : json::array(), json(cases[i].categories)) << cases[i].name;
  }
}

// The page's rules written out plainly, for a generated tree.
struct Reference {
  std::vector<std::string> ids, names;
  std::vector<bool> bare;
  std::vector<std::pair<std::string, std::string>> links;
};

json reference_answer(const Reference& r, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::forLanguageTag(locale, status), status));
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  auto less = [&](const std::string& a, const std::string& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, s) == UCOL_LESS;
  };
  const size_t n = r.ids.size();
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < n; ++i) at[r.ids[i]] = i;
  std::vector<std::set<size_t>> near(n);
  for (const auto& [a, b] : r.links) {
    near[at[a]].insert(at[b]);
    near[at[b]].insert(at[a]);
  }
  std::vector<size_t> records;
  std::vector<json> cats(n);
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::string> words;
    std::string word;
    for (char c : r.names[i] + " ") {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    const bool question = std::find(words.begin(), words.end(), "?") != words.end();
    json c = json::array();
    if (base::trim(r.names[i]) == "?") c.push_back("unknown");
    if (words.size() < 2 || question) c.push_back("missingName");
    if (near[i].empty()) c.push_back("isolated");
    if (r.bare[i]) c.push_back("minimal");
    cats[i] = c;
    if (!c.empty()) records.push_back(i);
  }
  std::stable_sort(records.begin(), records.end(), [&](size_t a, size_t b) {
    if (cats[a].size() != cats[b].size()) return cats[a].size() > cats[b].size();
    return less(r.names[a], r.names[b]);
  });
  json out = {{"all", json::array()}};
  for (size_t i : records) out["all"].push_back({{"id", r.ids[i]}, {"categories", cats[i]}, {"links", near[i].size()}});
  std::vector<bool> seen(n);
  json branches = json::array();
  std::vector<std::string> first_names;
  for (size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    std::set<size_t> group = {i};
    std::vector<size_t> todo = {i};
    seen[i] = true;
    while (!todo.empty()) {
      size_t k = todo.back();
      todo.pop_back();
      for (size_t m : near[k]) {
        if (!seen[m]) {
          seen[m] = true;
          group.insert(m);
          todo.push_back(m);
        }
      }
    }
    if (group.size() < 2 || group.size() == n) continue;
    std::vector<std::string> member_ids;
    for (size_t m : group) member_ids.push_back(r.ids[m]);
    std::sort(member_ids.begin(), member_ids.end());
    std::vector<std::string> by_name = member_ids;
    std::stable_sort(by_name.begin(), by_name.end(),
                     [&](const std::string& a, const std::string& b) { return less(r.names[at[a]], r.names[at[b]]); });
    by_name.resize(std::min<size_t>(5, by_name.size()));
    branches.push_back({{"memberIds", member_ids}, {"head", by_name}});
    first_names.push_back(r.names[at[by_name[0]]]);
  }
  std::vector<size_t> order(branches.size());
  for (size_t b = 0; b < order.size(); ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return less(first_names[a], first_names[b]); });
  out["branches"] = json::array();
  for (size_t b : order) out["branches"].push_back(branches[b]);
  return out;
}

TEST_F(CleanupFixture, GeneratedTreeMatchesThePagesRules) {
  std::mt19937_64 rng(33);
  const std::vector<std::string> given = {"Ann", "ann", "Émile", "Emile", "Zoë", "?", "Bo", "", "Ida"};
  const std::vector<std::string> family = {"Lee", "lee", "Öst", "Ost", "?", "", "Smith"};
  Reference r;
  std::string sql = "INSERT INTO people(id,name,notes) VALUES";
  for (int i = 0; i < 3000; ++i) {
    std::string id = "p" + std::to_string(rng() % 1000000) + "-" + std::to_string(i);
    std::string name = given[rng() % given.size()];
    if (rng() % 4) name += " " + family[rng() % family.size()];
    if (rng() % 10 == 0) name = " " + name + " ";
    const bool notes = rng() % 7 == 0;
    r.ids.push_back(id);
    r.names.push_back(name);
    sql += std::string(i ? "," : "") + "('" + id + "','" + name + "','" + (notes ? "n" : (rng() % 2 ? " " : "")) + "')";
    r.bare.push_back(!notes);
  }
  sql += ";";
  for (int i = 0; i < 3000; ++i) {
    if (rng() % 3 == 0) {
      sql += "INSERT INTO facts(id,person_id,kind,provenance) VALUES('f" + std::to_string(i) + "','" + r.ids[i] +
             "','birth','user');";
      r.bare[i] = false;
    } else if (rng() % 5 == 0) {
      sql += "INSERT INTO names(id,person_id,value) VALUES('n" + std::to_string(i) + "','" + r.ids[i] + "','Other');";
      r.bare[i] = false;
    }
  }
  // Mostly small families, some people alone, and a few links that make larger groups.
  for (int k = 0; k < 2200; ++k) {
    const size_t a = rng() % 3000;
    const size_t b = rng() % 10 == 0 ? rng() % 3000 : std::min<size_t>(2999, a + rng() % 4);
    r.links.emplace_back(r.ids[a], r.ids[b]);
    sql += "INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r" + std::to_string(k) + "','" +
           r.ids[a] + "','" + r.ids[b] + "','spouse','user');";
  }
  exec("BEGIN;" + sql + "COMMIT;");
  // The reference meets people in the order of the listing.
  {
    auto stmt = conn().prepare("SELECT id FROM people ORDER BY name");
    std::vector<std::string> order;
    ASSERT_TRUE(db::for_each_row(*stmt, [&](const db::Statement& s) { order.push_back(s.text(0)); }));
    Reference sorted = r;
    std::map<std::string, size_t> was;
    for (size_t i = 0; i < r.ids.size(); ++i) was[r.ids[i]] = i;
    for (size_t i = 0; i < order.size(); ++i) {
      sorted.ids[i] = order[i];
      sorted.names[i] = r.names[was[order[i]]];
      sorted.bare[i] = r.bare[was[order[i]]];
    }
    r = sorted;
  }
  for (const std::string locale : {"en-US", "sv"}) {
    const json a = answer(locale, 5000);
    const json expected = reference_answer(r, locale);
    ASSERT_EQ(a["records"]["all"]["total"], expected["all"].size()) << locale;
    for (size_t i = 0; i < expected["all"].size(); ++i) {
      const json& got = a["records"]["all"]["shown"][i];
      ASSERT_EQ(got["person"]["id"], expected["all"][i]["id"]) << locale << " record " << i;
      ASSERT_EQ(got["categories"], expected["all"][i]["categories"]) << i;
      ASSERT_EQ(got["links"], expected["all"][i]["links"]) << i;
    }
    ASSERT_EQ(a["branches"].size(), expected["branches"].size()) << locale;
    EXPECT_GT(a["branches"].size(), 50u);
    for (size_t b = 0; b < expected["branches"].size(); ++b) {
      ASSERT_EQ(a["branches"][b]["memberIds"], expected["branches"][b]["memberIds"]) << locale << " branch " << b;
      std::vector<std::string> head;
      for (const auto& n : a["branches"][b]["names"]) head.push_back(n["id"]);
      ASSERT_EQ(json(head), expected["branches"][b]["head"]) << b;
    }
  }
}

}  // namespace
