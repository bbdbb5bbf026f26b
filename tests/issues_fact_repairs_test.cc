/*
 * Tests the review repairs for a chronology issue: approving the suggested removal, applying a
 * chosen remove or update resolution, refusing requests that do not fit, and undoing the stored
 * change. Each test builds a fresh Repairs tree. In it the death fact dated 1899 conflicts with
 * the 1900 birth, and the two spouse records named Bob Ray form a duplicate issue. A successful
 * repair bumps the meta revision and writes a changes row: inverse_json holds the removed fact and
 * forward_json holds its id. undo_change reads that row back and refuses when the fact has changed
 * since.
 */
#include <gtest/gtest.h>

#include "db/changes.h"
#include "issues/list_issues.h"
#include "issues/repairs.h"
#include "issues/review_marks.h"
#include "issues/undo.h"
#include "issues_fixture.h"

using issues::ResolutionInput;
using issues_fixture::Tree;

namespace {

// Runs a query that yields one integer, such as a count(*), and returns it.
int64_t count(Tree& t, const std::string& sql) { return *db::query_int(t.conn, sql); }

// One person whose death is dated before the birth, and a pair of namesakes.
struct Repairs : Tree {
  // person_id, birth_id and death_id are Ann Lee's record and her two facts; a and b are the two
  // spouses sharing one name.
  std::string person_id, birth_id, death_id, a, b;
  Repairs() {
    person_id = person("Ann Lee");
    birth_id = fact(person_id, "birth", "1900", "Hull");
    // The death fact carries a detail so the undo data can be checked to hold it; its source stays
    // null.
    death_id = fact(person_id, "death", "1899", "York", std::nullopt, "buried");
    a = person("Bob Ray");
    b = person("Bob Ray");
    link(person_id, a, "spouse");
    link(person_id, b, "spouse");
  }
  // Builds the key a chronology issue is listed under: the birth fact id, then the death fact id,
  // joined by colons.
  std::string chronology_key() const { return "chronology:" + birth_id + ":" + death_id; }
  // Lists the tree's issues afresh and dereferences the lookup, so it is only for keys the list is
  // known to hold.
  issues::Issue issue(const std::string& key) {
    auto list = issues::list_issues(store(), tree_id);
    return *issues::find_issue(*list, key);
  }
  // Returns the key of the first listed duplicate issue, or an empty string when the list has
  // none.
  std::string duplicate_key() {
    auto list = issues::list_issues(store(), tree_id);
    for (const auto& i : *list) {
      if (i.kind == "duplicate") return i.key;
    }
    return "";
  }
};

TEST(FactRepairs, ApproveRemovesTheProposedFactWithUndoData) {
  Repairs t;
  // The last argument is the revision the caller reviewed at; a fresh tree is at 0.
  auto id = issues::by_key::approve_issue(t.store(), t.tree_id, t.chronology_key(), 0);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(count(t, "SELECT count(*) FROM facts WHERE id='" + t.death_id + "'"), 0);
  EXPECT_EQ(t.revision(), 1);
  auto stmt = t.conn.prepare("SELECT summary,kind,inverse_json,forward_json,subjects_json FROM changes WHERE id=?1");
  stmt->bind(1, *id);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(0), "Approved: remove conflicting fact");
  EXPECT_EQ(stmt->text(1), "suggestion");
  // The inverse data is the whole removed fact as JSON, enough for undo to insert it again;
  // sourceId is null because the fact had no source.
  EXPECT_EQ(stmt->text(2), "{\"id\":\"" + t.death_id + "\",\"personId\":\"" + t.person_id +
                               "\",\"kind\":\"death\",\"dateText\":\"1899\",\"place\":\"York\",\"detail\":\"buried\","
                               "\"provenance\":\"user\",\"sourceId\":null}");
  // For a removal, the forward data is just the removed fact's id.
  EXPECT_EQ(stmt->text(3), t.death_id);
  EXPECT_EQ(stmt->text(4), "[{\"kind\":\"person\",\"id\":\"" + t.person_id + "\",\"label\":\"Ann Lee\"}]");
}

