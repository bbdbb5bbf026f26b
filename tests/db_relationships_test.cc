/*
 * Tests the writes and reads of relationships and sources against a TestStore: the order in which
 * inputs are checked and refused, the exact error texts, the change recorded for each write and
 * the tree's revision. LinkFixture makes a raw tree with the people a (Ada), b (Bob) and c (Cy),
 * inserted directly so that no change is recorded and the revision starts at 0. Each successful
 * add, update or remove raises the revision by one and adds one change, whose subjects are the
 * people involved; refused calls leave the revision and the rows as they were.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "db/relationships.h"
#include "db/sources.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

// A well-formed tree id that no tree in the store has, so any check that reaches the store fails
// with "Tree not found".
const char* kUnknownTree = "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d";

struct LinkFixture : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  void SetUp() override {
    ASSERT_TRUE(t.store.tree(tree)->exec("INSERT INTO people(id,name) VALUES('a','Ada'),('b','Bob'),('c','Cy')"));
  }
  int64_t revision() { return *db::revision(*t.store.tree(tree)); }
  // The front of list_changes is the change just made, which the tests rely on after each write.
  db::Change last_change() { return db::list_changes(t.store, tree)->front(); }
};

}  // namespace

// Kinds are matched exactly: "Spouse" and the empty kind fall back to "relationship".
TEST(RelationshipLabel, KnownKindsAndFallback) {
  const std::pair<const char*, const char*> cases[] = {
      {"biological_parent", "biological parent"},
      {"adoptive_parent", "adoptive parent"},
      {"step_parent", "step parent"},
      {"unknown_parent", "parent (type unknown)"},
      {"spouse", "spouse"},
      {"partner", "partner"},
      {"Spouse", "relationship"},
      {"", "relationship"},
  };
  for (auto [kind, label] : cases) EXPECT_EQ(db::relationship_label(kind), label) << kind;
}

// Each case shows which check runs first. In the first row the kind is also invalid, yet the
// self-relation error wins; in the last row only the tree lookup fails. Add and update word the
// self-relation error differently.
TEST_F(LinkFixture, InputRefusalsComeBeforeTheTreeIsOpened) {
  struct Case {
    std::string tree, from, to, kind, add_error, update_error;
  };
  const Case cases[] = {
      {kUnknownTree, "a", "a", "nonsense", "A person cannot be related to themself",
       "A person cannot be related to themselves"},
      {kUnknownTree, "a", "b", "Spouse", "Invalid relationship type", "Invalid relationship type"},
      {kUnknownTree, "a", "b", " spouse", "Invalid relationship type", "Invalid relationship type"},
      {kUnknownTree, "a", "b", "spouse", "Tree not found", "Tree not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::add_relationship(t.store, c.tree, c.from, c.to, c.kind, std::nullopt).error(), c.add_error);
    EXPECT_EQ(db::update_relationship(t.store, c.tree, "r", c.from, c.to, c.kind, std::nullopt).error(),
              c.update_error);
  }
}

// An added relationship gets provenance "user"; the change names both people in from/to order,
// with their names.
TEST_F(LinkFixture, AddRecordsOneChangeWithBothPeople) {
  auto rel = db::add_relationship(t.store, tree, "a", "b", "spouse", std::nullopt);
  ASSERT_TRUE(rel) << rel.error();
  EXPECT_EQ(*rel, (db::Relationship{rel->id, "a", "b", "spouse", "user", std::nullopt}));
  EXPECT_EQ(revision(), 1);
  auto change = last_change();
  EXPECT_EQ(change.summary, "Added spouse relationship");
  EXPECT_EQ(change.subjects,
            (std::vector{db::ChangeSubject::person("a", "Ada"), db::ChangeSubject::person("b", "Bob")}));

  // The first person is checked before the second. An unknown source id is not checked beforehand
  // and fails on the database's foreign key, whose text is passed through.
  const std::tuple<const char*, const char*, std::optional<std::string>, const char*> refusals[] = {
      {"x", "y", std::nullopt, "First person not found in this tree"},
      {"a", "y", std::nullopt, "Second person not found in this tree"},
      {"a", "c", std::string("no-source"), "FOREIGN KEY constraint failed"},
  };
  for (const auto& [from, to, source, error] : refusals) {
    EXPECT_EQ(db::add_relationship(t.store, tree, from, to, "partner", source).error(), error);
  }
  // None of the refusals changed the revision or added a row.
  EXPECT_EQ(revision(), 1);
  EXPECT_EQ(db::list_relationships_from(*t.store.tree(tree))->size(), 1u);
}

TEST_F(LinkFixture, UpdateKeepsProvenanceAndClearsSource) {
  auto source = db::add_source(t.store, tree, "Census", "", "", "");
  ASSERT_TRUE(source);
  // The source id is bound as ?1, so the row starts with provenance "gedcom" and a real source.
  ASSERT_TRUE(db::execute(*t.store.tree(tree),
                          "INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) "
                          "VALUES('r1','a','b','biological_parent','gedcom',?1)",
                          source->id));
  // Passing no source clears source_id while the provenance stays "gedcom"; the row's version goes
  // from 1 to 2.
  auto updated = db::update_relationship(t.store, tree, "r1", "a", "c", "adoptive_parent", std::nullopt);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, (db::Relationship{"r1", "a", "c", "adoptive_parent", "gedcom", std::nullopt}));
  auto conn = t.store.tree(tree);
  EXPECT_EQ(*db::query_text(*conn,
                            "SELECT provenance||'|'||to_id||'|'||version||'|'||(source_id IS NULL) FROM relationships"),
            "gedcom|c|2|1");
  EXPECT_EQ(last_change().summary, "Updated relationship");
  // The second subject is the new "to" person, c.
  EXPECT_EQ(last_change().subjects[1], db::ChangeSubject::person("c", "Cy"));

  int64_t before = revision();
  EXPECT_EQ(db::update_relationship(t.store, tree, "missing", "a", "b", "spouse", std::nullopt).error(),
            "Relationship not found");
  // Unlike add, update does not look up the people first, so an unknown "to" id fails on the
  // foreign key.
  EXPECT_EQ(db::update_relationship(t.store, tree, "r1", "a", "ghost", "spouse", std::nullopt).error(),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(revision(), before);
}

// The raw inserts record no change, so the two removals alone bring the revision to 2.
TEST_F(LinkFixture, RemoveSummariesAndSecondRemoval) {
  auto conn = t.store.tree(tree);
  ASSERT_TRUE(
      conn->exec("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES"
                 "('r1','a','b','unknown_parent','user'),('r2','b','c','godparent','gedcom')"));
  ASSERT_TRUE(db::remove_relationship(t.store, tree, "r1"));
  EXPECT_EQ(last_change().summary, "Removed parent (type unknown) relationship");
  ASSERT_TRUE(db::remove_relationship(t.store, tree, "r2"));
  // The summary puts relationship_label in the middle, so the unknown kind "godparent" gives
  // "relationship relationship".
  EXPECT_EQ(last_change().summary, "Removed relationship relationship");
  EXPECT_EQ(last_change().subjects,
            (std::vector{db::ChangeSubject::person("b", "Bob"), db::ChangeSubject::person("c", "Cy")}));
  EXPECT_EQ(db::remove_relationship(t.store, tree, "r1").error(), "Relationship not found");
  EXPECT_EQ(revision(), 2);
}

// Relationships are listed in the order they were added, not by from id: the first one added is c
// to a.
TEST_F(LinkFixture, ListIsInInsertionOrder) {
  EXPECT_TRUE(db::list_relationships_from(*t.store.tree(tree))->empty());
  std::vector<std::string> ids;
  for (auto [from, to, kind] :
       {std::tuple{"c", "a", "spouse"}, {"a", "b", "biological_parent"}, {"b", "c", "partner"}}) {
    auto rel = db::add_relationship(t.store, tree, from, to, kind, std::nullopt);
    ASSERT_TRUE(rel);
    ids.push_back(rel->id);
  }
  auto list = db::list_relationships_from(*t.store.tree(tree));
  ASSERT_EQ(list->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*list)[i].id, ids[i]);
}

// Each of a source's texts is bounded as the person's are; 10 MB in a field was stored whole.
TEST_F(LinkFixture, SourcesRefuseTextsOverTheirLimits) {
  // 100,000 characters is allowed in every field, and one more is refused.
  const std::string at_limit(100'000, 'a');
  const std::string over(100'001, 'a');
  ASSERT_TRUE(db::add_source(t.store, tree, at_limit, at_limit, at_limit, at_limit));
  const std::tuple<std::string, std::string, std::string, std::string, std::string> cases[] = {
      {over, "", "", "", "A source's title can be at most 100000 characters long"},
      {"Title", over, "", "", "A source's link can be at most 100000 characters long"},
      {"Title", "", over, "", "A source's citation can be at most 100000 characters long"},
      {"Title", "", "", over, "A source's notes can be at most 100000 characters long"},
  };
  for (const auto& [title, url, citation, notes, refusal] : cases)
    EXPECT_EQ(db::add_source(t.store, tree, title, url, citation, notes).error(), refusal);
  // Refused adds store nothing, so only the source at the limit is listed.
  EXPECT_EQ(db::list_sources(t.store, tree)->size(), 1u);
  // Texts stored longer by an earlier version are listed by their head, and kept.
  const std::string huge(10'000'000, 'h');
  // A raw UPDATE bypasses the limit; listing returns the first 100,000 characters of each field
  // while the stored text keeps all 10,000,000.
  ASSERT_TRUE(db::execute(*t.store.tree(tree), "UPDATE sources SET title=?1,url=?1,citation=?1,notes=?1", huge));
  auto listed = db::list_sources(t.store, tree);
  ASSERT_TRUE(listed) << listed.error();
  const auto& source = listed->front();
  for (const std::string* text : {&source.title, &source.url, &source.citation, &source.notes})
    EXPECT_EQ(text->size(), 100'000u);
  EXPECT_EQ(*db::query_int(*t.store.tree(tree), "SELECT length(title) FROM sources"), 10'000'000);
}

TEST_F(LinkFixture, SourcesAreTrimmedRecordedAndListedByTitleBytes) {
  // A title of only whitespace is refused before the tree is looked up, since the unknown tree
  // gives the title error first.
  EXPECT_EQ(db::add_source(t.store, kUnknownTree, " \t\n ", "", "", "").error(), "Enter a source title");
  EXPECT_EQ(db::add_source(t.store, kUnknownTree, "Title", "", "", "").error(), "Tree not found");
  auto first = db::add_source(t.store, tree, "  parish register ", " http://x ", " cite ", " note ");
  ASSERT_TRUE(first) << first.error();
  // Only the title is trimmed; the link, citation and notes are kept as given.
  EXPECT_EQ(*first, (db::Source{first->id, "parish register", " http://x ", " cite ", " note "}));
  EXPECT_EQ(revision(), 1);
  // A source's change subject has kind "source", a null id and the trimmed title as its label.
  EXPECT_EQ(db::to_json_text(last_change().subjects), R"([{"kind":"source","id":null,"label":"parish register"}])");
  ASSERT_TRUE(db::add_source(t.store, tree, "Census", "", "", ""));
  ASSERT_TRUE(db::add_source(t.store, tree, "Census", "", "", ""));
  // Sources are listed by the bytes of their titles, so "Census" ('C' is 0x43) comes before
  // "parish register" ('p' is 0x70), and two equal titles are both kept.
  auto list = db::list_sources(t.store, tree);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].title, "Census");
  EXPECT_EQ((*list)[1].title, "Census");
  EXPECT_EQ((*list)[2], *first);
}
