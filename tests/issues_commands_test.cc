#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "issues_fixture.h"

using commands::Json;
using issues_fixture::Tree;

namespace {

struct Commands : Tree {
  commands::Dispatcher dispatcher{commands::Services{ts.store, Gazetteer{ts.dir.path() / "gazetteer.sqlite"}, {}}};
  Result<Json> call(const std::string& name, Json args) { return commands::call_and_wait(dispatcher, name, args); }
};

TEST(IssueCommands, ListDismissAndReview) {
  Commands t;
  auto p = t.person("Ann Lee");
  t.fact(p, "birth", "1900");
  t.fact(p, "death", "1899");
  auto listed = t.call("list_issues", {{"treeId", t.tree_id}});
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  const Json issue = (*listed)[0];
  EXPECT_EQ(issue["title"], "Ann Lee: death before birth");

  Json mark = {{"treeId", t.tree_id}, {"key", issue["key"]}, {"fingerprint", issue["fingerprint"]}};
  auto dismissed = t.call("dismiss_issue", mark);
  ASSERT_TRUE(dismissed.has_value()) << dismissed.error();
  EXPECT_TRUE(dismissed->is_null());
  auto reviewed = t.call("mark_issue_reviewed", mark);
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  auto again = t.call("list_issues", {{"treeId", t.tree_id}});
  EXPECT_EQ((*again)[0]["dismissed"], true);
  EXPECT_EQ((*again)[0]["reviewed"], true);
  EXPECT_EQ((*again)[0]["revision"], 2);

  mark["key"] = "unlinked:nobody";
  EXPECT_EQ(t.call("dismiss_issue", mark).error(), "Issue is no longer present");
  EXPECT_EQ(t.call("list_issues", {{"treeId", "x"}}).error(), "Invalid tree ID");
}

TEST(IssueCommands, SeparateBranches) {
  Commands t;
  auto a = t.person("A");
  auto b = t.person("B");
  Json args = {{"treeId", t.tree_id}, {"memberIds", {b, a}}};
  ASSERT_TRUE(t.call("mark_disconnected_group_intentional", args).has_value());
  auto kept = t.call("list_intentional_disconnected_groups", {{"treeId", t.tree_id}});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(*kept, Json::array({std::min(a, b) + "|" + std::max(a, b)}));
  ASSERT_TRUE(t.call("reopen_disconnected_group", args).has_value());
  EXPECT_EQ(*t.call("list_intentional_disconnected_groups", {{"treeId", t.tree_id}}), Json::array());
  EXPECT_EQ(t.call("reopen_disconnected_group", {{"treeId", t.tree_id}, {"memberIds", {a}}}).error(),
            "A separate branch needs at least two people");
}

}  // namespace