TEST(FactRepairs, ApproveRefusals) {
  Repairs t;
  EXPECT_EQ(issues::by_key::approve_issue(t.store(), t.tree_id, "chronology:x:y", 0).error(),
            "Issue is no longer present");
  EXPECT_EQ(issues::by_key::approve_issue(t.store(), t.tree_id, t.duplicate_key(), 0).error(),
            "No safe automatic change is available for this issue");
  // Revision 7 does not match the tree's revision of 0, so the approval is refused as stale.
  EXPECT_EQ(issues::by_key::approve_issue(t.store(), t.tree_id, t.chronology_key(), 7).error(),
            "Tree changed. Review this suggestion again.");
  auto issue = t.issue(t.chronology_key());
  // Dismissing bumps the revision to 1, so the next approval passes 1 to get past the revision
  // check and reach the dismissal refusal.
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  EXPECT_EQ(issues::by_key::approve_issue(t.store(), t.tree_id, t.chronology_key(), 1).error(),
            "Dismissed issue must be reviewed again");
  // Both facts remain, so no refusal removed anything, and the revision of 1 comes from the
  // dismissal alone.
  EXPECT_EQ(count(t, "SELECT count(*) FROM facts"), 2);
  EXPECT_EQ(t.revision(), 1);
}

TEST(FactRepairs, ResolutionRefusalsComeInOrder) {
  Repairs t;
  // A merge plan naming a primary name, with no preferred birth fact and no field decisions.
  auto plan = issues::MergePlanInput{"Bob Ray", std::nullopt, {}};
  struct Case {
    const char* name;
    bool duplicate_issue;
    ResolutionInput input;
    const char* expected;
  };
  // ResolutionInput fields run: operation, fact id, date, place, detail, person to keep, person to
  // merge, merge plan.
  const Case cases[] = {
      {"merge without survivor", true, {"merge_people", {}, {}, {}, {}, {}, t.a, plan}, "Choose the person to keep"},
      {"merge without duplicate", true, {"merge_people", {}, {}, {}, {}, t.a, {}, plan}, "Choose the person to merge"},
      {"merge on chronology",
       false,
       {"merge_people", {}, {}, {}, {}, t.a, t.b, plan},
       "Only a flagged duplicate pair can be merged from Review."},
      {"merge of another pair",
       true,
       {"merge_people", {}, {}, {}, {}, t.a, t.person_id, plan},
       "This merge no longer matches the review item"},
      {"merge without plan",
       true,
       {"merge_people", {}, {}, {}, {}, t.a, t.b, {}},
       "Resolve every conflicting field before merging."},
      {"fact fix on duplicate",
       true,
       {"remove_fact", t.death_id, {}, {}, {}, {}, {}, {}},
       "This issue needs manual review"},
      {"wrong fact",
       false,
       {"remove_fact", t.birth_id, {}, {}, {}, {}, {}, {}},
       "This change does not match the review item"},
      {"missing fact",
       false,
       {"update_fact", {}, {}, {}, {}, {}, {}, {}},
       "This change does not match the review item"},
      {"unknown operation, wrong fact",
       false,
       {"rewrite", t.birth_id, {}, {}, {}, {}, {}, {}},
       "This change does not match the review item"},
      {"unknown operation", false, {"rewrite", t.death_id, {}, {}, {}, {}, {}, {}}, "Unsupported review change"},
      {"stale revision",
       false,
       {"remove_fact", t.death_id, {}, {}, {}, {}, {}, {}},
       "Tree changed. Review this suggestion again."},
  };
  // Every case passes revision 5 while the tree is at 0. Each expected message therefore shows
  // which check fires before the revision check. Only the last case, a valid removal, gets as far
  // as the stale-revision refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = c.duplicate_issue ? t.duplicate_key() : t.chronology_key();
    auto got = issues::by_key::apply_issue_resolution_inner(t.store(), t.tree_id, key, 5, c.input);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
  }
  // Nothing was written: the revision is still 0 and no change row exists.
  EXPECT_EQ(t.revision(), 0);
  EXPECT_EQ(count(t, "SELECT count(*) FROM changes"), 0);
}

