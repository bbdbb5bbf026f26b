/*
 * These tests cover recording a person's review of conflicting birthplaces through
 * issues::by_key::resolve_birthplace_conflict. The Births fixture gives one person three birth
 * facts at different places; it builds the matching issue key and a complete, valid answer, and
 * passes the tree's current revision unless a test supplies an older one. One test checks the
 * person's preferred birth fact, the stored resolution row with the issue's fingerprint, and the
 * undoable change with its inverse. Other tests break the input one rule at a time and check that
 * nothing is written, refuse stale or dismissed reviews, and check that undo works newest first
 * and only back to states that still name a birth fact.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "issues/list_issues.h"
#include "issues/repairs.h"
#include "issues/review_marks.h"
#include "issues/undo.h"
#include "issues_fixture.h"

using issues::BirthplaceResolutionInput;
using issues_fixture::Tree;

namespace {

// Reads one integer from the fixture's connection; the tests use it for row counts.
int64_t count(Tree& t, const std::string& sql) { return *db::query_int(t.conn, sql); }

// A person born, by three records, at Hull, Kingston upon Hull and York.
struct Births : Tree {
  std::string p, hull, kingston, york;
  Births() {
    p = person("Eve Moss");
    // fact returns the new fact's id. Hull and Kingston upon Hull share 1850, while York is a year
    // later as well as a different place.
    hull = fact(p, "birth", "1850", "Hull");
    kingston = fact(p, "birth", "1850", "Kingston upon Hull");
    york = fact(p, "birth", "1851", "York");
  }
  // An unknown key after this prefix is refused with "Issue is no longer present", as a later test
  // shows.
  std::string key() const { return "birthplace:" + p; }
  // The issues are listed again on each call, so the fingerprint and reviewed flag reflect the
  // store at that moment.
  issues::Issue issue() {
    auto list = issues::list_issues(store(), tree_id);
    return *issues::find_issue(*list, key());
  }
  // York is preferred, and every other birth fact is classified exactly once. This is the complete
  // answer that the Refusals cases each break in one way.
  BirthplaceResolutionInput good() const {
    return {york, {{hull, "unresolved_conflict"}, {kingston, "same_historical_place"}}};
  }
  // Without rev, the current revision is passed, so the review counts as fresh.
  Result<std::string> review(const BirthplaceResolutionInput& input, std::optional<int64_t> rev = std::nullopt) {
    return issues::by_key::resolve_birthplace_conflict(store(), tree_id, key(), rev.value_or(revision()), input);
  }
};

TEST(BirthplaceReview, StoresTheChoiceAndMarksTheIssueReviewed) {
  Births t;
  // The fingerprint is taken before the review, since the stored resolution must carry the one
  // from the issue as it was listed.
  const auto fingerprint = t.issue().fingerprint;
  auto id = t.review(t.good());
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(*db::query_text(t.conn, "SELECT preferred_birth_fact_id FROM people WHERE id=?1", t.p), t.york);
  {
    auto stmt = t.conn.prepare("SELECT fingerprint,preferred_fact_id,alternatives_json FROM birthplace_resolutions");
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->text(0), fingerprint);
    EXPECT_EQ(stmt->text(1), t.york);
    // The alternatives are stored as JSON in the input's order, under the keys factId and
    // relation.
    EXPECT_EQ(stmt->text(2), "[{\"factId\":\"" + t.hull + "\",\"relation\":\"unresolved_conflict\"},{\"factId\":\"" +
                                 t.kingston + "\",\"relation\":\"same_historical_place\"}]");
  }
  // The issue is still listed after the review; it is now marked reviewed.
  EXPECT_TRUE(t.issue().reviewed);

  auto changes = db::list_changes(t.store(), t.tree_id);
  EXPECT_EQ(changes->at(0).summary, "Reviewed birthplace variation");
  EXPECT_EQ(changes->at(0).kind, "review");
  EXPECT_TRUE(changes->at(0).can_undo);
  EXPECT_EQ(changes->at(0).subjects.size(), 1u);

  // Both fields of the inverse are null because the person had no preference and no resolution
  // before this review; undoing it restores that.
  auto inverse = *db::query_text(t.conn, "SELECT inverse_json FROM changes");
  EXPECT_EQ(inverse, "{\"kind\":\"birthplace_resolution\",\"person_id\":\"" + t.p +
                         "\",\"preferred_birth_fact_id\":null,\"resolution\":null}");

  // Reviewing again is allowed and records a second change.
  ASSERT_TRUE(t.review(t.good()).has_value());
  // Each review is its own change, so a second review makes two rows.
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 2);
}

// The "classify" sentence covers any alternatives list that is not each other birth fact exactly
// once with a known relation. The "choose" sentence covers a preferred fact that is not this
// person's birth.
TEST(BirthplaceReview, Refusals) {
  const std::string classify = "Classify every other recorded birthplace before marking this review complete.";
  const std::string choose = "Choose one of the recorded birthplaces as the preferred display place.";
  struct Case {
    const char* name;
    std::function<BirthplaceResolutionInput(Births&)> input;
    std::string expected;
  };
  const Case cases[] = {
      {"one entry",
       [](Births& t) {
         // Kingston upon Hull is left out, so the list is incomplete.
         return BirthplaceResolutionInput{t.york, {{t.hull, "unresolved_conflict"}}};
       },
       classify},
      {"preferred listed",
       [](Births& t) {
         // The preferred fact may not also be listed as an alternative.
         return BirthplaceResolutionInput{t.york, {{t.hull, "unresolved_conflict"}, {t.york, "unresolved_conflict"}}};
       },
       classify},
      {"entry twice",
       [](Births& t) {
         // Hull given twice does not make up for the missing Kingston entry.
         return BirthplaceResolutionInput{t.york, {{t.hull, "unresolved_conflict"}, {t.hull, "unresolved_conflict"}}};
       },
       classify},
      {"unknown relation",
       [](Births& t) {
         // Relation names are matched exactly, so one capital letter makes it unknown.
         return BirthplaceResolutionInput{t.york,
                                          {{t.hull, "Same_historical_place"}, {t.kingston, "unresolved_conflict"}}};
       },
       classify},
      {"foreign fact",
       [](Births& t) {
         // base::id() makes a new id that names no fact in this tree.
         return BirthplaceResolutionInput{t.york,
                                          {{t.hull, "unresolved_conflict"}, {base::id(), "unresolved_conflict"}}};
       },
       classify},
      {"death as preferred",
       [](Births& t) {
         // The alternatives also leave out Kingston, yet the answer is "choose". The preferred
         // fact is therefore checked before the list is.
         auto death = t.fact(t.p, "death", "1900", "Leeds");
         return BirthplaceResolutionInput{death, {{t.hull, "unresolved_conflict"}, {t.york, "unresolved_conflict"}}};
       },
       choose},
      {"another person's birth",
       [](Births& t) {
         auto other = t.fact(t.person("Other"), "birth", "1850", "Leeds");
         return BirthplaceResolutionInput{other, {{t.hull, "unresolved_conflict"}, {t.york, "unresolved_conflict"}}};
       },
       choose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps facts added by one case out of the next.
    Births t;
    auto input = c.input(t);
    auto got = t.review(input);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    // A refused review writes neither a resolution nor a change.
    EXPECT_EQ(count(t, "SELECT count(*) FROM birthplace_resolutions"), 0);
    EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 0);
  }
}

TEST(BirthplaceReview, StaleDismissedAndOtherIssues) {
  Births t;
  // One revision behind the current one counts as stale.
  EXPECT_EQ(t.review(t.good(), t.revision() - 1).error(), "Tree changed. Review this birthplace variation again.");
  // An unknown key is refused before its revision, here 0, is looked at.
  EXPECT_EQ(issues::by_key::resolve_birthplace_conflict(t.store(), t.tree_id, "birthplace:gone", 0, t.good()).error(),
            "Issue is no longer present");
  auto issue = t.issue();
  // Once dismissed, the variation must be reopened before it can be reviewed.
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  EXPECT_EQ(t.review(t.good()).error(), "This birthplace variation needs to be reopened before review.");
  // The mark raised the revision: the page's old revision is stale now.
  EXPECT_EQ(t.revision(), 1);
}

TEST(BirthplaceReview, WhiteSpacePlacesNeedNoEntryButRepeatedPlacesDo) {
  Births t;
  // A place made only of white space, including no-break and ideographic spaces, needs no
  // classification, so good() still passes.
  t.fact(t.p, "birth", "1852", " \u00a0\u3000 ");  // white space of any kind is no birthplace
  auto id = t.review(t.good());
  ASSERT_TRUE(id.has_value()) << id.error();

  Births same;
  // A second York fact is a recorded birthplace of its own. good() lacks it and is refused;
  // classifying it lets the review through.
  auto again = same.fact(same.p, "birth", "1853", "York");
  EXPECT_FALSE(same.review(same.good()).has_value());
  auto input = same.good();
  input.alternatives.push_back({again, "same_historical_place"});
  EXPECT_TRUE(same.review(input).has_value());
}

TEST(BirthplaceReview, UndoRestoresTheEarlierState) {
  Births t;
  // Hull is set as preferred before any review, so undoing the first review must bring Hull back.
  Tree::must(db::execute(t.conn, "UPDATE people SET preferred_birth_fact_id=?1 WHERE id=?2", t.hull, t.p));
  auto first = t.review(t.good());
  ASSERT_TRUE(first.has_value()) << first.error();
  // The second review switches the preference to Hull and reclassifies the other facts.
  auto second_input = BirthplaceResolutionInput{
      t.hull, {{t.york, "unresolved_conflict"}, {t.kingston, "alternative_within_preferred"}}};
  auto second = t.review(second_input);
  ASSERT_TRUE(second.has_value()) << second.error();

  // The first review cannot be undone while the second stands.
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, *first).error(),
            "This birthplace review was changed after approval. Review it manually.");

  ASSERT_TRUE(issues::undo_change(t.store(), t.tree_id, *second).has_value());
  // Undoing the second review restores the first one's state: York in both the resolution and the
  // person.
  EXPECT_EQ(*db::query_text(t.conn, "SELECT preferred_fact_id FROM birthplace_resolutions"), t.york);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT preferred_birth_fact_id FROM people WHERE id=?1", t.p), t.york);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT summary FROM changes WHERE kind='undo'"), "Undid birthplace review");

  ASSERT_TRUE(issues::undo_change(t.store(), t.tree_id, *first).has_value());
  // With both reviews undone, the resolution row is gone and the preference set before them
  // returns.
  EXPECT_EQ(count(t, "SELECT count(*) FROM birthplace_resolutions"), 0);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT preferred_birth_fact_id FROM people WHERE id=?1", t.p), t.hull);
}

TEST(BirthplaceReview, UndoDoesNotRestoreAPreferenceThatNoLongerNamesABirthFact) {
  Births t;
  auto gone = t.fact(t.p, "birth", "", "");
  // The earlier preference points at a birth fact with no date or place, which is then deleted
  // after the review.
  Tree::must(db::execute(t.conn, "UPDATE people SET preferred_birth_fact_id=?1 WHERE id=?2", gone, t.p));
  auto id = t.review(t.good());
  ASSERT_TRUE(id.has_value()) << id.error();
  Tree::must(db::execute(t.conn, "DELETE FROM facts WHERE id=?1", gone));
  ASSERT_TRUE(issues::undo_change(t.store(), t.tree_id, *id).has_value());
  auto stmt = t.conn.prepare("SELECT preferred_birth_fact_id FROM people WHERE id=?1");
  stmt->bind(1, t.p);
  ASSERT_TRUE(*stmt->step());
  // Undo still succeeds, but it leaves the preference null rather than pointing at the deleted
  // fact.
  EXPECT_TRUE(stmt->is_null(0));
}

}  // namespace
