// The rows the issue rules read: every text as stored, whatever its length, in the rules' orders,
// and still readable after the rows have been moved and the database has changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "issues/tree_rows.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

TEST(TreeRows, KeepEveryTextAsStoredAfterTheRowsMove) {
  Tree t;
  // Long enough to need blocks of their own, and many short ones to fill several shared blocks.
  const std::string long_name(100'000, 'x');
  const std::string long_place = std::string(70'000, 'p') + "\xc3\xa9";
  const std::string source = t.source();
  const std::string anne = t.person("Anne \xe2\x80\x94 Lorwood", "F", "notes");
  const std::string born = t.fact(anne, "birth", "ABT 1850", long_place, source);
  const std::string died = t.fact(anne, "death", "", "");
  const std::string baptised = t.fact(anne, "baptism", "1850", "Kirk");
  t.variant(anne, "Ann");
  t.variant(anne, "");
  const std::string long_one = t.person(long_name);
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("P" + std::to_string(i) + std::string(40, 'n'));
  for (const auto& name : many) t.person(name);
  const std::string link = t.link(anne, long_one, "spouse");

  auto loaded = issues::load_tree_rows(t.conn);
  ASSERT_TRUE(loaded) << loaded.error();
  issues::TreeRows rows = std::move(*loaded);
  Tree::must(db::execute(t.conn, "UPDATE people SET name='changed'"));
  Tree::must(db::execute(t.conn, "UPDATE facts SET place='changed'"));

  ASSERT_EQ(rows.people.size(), 3002u);
  const issues::PersonRow& a = rows.people[0];
  EXPECT_EQ(a.id, anne);
  EXPECT_EQ(a.name, "Anne \xe2\x80\x94 Lorwood");
  EXPECT_EQ(a.sex, "F");
  EXPECT_EQ(a.notes, "notes");
  EXPECT_EQ(a.variants, (std::vector<std::string_view>{"", "Ann"}));
  ASSERT_EQ(a.facts.size(), 3u);
  struct Expected {
    std::string id, kind, date, place;
    std::optional<std::string> source;
  };
  const Expected facts[] = {
      {baptised, "baptism", "1850", "Kirk", std::nullopt},
      {born, "birth", "ABT 1850", long_place, source},
      {died, "death", "", "", std::nullopt},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.facts[i].id, facts[i].id);
    EXPECT_EQ(a.facts[i].kind, facts[i].kind);
    EXPECT_EQ(a.facts[i].date_text, facts[i].date);
    EXPECT_EQ(a.facts[i].place, facts[i].place);
    EXPECT_EQ(a.facts[i].source_id.has_value(), facts[i].source.has_value());
    if (facts[i].source) EXPECT_EQ(*a.facts[i].source_id, *facts[i].source);
  }
  std::sort(many.begin(), many.end());
  for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(rows.people[1 + i].name, many[i]) << i;
  EXPECT_EQ(rows.people.back().id, long_one);
  EXPECT_EQ(rows.people.back().name, long_name);
  ASSERT_EQ(rows.relationships.size(), 1u);
  EXPECT_EQ(rows.relationships[0].id, link);
  EXPECT_EQ(rows.relationships[0].from_id, anne);
  EXPECT_EQ(rows.relationships[0].to_id, long_one);
  EXPECT_EQ(rows.relationships[0].kind, "spouse");
}

}  // namespace