// Given texts replace the stored ones verbatim, including an empty date and surrounding spaces.
// Unset fields keep their stored values.
TEST(FactRepairs, UpdateTakesGivenTextsAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::optional<std::string> date, place, detail;
    const char* want_date;
    const char* want_place;
    const char* want_detail;
  } cases[] = {
      {"nothing given", {}, {}, {}, "1899", "York", "buried"},
      {"empty date", "", {}, {}, "", "York", "buried"},
      {"spaces kept", " 1950 ", "  Leeds", {}, " 1950 ", "  Leeds", "buried"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so every edit starts from revision 0 and the original fact.
    Repairs t;
    ResolutionInput input{"update_fact", t.death_id, c.date, c.place, c.detail, {}, {}, {}};
    auto id = issues::by_key::apply_issue_resolution_inner(t.store(), t.tree_id, t.chronology_key(), 0, input);
    ASSERT_TRUE(id.has_value()) << id.error();
    auto stmt = t.conn.prepare("SELECT date_text,place,detail,version FROM facts WHERE id=?1");
    stmt->bind(1, t.death_id);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->text(0), c.want_date);
    EXPECT_EQ(stmt->text(1), c.want_place);
    EXPECT_EQ(stmt->text(2), c.want_detail);
    // One edit leaves the fact at version 1.
    EXPECT_EQ(stmt->int64(3), 1);
    EXPECT_EQ(t.revision(), 1);
    EXPECT_EQ(*db::query_text(t.conn, "SELECT summary FROM changes"), "Approved: edit conflicting fact");
  }
}

// Marking an issue reviewed does not block a repair, unlike dismissing it. The mark bumps the
// revision, so the repair passes 1.
TEST(FactRepairs, ReviewedIssueCanStillBeRepaired) {
  Repairs t;
  auto issue = t.issue(t.chronology_key());
  ASSERT_TRUE(issues::by_key::mark_issue_reviewed(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  ResolutionInput input{"remove_fact", t.death_id, {}, {}, {}, {}, {}, {}};
  EXPECT_TRUE(
      issues::by_key::apply_issue_resolution_inner(t.store(), t.tree_id, t.chronology_key(), 1, input).has_value());
}

TEST(FactRepairs, UndoOfARemovalPutsBackTheFactAndItsPlaceDecision) {
  Repairs t;
  // A place decision on the death fact: removal deletes it with the fact, and undo must put it
  // back.
  Tree::must(
      db::execute(t.conn,
                  "INSERT INTO place_resolutions(fact_id,status,gazetteer_id,label,latitude,longitude,created_at) "
                  "VALUES(?1,'resolved','gb:york','York, England',53.96,-1.08,'then')",
                  t.death_id));
  auto id = issues::by_key::approve_issue(t.store(), t.tree_id, t.chronology_key(), 0);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(count(t, "SELECT count(*) FROM place_resolutions"), 0);

  ASSERT_TRUE(issues::undo_change(t.store(), t.tree_id, *id).has_value());
  auto stmt =
      t.conn.prepare("SELECT person_id,kind,date_text,place,detail,provenance,source_id FROM facts WHERE id=?1");
  stmt->bind(1, t.death_id);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(0), t.person_id);
  EXPECT_EQ(stmt->text(1), "death");
  EXPECT_EQ(stmt->text(2), "1899");
  EXPECT_EQ(stmt->text(3), "York");
  EXPECT_EQ(stmt->text(4), "buried");
  EXPECT_EQ(stmt->text(5), "user");
  // The restored fact keeps its null source.
  EXPECT_TRUE(stmt->is_null(6));
  EXPECT_EQ(
      *db::query_text(t.conn, "SELECT label||'|'||gazetteer_id||'|'||latitude FROM place_resolutions WHERE fact_id=?1",
                      t.death_id),
      "York, England|gb:york|53.96");

  auto changes = db::list_changes(t.store(), t.tree_id);
  ASSERT_EQ(changes->size(), 2u);
  // The list order is not assumed, so the undo and the repair are picked by kind.
  const auto& undo = changes->at(0).kind == "undo" ? changes->at(0) : changes->at(1);
  const auto& repair = changes->at(0).kind == "undo" ? changes->at(1) : changes->at(0);
  EXPECT_EQ(undo.summary, "Undid approved suggestion");
  EXPECT_EQ(undo.subjects, repair.subjects);
  // Neither row can be undone again once the repair has been undone.
  EXPECT_FALSE(undo.can_undo);
  EXPECT_FALSE(repair.can_undo);
  // The repair and its undo each bump the revision once.
  EXPECT_EQ(t.revision(), 2);
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, *id).error(), "Already undone");
}

