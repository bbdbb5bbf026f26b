/*
 * Tests for the change log: db::change writes one row and bumps the revision inside whatever
 * transaction the caller holds. Other tests build person subjects, list changes newest first with
 * undo flags, and back-fill subjects for older rows. open_raw opens tree.sqlite directly, so rows
 * can be planted without what store.tree does on opening. The back-fill tests show that opening
 * through store.tree fills in subjects and leaves the revision alone.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "db/records.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

db::Connection open_raw(const Store& store, const std::string& tree_id) {
  return *db::open_connection(store.trees_dir() / tree_id / "tree.sqlite");
}

std::string subjects_of(const db::Connection& conn, const std::string& change_id) {
  return *db::query_text(conn, "SELECT subjects_json FROM changes WHERE id=?1", change_id);
}

// Plants a change row directly, with no revision bump. std::nullopt binds NULL for inverse_json,
// while "" binds empty text.
void insert_change(const db::Connection& conn, const std::string& id, const std::string& created_at,
                   const std::string& summary, const std::optional<std::string>& inverse, int undone,
                   const std::string& subjects) {
  ASSERT_TRUE(
      db::execute(conn,
                  "INSERT INTO changes(id,created_at,summary,kind,inverse_json,forward_json,undone,subjects_json) "
                  "VALUES(?1,?2,?3,'manual',?4,NULL,?5,?6)",
                  id, created_at, summary, inverse, undone, subjects));
}

}  // namespace

TEST(Change, EachRecordAddsOneRowAndOneRevision) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  auto conn = open_raw(t.store, tree);
  EXPECT_EQ(*db::revision(conn), 0);

  // Without undo and redo arguments, both inverse_json and forward_json stay NULL, as the check
  // below confirms.
  auto first = db::change(conn, "Added source", "manual", {});
  auto second = db::change(conn, "Set home person", "manual", {db::ChangeSubject::person("p1", "Ada")},
                           std::string("{\"undo\":1}"), std::string("{}"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*db::revision(conn), 2);
  EXPECT_EQ(subjects_of(conn, *first), "[]");
  // Subjects are stored as a JSON array of kind, id and label objects; an empty list is stored as
  // "[]".
  EXPECT_EQ(subjects_of(conn, *second), R"([{"kind":"person","id":"p1","label":"Ada"}])");
  EXPECT_EQ(
      *db::query_int(conn, "SELECT inverse_json IS NULL AND forward_json IS NULL FROM changes WHERE id=?1", *first), 1);
  EXPECT_EQ(*db::query_text(conn, "SELECT inverse_json FROM changes WHERE id=?1", *second), "{\"undo\":1}");
}

TEST(Change, RollsBackWithTheCallersTransaction) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  auto conn = open_raw(t.store, tree);
  {
    // tx goes out of scope without a commit, and both the change row and the revision bump vanish,
    // so change writes inside the caller's transaction rather than committing on its own.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(db::change(conn, "Added source", "manual", {}));
  }
  EXPECT_EQ(*db::revision(conn), 0);
  EXPECT_EQ(*db::query_int(conn, "SELECT count(*) FROM changes"), 0);
}

TEST(Change, WithoutRevisionRowStillRecordsButRevisionFails) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  auto conn = open_raw(t.store, tree);
  // With the revision row deleted, change still succeeds; only reading the revision reports the
  // missing row.
  ASSERT_TRUE(conn.exec("DELETE FROM meta WHERE key='revision'"));
  EXPECT_TRUE(db::change(conn, "Added source", "manual", {}));
  EXPECT_EQ(db::revision(conn).error(), "Query returned no rows");
}

TEST(Change, PersonSubjects) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  auto conn = open_raw(t.store, tree);
  ASSERT_TRUE(conn.exec("INSERT INTO people(id,name) VALUES('p1','Ada'),('p2','Ann')"));
  EXPECT_EQ(*db::person_subject(conn, "p1"), db::ChangeSubject::person("p1", "Ada"));
  EXPECT_EQ(db::person_subject(conn, "nobody").error(), "Person not found in this tree");

  // One subject is returned per id, in order, with repeats kept; a single unknown id fails the
  // whole call.
  auto both = db::subjects_for_people(conn, {"p2", "p1", "p2"});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 3u);
  EXPECT_EQ((*both)[0].label, "Ann");
  EXPECT_EQ((*both)[2].label, "Ann");
  EXPECT_EQ(db::subjects_for_people(conn, {"p1", "x", "y"}).error(), "Person not found in this tree");
  EXPECT_TRUE(db::subjects_for_people(conn, {})->empty());
}

TEST(ListChanges, NewestFirstWithUndoFlagsAndUnreadableSubjects) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  {
    auto conn = open_raw(t.store, tree);
    const std::string tree_subject = R"([{"kind":"tree","id":null,"label":"T"}])";
    // Only c1 can be undone: it is the one row that has non-empty undo data and is not undone.
    // Order follows created_at, newest first: c4, c2, c3, c1.
    insert_change(conn, "c1", "2024-01-01T00:00:01+00:00", "undo data, not undone", "{}", 0, tree_subject);
    insert_change(conn, "c2", "2024-01-01T00:00:03+00:00", "undo data, undone", "", 1, tree_subject);
    insert_change(conn, "c3", "2024-01-01T00:00:02+00:00", "no undo data", std::nullopt, 0, tree_subject);
    // The subjects text "word" is not JSON; the listing reads it as no subjects rather than
    // failing.
    insert_change(conn, "c4", "2024-01-01T00:00:04+00:00", "no undo data, undone", std::nullopt, 1, "word");
  }
  auto changes = db::list_changes(t.store, tree);
  ASSERT_TRUE(changes) << changes.error();
  ASSERT_EQ(changes->size(), 4u);
  const std::tuple<const char*, bool, size_t> expected[] = {
      {"c4", false, 0}, {"c2", false, 1}, {"c3", false, 1}, {"c1", true, 1}};
  for (size_t i = 0; i < 4; ++i) {
    auto [id, can_undo, subjects] = expected[i];
    EXPECT_EQ((*changes)[i].id, id);
    EXPECT_EQ((*changes)[i].can_undo, can_undo) << id;
    EXPECT_EQ((*changes)[i].subjects.size(), subjects) << id;
  }
  EXPECT_EQ((*changes)[0].summary, "no undo data, undone");
  // A well-formed id with no tree behind it gives "Tree not found", not "Invalid tree ID".
  EXPECT_EQ(db::list_changes(t.store, "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d").error(), "Tree not found");
}

TEST(BackFill, DerivesSubjectsFromUndoDataAndOlderSummaries) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  db::Person survivor{"s1", "Ada Kept", {}, "", "unknown", "", 2, std::nullopt, {}};
  db::Person duplicate{"d1", "Ada Gone", {}, "", "unknown", "", 1, std::nullopt, {}};
  std::string merge_undo = db::to_json_text(db::MergeUndo{"merge_people", 5, {survivor, duplicate, {}, {}}});
  std::string other_undo = db::to_json_text(db::MergeUndo{"something_else", 5, {survivor, duplicate, {}, {}}});
  auto fact_of = [](const std::string& person) {
    return db::to_json_text(db::Fact{"f", person, "birth", "", "", "", "user", std::nullopt});
  };
  const std::string kept = R"({"kind":"kept","id":"s1","label":"Ada Kept","role":"Kept"},)"
                           R"({"kind":"merged","id":"d1","label":"Ada Gone","role":"Merged"})";
  auto named = [](const char* label) { return std::string(R"({"kind":"person","id":null,"label":")") + label + "\"}"; };

  struct Case {
    const char* summary;
    std::optional<std::string> undo;
    std::string before;
    std::string after;
  };
  // Each case is summary, undo data, stored subjects and subjects expected after opening. Undo
  // data wins over the summary: merge data gives kept and merged subjects even with unreadable
  // stored subjects, and fact data looks up the fact's person. When the undo data gives nothing
  // (an unknown fact person, or a merge of another kind), the summary is used. Summaries match
  // case-sensitively and give subjects with a null id. Names are kept as written, double spaces
  // included. A relationship needs exactly three parts around " — ". Media takes the name after "
  // to " ("trip to york.png to Ada" gives Ada). Readable stored subjects are left alone.
  // Unreadable ones are replaced only when the summary gives a name.
  const Case cases[] = {
      {"Added person: Ada Lovelace", std::nullopt, "[]", "[" + named("Ada Lovelace") + "]"},
      {"Added person: ", std::nullopt, "[]", "[]"},
      {"Edited person: ", std::nullopt, "[]", "[]"},
      {"Set home person: ", std::nullopt, "[]", "[]"},
      {"Set home person: Mary Ann  Smith", std::nullopt, "[]", "[" + named("Mary Ann  Smith") + "]"},
      {"Added relationship: Ada — spouse — Bob", std::nullopt, "[]", "[" + named("Ada") + "," + named("Bob") + "]"},
      {"Removed relationship: Ada — parent — Bob", std::nullopt, "[]", "[" + named("Ada") + "," + named("Bob") + "]"},
      {"Added relationship: Ada — spouse", std::nullopt, "[]", "[]"},
      {"Added relationship: Ada — a — b — Bob", std::nullopt, "[]", "[]"},
      {"Added relationship:  — spouse — Bob", std::nullopt, "[]", "[]"},
      {"Attached media: trip to york.png to Ada", std::nullopt, "[]", "[" + named("Ada") + "]"},
      {"Attached media: scan.png", std::nullopt, "[]", "[]"},
      {"Attached media: scan.png to ", std::nullopt, "[]", "[]"},
      {"added person: lower case", std::nullopt, "[]", "[]"},
      {"Approved: merge likely duplicate people", merge_undo, "[]", "[" + kept + "]"},
      {"Added person: Ignored", merge_undo, "not json", "[" + kept + "]"},
      {"Approved: edit conflicting fact", fact_of("p1"), "[]", R"([{"kind":"person","id":"p1","label":"Ada"}])"},
      {"Approved: edit conflicting fact", fact_of("gone"), "[]", "[]"},
      {"Edited person: From summary", fact_of("gone"), "[]", "[" + named("From summary") + "]"},
      {"Edited person: Other merge", other_undo, "[]", "[" + named("Other merge") + "]"},
      {"Added person: Already", std::nullopt, R"([{"kind":"tree","id":null,"label":"T"}])",
       R"([{"kind":"tree","id":null,"label":"T"}])"},
      {"Added person: From word", std::nullopt, "word", "[" + named("From word") + "]"},
      {"Something else", std::nullopt, "word", "word"},
  };
  {
    auto conn = open_raw(t.store, tree);
    ASSERT_TRUE(conn.exec("INSERT INTO people(id,name) VALUES('p1','Ada')"));
    int n = 0;
    for (const auto& c : cases) insert_change(conn, "c" + std::to_string(n++), "2020", c.summary, c.undo, 0, c.before);
  }
  // Opening twice gives the same subjects, so a second back-fill does not add to the first.
  for (int open = 0; open < 2; ++open) {
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(conn) << conn.error();
    int n = 0;
    for (const auto& c : cases) EXPECT_EQ(subjects_of(*conn, "c" + std::to_string(n++)), c.after) << c.summary;
  }
  // Back-filling does not count as a change: the revision stays 0.
  EXPECT_EQ(*db::revision(open_raw(t.store, tree)), 0);
}

TEST(BackFill, SecondRunWritesNothing) {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  {
    auto conn = open_raw(t.store, tree);
    insert_change(conn, "c1", "2020", "Added person: Ada", std::nullopt, 0, "[]");
  }
  ASSERT_TRUE(t.store.tree(tree));
  auto conn = open_raw(t.store, tree);
  // sqlite3_total_changes counts rows written on this connection. store.tree already filled c1
  // above, so an unchanged count shows that rows already filled are not rewritten.
  int64_t before = sqlite3_total_changes(conn.get());
  ASSERT_TRUE(db::enrich_change_subjects(conn));
  EXPECT_EQ(sqlite3_total_changes(conn.get()), before);
}
