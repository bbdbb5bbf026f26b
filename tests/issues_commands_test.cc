/*
 * Runs the issue commands end to end through a Dispatcher built on the fixture's store. Each
 * command is called by name with JSON arguments, and the test waits for its Result. Each test
 * builds a small tree with the Tree helpers and then works on issues by key, fingerprint and
 * expected revision. It checks either the JSON value returned or the exact error string. The cases
 * cover dismissing and reviewing an issue, separate branches, approval, undo and resolutions, and
 * refusing argument records that do not parse.
 */
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "issues_fixture.h"

using commands::Json;
using issues_fixture::Tree;

namespace {

struct Commands : Tree {
  // The Tree base is built before this member, so ts.store and the temporary directory that holds
  // the gazetteer file already exist when the Dispatcher is constructed. The third Services member
  // is default-constructed.
  commands::Dispatcher dispatcher{commands::Services{ts.store, Gazetteer{ts.dir.path() / "gazetteer.sqlite"}, {}}};
  // Wraps call_and_wait so each test gets a command's outcome at once: either its JSON value or
  // its error string.
  Result<Json> call(const std::string& name, Json args) { return commands::call_and_wait(dispatcher, name, args); }
};

TEST(IssueCommands, ListDismissAndReview) {
  Commands t;
  auto p = t.person("Ann Lee");
  t.fact(p, "birth", "1900");
  t.fact(p, "death", "1899");
  // A birth in 1900 with a death in 1899 yields exactly one issue, the death-before-birth one.
  auto listed = t.call("list_issues", {{"treeId", t.tree_id}});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const Json issue = (*listed)[0];
  EXPECT_EQ(issue["title"], "Ann Lee: death before birth");

  // The same key and fingerprint taken from the listing serve both the dismissal and the review.
  Json mark = {{"treeId", t.tree_id}, {"key", issue["key"]}, {"fingerprint", issue["fingerprint"]}};
  auto dismissed = t.call("dismiss_issue", mark);
  ASSERT_TRUE(dismissed.has_value()) << dismissed.error();
  EXPECT_TRUE(dismissed->is_null());
  auto reviewed = t.call("mark_issue_reviewed", mark);
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  auto again = t.call("list_issues", {{"treeId", t.tree_id}});
  EXPECT_EQ((*again)[0]["dismissed"], true);
  EXPECT_EQ((*again)[0]["reviewed"], true);
  // After the dismissal and the review, the listed issue reads revision 2.
  EXPECT_EQ((*again)[0]["revision"], 2);

  // A key absent from the current listing is refused rather than stored.
  mark["key"] = "unlinked:nobody";
  EXPECT_EQ(t.call("dismiss_issue", mark).error(), "Issue is no longer present");
  EXPECT_EQ(t.call("list_issues", {{"treeId", "x"}}).error(), "Invalid tree ID");
}

TEST(IssueCommands, SeparateBranches) {
  Commands t;
  auto a = t.person("A");
  auto b = t.person("B");
  // Members are given as b then a; the listing below shows them sorted and joined by "|", so the
  // order given does not matter.
  Json args = {{"treeId", t.tree_id}, {"memberIds", {b, a}}};
  ASSERT_TRUE(t.call("mark_disconnected_group_intentional", args).has_value());
  auto kept = t.call("list_intentional_disconnected_groups", {{"treeId", t.tree_id}});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(*kept, Json::array({std::min(a, b) + "|" + std::max(a, b)}));
  ASSERT_TRUE(t.call("reopen_disconnected_group", args).has_value());
  EXPECT_EQ(*t.call("list_intentional_disconnected_groups", {{"treeId", t.tree_id}}), Json::array());
  // A group of one person is refused, even when reopening.
  EXPECT_EQ(t.call("reopen_disconnected_group", {{"treeId", t.tree_id}, {"memberIds", {a}}}).error(),
            "A separate branch needs at least two people");
}

}  // namespace

