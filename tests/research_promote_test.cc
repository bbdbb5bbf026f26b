// Promotion of a research hit: the checks in their order, the rows written in one transaction with
// one change entry, and the command row.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/changes.h"
#include "db/sqlite.h"
#include "research/promote.h"
#include "support/support.h"

namespace {

using research::ResultItem;
using testing_support::TestStore;

ResultItem wikitree_hit() {
  ResultItem hit;
  hit.id = "Lee-1";
  hit.source_id = "wikitree";
  hit.title = "Ann Lee";
  hit.url = "https://www.wikitree.com/wiki/Lee-1";
  hit.description = "Contributed family-tree profile; verify against original records.";
  hit.date = "";
  hit.place = "Cork";
  hit.record_type = "tree_profile";
  hit.evidence_class = "tentative_match";
  hit.confidence = "low";
  hit.accessed_at = base::now({});
  hit.source_citation = "WikiTree profile Lee-1";
  return hit;
}

TEST(ResearchPromote, ChecksRunInOrderBeforeAnythingIsOpened) {
  struct Case {
    std::string source_id, record_type, url;
    const char* error;  // nullptr: accepted
  };
  for (const auto& c : std::vector<Case>{
           {"findagrave", "newspaper", "not a url", "Unsupported source"},
           {"WikiTree", "tree_profile", "https://www.wikitree.com/wiki/x", "Unsupported source"},
           {"chronicling_america", "newspaper", "https://www.loc.gov/item/x/",
            "This is a record lead, not a person profile"},
           {"wikitree", "Tree_profile", "https://www.wikitree.com/wiki/x",
            "This is a record lead, not a person profile"},
           {"wikitree", "tree_profile", "/wiki/Lee-1", "Invalid evidence link"},
           {"wikitree", "tree_profile", "www.wikitree.com/wiki/Lee-1", "Invalid evidence link"},
           {"wikitree", "tree_profile", "https://www.wikitree.com\\@evil.example/", "Invalid evidence link"},
           {"wikitree", "tree_profile", "http://www.wikitree.com/wiki/Lee-1",
            "Evidence link does not match its source"},
           {"wikitree", "tree_profile", "https://notwikitree.com/wiki/Lee-1",
            "Evidence link does not match its source"},
           {"wikitree", "tree_profile", "https://www.wikidata.org/wiki/Q1", "Evidence link does not match its source"},
           {"wikitree", "tree_profile", "https://www.wikitree.com.evil.example/",
            "Evidence link does not match its source"},
           {"wikitree", "tree_profile", "https://www.wikitree.com/wiki/Lee-1", nullptr},
           {"wikitree", "tree_profile", "https://WWW.WikiTree.com/wiki/Lee-1", nullptr},
           {"wikitree", "tree_profile", "https://wikitree.com/wiki/Lee-1", nullptr},
           {"wikidata", "knowledge_profile", "https://m.wikidata.org/wiki/Q1", nullptr},
       }) {
    ResultItem hit = wikitree_hit();
    hit.source_id = c.source_id;
    hit.record_type = c.record_type;
    hit.url = c.url;
    auto checked = research::check_promotable(hit);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.url << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.error) << c.url;
    }
  }
}

TEST(ResearchPromote, WritesPersonSourceAndBirthFactWithOneChange) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  ResultItem hit = wikitree_hit();
  auto person = research::promote_candidate(t.store, tree, hit);
  ASSERT_TRUE(person) << person.error();
  EXPECT_TRUE(base::is_uuid(*person));

  auto conn = t.store.tree(tree);
  auto stmt = conn->prepare(
      "SELECT name,notes,living_status,sex,preferred_birth_fact_id IS NULL,version FROM people WHERE id=?1");
  stmt->bind_all(*person);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(0), "Ann Lee");
  EXPECT_EQ(stmt->text(1), "Research candidate from wikitree. Unverified.");
  EXPECT_EQ(stmt->text(2), "unknown");
  EXPECT_EQ(stmt->text(3), "");
  EXPECT_EQ(stmt->int64(4), 1);
  EXPECT_EQ(stmt->int64(5), 1);

  auto facts = conn->prepare(
      "SELECT f.kind,f.date_text,f.place,f.detail,f.provenance,s.title,s.url,s.citation,s.notes FROM facts f "
      "JOIN sources s ON s.id=f.source_id WHERE f.person_id=?1");
  facts->bind_all(*person);
  ASSERT_TRUE(*facts->step());
  EXPECT_EQ(facts->text(0), "birth");
  EXPECT_EQ(facts->text(1), "");
  EXPECT_EQ(facts->text(2), "Cork");
  EXPECT_EQ(facts->text(3), "Unverified research lead");
  EXPECT_EQ(facts->text(4), "wikitree");
  EXPECT_EQ(facts->text(5), "Ann Lee");
  EXPECT_EQ(facts->text(6), hit.url);
  EXPECT_EQ(facts->text(7), "WikiTree profile Lee-1");
  EXPECT_EQ(facts->text(8), hit.description);
  EXPECT_FALSE(*facts->step());

  auto changes = db::list_changes(t.store, tree);
  ASSERT_TRUE(changes);
  const auto& latest = changes->front();
  EXPECT_EQ(latest.summary, "Promoted research candidate");
  EXPECT_EQ(latest.kind, "research");
  ASSERT_EQ(latest.subjects.size(), 1u);
  EXPECT_EQ(latest.subjects[0], db::ChangeSubject::person(*person, "Ann Lee"));
}

