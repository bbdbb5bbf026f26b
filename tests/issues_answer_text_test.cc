// The issue list's answer is written straight to text; it must be the very text the JSON tree of
// the same issues gives, for every kind of issue and for names that need escaping.

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "db/records.h"
#include "issues/list_issues.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

TEST(IssueAnswerText, SameAsTheJsonTree) {
  Tree t;
  // A strong duplicate pair with a shared parent (merge candidate), a conflicting pair, a birthplace
  // variation, impossible dates, a parent-age gap and people linked to nobody.
  auto mother = t.person("Mary \"Polly\" O'Neil\tSmith", "F");
  t.fact(mother, "birth", "1800", "Cork");
  auto a = t.person("Seán Ó Briain", "M");
  auto b = t.person("Seán Ó Briain", "M", "notes");
  t.fact(a, "birth", "1830", "Cork");
  t.fact(a, "birth", "1830", "Dublin");
  t.fact(b, "birth", "1831");
  t.fact(b, "death", "1820");
  t.link(mother, a);
  t.link(mother, b);
  auto c = t.person("Ann\\Lee \u2028 \x01", "F");
  auto d = t.person("ann lee", "M");
  t.fact(c, "birth", "1900");
  t.fact(d, "birth", "1901");
  auto old = t.person("Old Parent");
  t.fact(old, "birth", "1700");
  t.link(old, c);
  t.person("Lonely Soul");
  t.bump_revision();

  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list) << list.error();
  std::set<std::string> kinds;
  bool merge = false;
  for (const auto& issue : *list) {
    kinds.insert(issue.kind);
    merge = merge || issue.merge_candidate.has_value();
  }
  EXPECT_TRUE(merge);
  EXPECT_GE(kinds.size(), 4u);

  nlohmann::ordered_json tree = *list;
  EXPECT_EQ(db::to_json_text(*list), tree.dump());

  // The command answers the same text.
  commands::Dispatcher dispatcher(commands::Services{t.ts.store, Gazetteer{}, {}});
  auto answer = commands::call_and_wait(dispatcher, "list_issues", {{"treeId", t.tree_id}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), tree.dump());
}

}  // namespace