namespace {

TEST(IssueCommands, RepairsAndUndo) {
  Commands t;
  auto p = t.person("Ann Lee");
  auto b = t.fact(p, "birth", "1900", "Hull");
  auto d = t.fact(p, "death", "1899");
  // The chronology key names the birth fact id and then the death fact id.
  const std::string key = "chronology:" + b + ":" + d;

  // A fresh issue is at revision 0. Approval returns a change id string, which undo_change takes.
  auto approved = t.call("approve_issue", {{"treeId", t.tree_id}, {"key", key}, {"expectedRevision", 0}});
  ASSERT_TRUE(approved.has_value()) << approved.error();
  ASSERT_TRUE(approved->is_string());
  auto undone = t.call("undo_change", {{"treeId", t.tree_id}, {"changeId", *approved}});
  ASSERT_TRUE(undone.has_value()) << undone.error();
  EXPECT_TRUE(undone->is_null());

  Json resolution = {{"operation", "update_fact"}, {"factId", d}, {"dateText", "1950"}, {"unknownKey", 1}};
  // After the approval and its undo, the revision passed is 2. The extra unknownKey in the
  // resolution does not cause a refusal.
  auto applied = t.call("apply_issue_resolution",
                        {{"treeId", t.tree_id}, {"key", key}, {"expectedRevision", 2}, {"resolution", resolution}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(*db::query_text(t.conn, "SELECT date_text FROM facts WHERE id=?1", d), "1950");

  // The first undo stands, so undoing the same change id again reports "Already undone".
  EXPECT_EQ(t.call("undo_change", {{"treeId", t.tree_id}, {"changeId", *approved}}).error(), "Already undone");
}

TEST(IssueCommands, BirthplaceReviewCommand) {
  Commands t;
  auto p = t.person("Eve Moss");
  auto hull = t.fact(p, "birth", "1850", "Hull");
  auto york = t.fact(p, "birth", "1851", "York");
  // Two births with different places give a birthplace issue keyed by the person. York is
  // preferred and Hull is kept as an unresolved alternative.
  Json resolution = {{"preferredFactId", york},
                     {"alternatives", {{{"factId", hull}, {"relation", "unresolved_conflict"}}}}};
  auto id =
      t.call("resolve_birthplace_conflict",
             {{"treeId", t.tree_id}, {"key", "birthplace:" + p}, {"expectedRevision", 0}, {"resolution", resolution}});
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_TRUE(id->is_string());
}

TEST(IssueCommands, RecordArgumentsThatDoNotReadAreRefusedBeforeAnythingRuns) {
  Commands t;
  struct Case {
    const char* command;
    Json resolution;
    const char* reason;
  } cases[] = {
      {"apply_issue_resolution", Json{{"factId", "x"}}, "missing field `operation`"},
      {"apply_issue_resolution", Json::array(), "invalid type: sequence, expected struct ResolutionInput"},
      {"apply_issue_resolution", Json{{"operation", "merge_people"}, {"mergePlan", {{"primaryName", "A"}}}},
       "missing field `decisions`"},
      {"resolve_birthplace_conflict", Json{{"preferredFactId", "x"}, {"alternatives", {{{"factId", "y"}}}}},
       "missing field `relation`"},
      {"resolve_birthplace_conflict", Json{{"preferredFactId", 5}, {"alternatives", Json::array()}},
       "invalid type: integer `5`, expected a string"},
  };
  // Each malformed resolution is refused with the argument name, the command and the parser's
  // reason, before the command runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto got =
        t.call(c.command, {{"treeId", t.tree_id}, {"key", "k"}, {"expectedRevision", 0}, {"resolution", c.resolution}});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), std::string("invalid args `resolution` for command `") + c.command + "`: " + c.reason);
  }
  // An expectedRevision sent as the string "0" rather than a number is refused.
  EXPECT_FALSE(t.call("approve_issue", {{"treeId", t.tree_id}, {"key", "k"}, {"expectedRevision", "0"}}).has_value());
}

}  // namespace
