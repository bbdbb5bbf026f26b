/*
 * Exercises the review marks kept beside the issue list. Dismissing an issue or marking it
 * reviewed stores the fingerprint that was sent and records a manual change that cannot be undone.
 * A mark counts only while that fingerprint still matches the listed issue. Refused calls write
 * neither marks nor changes. Separate branches are kept or reopened by a fingerprint built from
 * their sorted person ids, and suggestions are cached by key and model without recording any
 * change.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "issues/list_issues.h"
#include "issues/review_marks.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

// Dereferences the query result unchecked, so each SQL passed here must return a row.
int64_t count(Tree& t, const char* sql) { return *db::query_int(t.conn, sql); }

// Expects the listing to succeed with exactly one issue; at(0) throws on an empty list instead of
// reading past its end.
issues::Issue only_issue(Tree& t) {
  auto list = issues::list_issues(t.store(), t.tree_id);
  EXPECT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->size(), 1u);
  return list->at(0);
}

// One person whose death is dated before the birth.
struct Chronology : Tree {
  // Kept so that tests can match the change subject to the person and edit the death fact
  // directly.
  std::string person_id, death_id;
  // A death one year before the birth gives a single chronology issue and nothing else, because a
  // lone person is never unlinked.
  Chronology() {
    person_id = person("Ann Lee");
    fact(person_id, "birth", "1900");
    death_id = fact(person_id, "death", "1899");
  }
};

TEST(ReviewMarks, DismissStoresTheSentFingerprintAndRecordsAChange) {
  Chronology t;
  auto issue = only_issue(t);
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  EXPECT_TRUE(only_issue(t).dismissed);
  // One dismissal brings the tree's revision to 1, as a recorded change does.
  EXPECT_EQ(t.revision(), 1);

  // The change names the issue's single person as its subject, labelled with that person's name.
  auto changes = db::list_changes(t.store(), t.tree_id);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].summary, "Dismissed review item");
  EXPECT_EQ((*changes)[0].kind, "manual");
  EXPECT_FALSE((*changes)[0].can_undo);
  ASSERT_EQ((*changes)[0].subjects.size(), 1u);
  EXPECT_EQ((*changes)[0].subjects[0].id, t.person_id);
  EXPECT_EQ((*changes)[0].subjects[0].label, "Ann Lee");

  // A second mark with another fingerprint overwrites the row; the issue is active again.
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, issue.key, "stale").has_value());
  // The stored fingerprint no longer matches, so the issue lists as active again, yet only one row
  // remains and each call added its own change.
  EXPECT_FALSE(only_issue(t).dismissed);
  EXPECT_EQ(count(t, "SELECT count(*) FROM dismissed_issues"), 1);
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 2);
}

TEST(ReviewMarks, ReviewedMarkLapsesWhenTheFactsChange) {
  Chronology t;
  auto issue = only_issue(t);
  ASSERT_TRUE(issues::by_key::mark_issue_reviewed(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  auto now = only_issue(t);
  EXPECT_TRUE(now.reviewed);
  EXPECT_FALSE(now.dismissed);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT summary FROM changes"), "Marked review item as reviewed");
  // Editing the death date changes the issue's fingerprint, so the reviewed row stops applying
  // even though it is still stored.
  Tree::must(db::execute(t.conn, "UPDATE facts SET date_text='1890' WHERE id=?1", t.death_id));
  EXPECT_FALSE(only_issue(t).reviewed);
  EXPECT_EQ(count(t, "SELECT count(*) FROM reviewed_issues"), 1);
}

TEST(ReviewMarks, RefusalsWriteNothing) {
  Chronology t;
  EXPECT_EQ(issues::by_key::dismiss_issue(t.store(), t.tree_id, "chronology:gone", "x").error(),
            "Issue is no longer present");
  // A malformed tree id is refused as invalid even with a key that would also fail, so the tree id
  // is checked first.
  EXPECT_EQ(issues::by_key::mark_issue_reviewed(t.store(), "bad", "k", "x").error(), "Invalid tree ID");
  // Neither refusal leaves a change or a dismissal row.
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 0);
  EXPECT_EQ(count(t, "SELECT count(*) FROM dismissed_issues"), 0);
}

TEST(ReviewMarks, GroupFingerprints) {
  struct Case {
    std::vector<std::string> ids;
    std::string expected;  // a fingerprint, or the refusal
    bool ok;
  } cases[] = {
      {{"B", "A"}, "A|B", true},
      {{"c", "a", "b"}, "a|b|c", true},
      {{"", "A"}, "|A", true},
      {{"A", "B", "A"}, "A separate branch cannot contain the same person twice", false},
      {{"A"}, "A separate branch needs at least two people", false},
      {{}, "A separate branch needs at least two people", false},
  };
  // A fingerprint joins the ids sorted by byte value with '|', and an empty id counts, so {c, a,
  // b} gives a|b|c. A repeated id, or fewer than two ids, is refused instead.
  for (const auto& c : cases) {
    auto got = issues::disconnected_group_fingerprint(c.ids);
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.expected);
  }
}

TEST(ReviewMarks, KeepAndReopenSeparateBranches) {
  Tree t;
  auto a = t.person("A");
  auto b = t.person("B");
  auto c = t.person("C");
  // The ids are passed out of order, and the stored entry equals the fingerprint of the sorted
  // set.
  ASSERT_TRUE(issues::mark_disconnected_group_intentional(t.store(), t.tree_id, {c, a, b}).has_value());
  auto kept = issues::list_intentional_disconnected_groups(t.store(), t.tree_id);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->at(0), *issues::disconnected_group_fingerprint({a, b, c}));
  auto changes = db::list_changes(t.store(), t.tree_id);
  EXPECT_EQ(changes->at(0).summary, "Marked separate branch as intentional");
  ASSERT_EQ(changes->at(0).subjects.size(), 1u);
  // A branch subject has the kind branch, a label counting its people, and no id.
  EXPECT_EQ(changes->at(0).subjects[0].kind, "branch");
  EXPECT_EQ(changes->at(0).subjects[0].label, "3 people");
  EXPECT_FALSE(changes->at(0).subjects[0].id);

  ASSERT_TRUE(issues::reopen_disconnected_group(t.store(), t.tree_id, {a, b, c}).has_value());
  EXPECT_TRUE(issues::list_intentional_disconnected_groups(t.store(), t.tree_id)->empty());
  // Reopening what was never kept still records the change.
  ASSERT_TRUE(issues::reopen_disconnected_group(t.store(), t.tree_id, {a, b}).has_value());
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes WHERE summary='Reopened separate branch for review'"), 2);
  EXPECT_EQ(t.revision(), 3);
}

TEST(ReviewMarks, KeepingABranchWithAStrangerWritesNothing) {
  Tree t;
  auto a = t.person("A");
  // One id that is not among the tree's people refuses the whole group before anything is stored.
  EXPECT_EQ(issues::mark_disconnected_group_intentional(t.store(), t.tree_id, {a, base::id()}).error(),
            "A selected person was not found in this tree");
  EXPECT_EQ(count(t, "SELECT count(*) FROM intentional_disconnected_groups"), 0);
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 0);
}

TEST(ReviewMarks, SuggestionCacheIsPerKeyModelAndFingerprint) {
  Tree t;
  // The cache holds one entry per key and model. Storing under f2 replaces the f1 entry, so a
  // lookup with an old fingerprint or another model finds nothing.
  ASSERT_TRUE(issues::cache_issue_suggestion(t.conn, "k", "f1", "m", "{\"a\":1}").has_value());
  EXPECT_EQ(*issues::cached_issue_suggestion(t.conn, "k", "f1", "m"), std::optional<std::string>("{\"a\":1}"));
  EXPECT_FALSE(issues::cached_issue_suggestion(t.conn, "k", "f2", "m")->has_value());
  EXPECT_FALSE(issues::cached_issue_suggestion(t.conn, "k", "f1", "other")->has_value());
  ASSERT_TRUE(issues::cache_issue_suggestion(t.conn, "k", "f2", "m", "{\"a\":2}").has_value());
  EXPECT_FALSE(issues::cached_issue_suggestion(t.conn, "k", "f1", "m")->has_value());
  EXPECT_EQ(*issues::cached_issue_suggestion(t.conn, "k", "f2", "m"), std::optional<std::string>("{\"a\":2}"));
  EXPECT_EQ(count(t, "SELECT count(*) FROM issue_suggestions"), 1);
  // Caching suggestions leaves the change history untouched.
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 0);
}

}  // namespace