namespace {

std::vector<std::string> ids_in_storage_order(Tree& t, const char* sql) {
  std::vector<std::string> out;
  auto stmt = t.conn.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error();
  while (*stmt->step()) out.push_back(stmt->text(0));
  return out;
}

// Long tables are read in parts by rowid: gaps, negative rowids and the largest rowid there can be
// still give every row once, in storage order.
TEST(TreeRows, ReadEveryRowOnceInStorageOrderWhateverTheRowids) {
  for (const char* last : {"", "9223372036854775807", "1000000000000"}) {
    SCOPED_TRACE(last);
    Tree t;
    const std::string a = t.person("A");
    const std::string b = t.person("B");
    for (int i = 0; i < 40; ++i) {
      t.link(i % 2 ? a : b, i % 2 ? b : a, "spouse");
      t.fact(a, "birth", "1800");  // equal kinds and dates keep storage order
    }
    // People too, with one name shared across both halves: equal names keep storage order.
    for (int i = 0; i < 30; ++i) t.person(i % 3 ? "Same" : "Other " + std::to_string(i % 7));
    Tree::must(db::execute(t.conn, "DELETE FROM relationships WHERE rowid % 3 = 0"));
    Tree::must(db::execute(t.conn, "DELETE FROM facts WHERE rowid % 4 = 0"));
    Tree::must(db::execute(t.conn, "DELETE FROM people WHERE rowid % 5 = 0 AND name <> 'A'"));
    Tree::must(db::execute(t.conn, "INSERT INTO people(rowid,id,name) VALUES(-5,'negative person','Same')"));
    Tree::must(db::execute(t.conn,
                           "INSERT INTO relationships(rowid,id,from_id,to_id,kind,provenance) "
                           "VALUES(-5,'negative',?1,?2,'spouse','user')",
                           a, b));
    Tree::must(db::execute(t.conn,
                           "INSERT INTO facts(rowid,id,person_id,kind,date_text,provenance) "
                           "VALUES(-5,'negative',?1,'birth','1800','user')",
                           a));
    if (*last) {
      Tree::must(db::execute(t.conn,
                             std::string("INSERT INTO relationships(rowid,id,from_id,to_id,kind,provenance) VALUES(") +
                                 last + ",'last',?1,?2,'spouse','user')",
                             b, a));
      Tree::must(db::execute(t.conn,
                             std::string("INSERT INTO facts(rowid,id,person_id,kind,date_text,provenance) "
                                         "VALUES(") +
                                 last + ",'last',?1,'birth','1800','user')",
                             a));
      Tree::must(db::execute(
          t.conn, std::string("INSERT INTO people(rowid,id,name) VALUES(") + last + ",'last person','Same')"));
    }

    auto rows = issues::load_tree_rows(t.conn);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> relationships;
    for (const auto& r : rows->relationships) relationships.emplace_back(r.id);
    EXPECT_EQ(relationships, ids_in_storage_order(t, "SELECT id FROM relationships ORDER BY rowid"));
    std::vector<std::string> facts;
    for (const auto& f : rows->people[0].facts) facts.emplace_back(f.id);
    EXPECT_EQ(facts, ids_in_storage_order(t, "SELECT id FROM facts ORDER BY rowid"));
    std::vector<std::string> people;
    for (const auto& p : rows->people) people.emplace_back(p.id);
    EXPECT_EQ(people, ids_in_storage_order(t, "SELECT id FROM people ORDER BY name, rowid"));
  }
}

// The people are put in name order by their first eight bytes before their whole names: names
// shorter than that, ending or holding a zero byte early, equal in their first eight bytes, or with
// bytes past ASCII come in the database's byte order all the same, equal names in storage order;
// people enough for the keys to be made on several threads.
TEST(TreeRows, PeopleInTheDatabasesNameOrderWhateverTheirFirstBytes) {
  using namespace std::string_literals;
  const std::vector<std::string> names = {
      "",
      "a",
      "ab",
      "ab\0"s,
      "ab\0c"s,
      "ab\x01",
      "abcdefg",
      "abcdefgh",
      "abcdefgh\0"s,
      "abcdefgh\x01",
      "abcdefghi",
      "abcdefghij",
      "abcdefgi",
      "abcdefg\xff",
      "\xc3\xa9",
      "\xc3\xa9tienne",
      "\xff",
      "Zed",
      "zed",
      "Zed Lorwood",
      "Zed Lorwoo",
      "John Mark Ashwood",
      "John Mark De la Crowood",
      "John Mark",
      "John Marl",
      "\x7f\x80",
  };
  Tree t;
  for (int i = 0; i < 1500; ++i) t.person(names[static_cast<size_t>(i * 7) % names.size()]);
  auto rows = issues::load_tree_rows(t.conn);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> people;
  for (const auto& p : rows->people) people.emplace_back(p.id);
  EXPECT_EQ(people, ids_in_storage_order(t, "SELECT id FROM people ORDER BY name, rowid"));
  for (size_t i = 1; i < rows->people.size(); ++i) ASSERT_LE(rows->people[i - 1].name, rows->people[i].name) << i;
}

}  // namespace

namespace {

// Ends that name no person are numbered after the people, in the links' order, from end to end;
// links enough to be looked up on several threads.
TEST(TreeIndex, NumberEndsWithoutAPersonInTheLinksOrder) {
  issues::TreeRows rows;
  for (const char* id : {"p0", "p1", "p2"}) rows.people.push_back(issues::PersonRow{.id = id, .name = id});
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) {
    // Mostly people; now and then an id of no person, some met again later, one at both ends.
    ids.push_back(i % 97 == 0 ? "ghost" + std::to_string(i % 5) : "p" + std::to_string(i % 3));
    ids.push_back(i % 101 == 0 ? "ghost" + std::to_string(i % 7) : "p" + std::to_string((i + 1) % 3));
  }
  ids[0] = "lone";
  ids[1] = "lone";
  for (size_t i = 0; i < ids.size(); i += 2) {
    rows.relationships.push_back(
        issues::RelationshipRow{.id = "r", .from_id = ids[i], .to_id = ids[i + 1], .kind = "spouse"});
  }
  const issues::TreeIndex index(rows);

  std::vector<std::string> numbered = {"p0", "p1", "p2"};
  auto number = [&](const std::string& id) {
    auto at = std::find(numbered.begin(), numbered.end(), id);
    if (at == numbered.end()) at = numbered.insert(numbered.end(), id);
    return static_cast<uint32_t>(at - numbered.begin());
  };
  for (size_t i = 0; i < rows.relationships.size(); ++i) {
    const auto from = number(ids[2 * i]);
    const auto to = number(ids[2 * i + 1]);
    ASSERT_EQ(index.ends(i), std::pair(from, to)) << i;
  }
  for (uint32_t n = 0; n < numbered.size(); ++n) {
    EXPECT_EQ(index.id_of(n), numbered[n]);
    EXPECT_EQ(index.node(numbered[n]), n);
  }
  EXPECT_GT(numbered.size(), 8u);
  EXPECT_EQ(index.relationships_at(*index.node("lone")).size(), 1u);
}

}  // namespace