// Undo compares the fact's current state with what the repair left. The meanwhile steps write to
// the database directly and, except the last, leave the revision alone. A change to another fact,
// even with a revision bump, does not block the undo.
TEST(FactRepairs, UndoRefusesWhenTheFactChangedSince) {
  struct Case {
    const char* name;
    bool edit;  // the repair edits (else removes)
    std::function<void(Repairs&)> meanwhile;
    bool refused;
  };
  const Case cases[] = {
      {"removed fact inserted again", false,
       [](Repairs& t) {
         Tree::must(db::execute(t.conn, "INSERT INTO facts(id,person_id,kind,provenance) VALUES(?1,?2,'death','user')",
                                t.death_id, t.person_id));
       },
       true},
      {"edited fact edited again", true,
       [](Repairs& t) { Tree::must(db::execute(t.conn, "UPDATE facts SET place='Leeds' WHERE id=?1", t.death_id)); },
       true},
      {"edited fact deleted", true,
       [](Repairs& t) { Tree::must(db::execute(t.conn, "DELETE FROM facts WHERE id=?1", t.death_id)); }, true},
      {"edit elsewhere", true,
       [](Repairs& t) {
         Tree::must(db::execute(t.conn, "UPDATE facts SET place='Leeds' WHERE id=?1", t.birth_id));
         t.bump_revision();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repairs t;
    // The date "1950" only matters for the update; a removal ignores it.
    ResolutionInput input{c.edit ? "update_fact" : "remove_fact", t.death_id, "1950", {}, {}, {}, {}, {}};
    auto id = issues::by_key::apply_issue_resolution_inner(t.store(), t.tree_id, t.chronology_key(), 0, input);
    ASSERT_TRUE(id.has_value()) << id.error();
    c.meanwhile(t);
    auto undone = issues::undo_change(t.store(), t.tree_id, *id);
    if (c.refused) {
      ASSERT_FALSE(undone.has_value());
      EXPECT_EQ(undone.error(), "This fact was changed after approval. Review it manually.");
      // A refused undo leaves the change's undone flag at 0.
      EXPECT_EQ(count(t, "SELECT undone FROM changes WHERE id='" + *id + "'"), 0);
    } else {
      ASSERT_TRUE(undone.has_value()) << undone.error();
      // The undo restores the original date.
      EXPECT_EQ(*db::query_text(t.conn, "SELECT date_text FROM facts WHERE id=?1", t.death_id), "1899");
    }
  }
}

TEST(FactRepairs, ChangesWithoutUndoDataAreRefused) {
  Repairs t;
  auto issue = t.issue(t.chronology_key());
  // Dismissing writes a change row that carries no undo data.
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, issue.key, issue.fingerprint).has_value());
  auto mark = *db::query_text(t.conn, "SELECT id FROM changes");
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, mark).error(), "This change cannot be undone");
  // An unknown change id surfaces the database's no-rows error.
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, base::id()).error(), "Query returned no rows");
  // A suggestion whose inverse lacks fields is refused with a parse error naming a missing field.
  Tree::must(db::execute(t.conn,
                         "INSERT INTO changes(id,created_at,summary,kind,inverse_json,forward_json) "
                         "VALUES('odd','now','Odd','suggestion','{\"id\":\"x\"}',NULL)"));
  EXPECT_NE(issues::undo_change(t.store(), t.tree_id, "odd").error().find("missing field"), std::string::npos);
  // The inverse is complete, but the forward id differs from the inverse's id, so the pair is
  // refused as invalid.
  Tree::must(db::execute(t.conn,
                         "INSERT INTO changes(id,created_at,summary,kind,inverse_json,forward_json) "
                         "VALUES('odd2','now','Odd','suggestion',?1,'other-id')",
                         "{\"id\":\"x\",\"personId\":\"p\",\"kind\":\"death\",\"dateText\":\"\",\"place\":\"\","
                         "\"detail\":\"\",\"provenance\":\"user\",\"sourceId\":null}"));
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, "odd2").error(), "Invalid undo data");
}

}  // namespace
