/*
 * Tests reading, setting and clearing a tree's home person, which is kept as the home_person_id
 * row of the meta table. HomeFixture builds a raw tree holding people p1 and p2, and gives helpers
 * for the stored value and the revision. Each test calls the db functions and then checks three
 * things: the stored text, the revision count and the change list. Together they show when a write
 * records a change and when it records none.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "db/home_person.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

struct HomeFixture : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  // The two people inserted here give the tests a known id to set and a second id for the race.
  void SetUp() override {
    ASSERT_TRUE(t.store.tree(tree)->exec("INSERT INTO people(id,name) VALUES('p1','Ada'),('p2','Bob')"));
  }
  db::Connection conn() { return *t.store.tree(tree); }
  std::string stored() { return *db::query_text(conn(), "SELECT value FROM meta WHERE key='home_person_id'"); }
  int64_t revision() { return *db::revision(conn()); }
};

}  // namespace

TEST_F(HomeFixture, SetRecordsOnceAndReadsBack) {
  EXPECT_EQ(*db::home_person_id_from(conn()), std::nullopt);
  ASSERT_TRUE(db::set_home_person_id(t.store, tree, "p1"));
  EXPECT_EQ(stored(), "p1");
  // The first real set moves the revision from 0 to 1 and adds one manual change naming Ada.
  EXPECT_EQ(revision(), 1);
  auto changes = db::list_changes(t.store, tree);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].summary, "Set home person");
  EXPECT_EQ((*changes)[0].kind, "manual");
  EXPECT_EQ((*changes)[0].subjects, std::vector{db::ChangeSubject::person("p1", "Ada")});

  // Setting the id that is already stored still succeeds, but it records nothing, so the revision
  // stays at 1.
  ASSERT_TRUE(db::set_home_person_id(t.store, tree, "p1"));  // already the home person
  EXPECT_EQ(revision(), 1);
  EXPECT_EQ(*db::home_person_id_from(conn()), "p1");

  auto missing = db::set_home_person_id(t.store, tree, "nobody");
  EXPECT_EQ(missing.error(), "Home person not found in this tree");
  EXPECT_EQ(stored(), "p1");
  // A malformed tree id is rejected before any person lookup is made.
  EXPECT_EQ(db::set_home_person_id(t.store, "bad", "p1").error(), "Invalid tree ID");
}

TEST_F(HomeFixture, ClearRecordsOnlyWhenThereIsOne) {
  // Clearing when no home person is set succeeds and leaves the revision at 0.
  ASSERT_TRUE(db::clear_home_person_id(t.store, tree));
  EXPECT_EQ(revision(), 0);
  ASSERT_TRUE(db::set_home_person_id(t.store, tree, "p2"));
  ASSERT_TRUE(db::clear_home_person_id(t.store, tree));
  EXPECT_EQ(stored(), "");
  // One set plus one clear gives revision 2.
  EXPECT_EQ(revision(), 2);
  auto changes = db::list_changes(t.store, tree);
  bool found = false;
  for (const auto& c : *changes) {
    if (c.summary != "Cleared home person") continue;
    found = true;
    // The clear's subject is the tree itself, with a null id.
    EXPECT_EQ(db::to_json_text(c.subjects), R"([{"kind":"tree","id":null,"label":"Home person"}])");
  }
  EXPECT_TRUE(found);
}

TEST_F(HomeFixture, DanglingIdReadsAsNoneWithoutAChange) {
  ASSERT_TRUE(db::set_home_person_id(t.store, tree, "p1"));
  ASSERT_TRUE(conn().exec("DELETE FROM people WHERE id='p1'"));
  EXPECT_EQ(*db::home_person_id_from(conn()), std::nullopt);
  // The read blanks a dangling stored id, yet the revision and the change list are unchanged.
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(revision(), 1);
  EXPECT_EQ(db::list_changes(t.store, tree)->size(), 1u);
}

TEST_F(HomeFixture, ClearingADanglingIdKeepsANewerChoice) {
  // Another connection sets a new home person between the read's existence check and its clearing
  // step; the clearing must leave that newer choice alone.
  auto c = conn();
  // 'gone' names no person, so the read below will try to clear it.
  ASSERT_TRUE(db::execute(c, "UPDATE meta SET value='gone' WHERE key='home_person_id'"));
  struct Race {
    std::filesystem::path file;
    bool done = false;
  } race{t.store.trees_dir() / tree / "tree.sqlite"};
  // The profile callback runs after each statement on c. After the first SELECT EXISTS, a second
  // connection stores p2, landing between the check and the clear.
  sqlite3_trace_v2(
      c.get(), SQLITE_TRACE_PROFILE,
      [](unsigned, void* ctx, void* stmt, void*) -> int {
        auto* r = static_cast<Race*>(ctx);
        std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (!r->done && sql.starts_with("SELECT EXISTS")) {
          // Setting done first makes the outside write happen only once.
          r->done = true;
          auto other = db::open_connection(r->file);
          (void)db::execute(*other, "UPDATE meta SET value='p2' WHERE key='home_person_id'");
        }
        return 0;
      },
      &race);
  EXPECT_EQ(*db::home_person_id_from(c), std::nullopt);
  sqlite3_trace_v2(c.get(), 0, nullptr, nullptr);
  EXPECT_TRUE(race.done);
  // The clear left the newer p2 in place.
  EXPECT_EQ(stored(), "p2");
}

TEST_F(HomeFixture, MissingKeyReadsAsNoneAndBlocksSetAndClear) {
  ASSERT_TRUE(conn().exec("DELETE FROM meta WHERE key='home_person_id'"));
  EXPECT_EQ(*db::home_person_id_from(conn()), std::nullopt);
  // Without the meta row, set and clear both fail with the query's error, and no revision is
  // recorded.
  EXPECT_EQ(db::set_home_person_id(t.store, tree, "p1").error(), "Query returned no rows");
  EXPECT_EQ(db::clear_home_person_id(t.store, tree).error(), "Query returned no rows");
  EXPECT_EQ(revision(), 0);
}