// A hit comes back from the page as it likes: its texts are held to what a tree keeps of them, and
// its title is cleaned as a name is. A hit of 3,000,000 characters became a person of a 3 MB name.
TEST(ResearchPromote, HoldsTheHitsTextsToTheLimitsOfWhatTheyBecome) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  ResultItem hit = wikitree_hit();
  hit.title = "\u202EAnn\tLee " + std::string(3'000'000, 'x');
  hit.date = std::string(3'000'000, '1');
  hit.place = std::string(3'000'000, 'p');
  hit.description = std::string(3'000'000, 'd');
  hit.source_citation = std::string(3'000'000, 'c');
  auto person = research::promote_candidate(t.store, tree, hit);
  ASSERT_TRUE(person) << person.error();
  auto conn = t.store.tree(tree);
  auto name = db::query_text(*conn, "SELECT name FROM people WHERE id=?1", *person);
  EXPECT_TRUE(name->starts_with("Ann Lee xxx")) << name->substr(0, 20);
  EXPECT_GT(name->size(), 400u);
  EXPECT_LE(name->size(), 500u);
  EXPECT_EQ(
      *db::query_text(*conn, "SELECT length(date_text)||' '||length(place) FROM facts WHERE person_id=?1", *person),
      "500 500");
  EXPECT_EQ(*db::query_text(*conn, "SELECT length(title)||' '||length(citation)||' '||length(notes) FROM sources"),
            "500 100000 100000");
}

TEST(ResearchPromote, NoDateOrPlaceMeansNoFactAndTwicePromotedMeansTwoPeople) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  ResultItem hit = wikitree_hit();
  hit.source_id = "wikidata";
  hit.record_type = "knowledge_profile";
  hit.url = "https://www.wikidata.org/wiki/Q1";
  hit.place = "";
  auto first = research::promote_candidate(t.store, tree, hit);
  auto second = research::promote_candidate(t.store, tree, hit);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  auto conn = t.store.tree(tree);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM facts"), 0);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM sources"), 2);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM people"), 2);

  // A date or place of one space still makes a fact.
  hit.place = " ";
  ASSERT_TRUE(research::promote_candidate(t.store, tree, hit));
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM facts"), 1);
}

TEST(ResearchPromote, AFailedWriteLeavesNothingBehind) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  {
    auto conn = t.store.tree(tree);
    // The change log cannot take the entry, so the whole promotion must roll back.
    ASSERT_TRUE(
        conn->exec("CREATE TRIGGER no_changes BEFORE INSERT ON changes BEGIN SELECT RAISE(ABORT,'log is full'); END;"));
  }
  auto refused = research::promote_candidate(t.store, tree, wikitree_hit());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("log is full"), std::string::npos) << refused.error();
  auto conn = t.store.tree(tree);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM people"), 0);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM sources"), 0);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM facts"), 0);

  auto missing = research::promote_candidate(t.store, "not-a-tree", wikitree_hit());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Invalid tree ID");
}

TEST(ResearchPromoteCommand, BindsTheHitFromItsJson) {
  TestStore t;
  std::string tree = testing_support::add_raw_tree(t.store);
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr}};
  commands::Json hit = wikitree_hit();
  auto answer = commands::call_and_wait(dispatcher, "promote_candidate", {{"treeId", tree}, {"result", hit}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_string());
  EXPECT_TRUE(base::is_uuid(answer->get<std::string>()));

  hit.erase("livingLead");
  auto refused = commands::call_and_wait(dispatcher, "promote_candidate", {{"treeId", tree}, {"result", hit}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("missing field `livingLead`"), std::string::npos) << refused.error();
}

}  // namespace
