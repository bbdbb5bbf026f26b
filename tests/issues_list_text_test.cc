// The issue list written straight to text, and the single issue found by its key, must be exactly
// what the list of records gives: same issues, same order, same review flags, same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/changes.h"
#include "issues/list_issues.h"
#include "issues/parallel.h"
#include "issues_fixture.h"
#include "issues_planted.h"

using issues_fixture::Tree;
using issues_planted::mark;
using issues_planted::plant;

namespace {

std::string records_text(const std::vector<issues::Issue>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    issues::write_json(out, list[i]);
  }
  return out + "]";
}

// Once, and then many times over in one tree: enough pairs and people for the list to be worked
// out and written on several threads.
TEST(IssueListText, SameBytesAsTheRecords) {
  for (int copies : {1, 16}) {
    SCOPED_TRACE(copies);
    Tree t;
    for (int i = 0; i < copies; ++i) plant(t);
    auto before = issues::list_issues(t.store(), t.tree_id);
    ASSERT_TRUE(before) << before.error();
    std::set<std::string> kinds;
    std::set<std::string> titles;
    size_t merges = 0;
    for (const auto& issue : *before) {
      kinds.insert(issue.kind);
      if (issue.kind == "duplicate") titles.insert(issue.title.substr(0, issue.title.find(':')));
      if (issue.merge_candidate) ++merges;
    }
    ASSERT_EQ(kinds.size(), 5u);
    EXPECT_EQ(titles.size(), 4u);  // every classification
    EXPECT_GE(merges, 1u);
    if (copies > 1) EXPECT_GE(before->size(), 2000u);

    for (bool marked : {false, true}) {
      SCOPED_TRACE(marked ? "with marks" : "without marks");
      if (marked) mark(t, *before);
      auto list = issues::list_issues(t.store(), t.tree_id);
      ASSERT_TRUE(list) << list.error();
      if (marked) {
        EXPECT_TRUE(std::any_of(list->begin(), list->end(), [](const auto& i) { return i.dismissed && i.reviewed; }));
        EXPECT_TRUE(std::any_of(list->begin(), list->end(),
                                [](const auto& i) { return i.kind == "birthplace" && i.reviewed; }));
      }
      auto text = issues::list_issues_json(t.store(), t.tree_id);
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, records_text(*list));
    }
  }
}

// A one-name study: many pairs share each title, and titles differ in where the names sort (case,
// a longer name that starts with a shorter one), with reviewed and dismissed pairs among them.
TEST(IssueListText, OneNameStudySameBytesAsTheRecords) {
  Tree t;
  std::mt19937_64 rng(7);
  const char* names[] = {"Ann Ashworth", "ann Ashworth", "Ann Ashworth Jr", "Anne Ashworth", "Zed Ashworth", ""};
  std::vector<std::string> ids;
  for (int i = 0; i < 360; ++i) {
    auto id = t.person(names[rng() % std::size(names)], rng() % 3 ? "" : "F");
    t.fact(id, "birth", std::to_string(1850 + rng() % 8));
    if (rng() % 4 == 0) t.fact(id, "death", std::to_string(1900 + rng() % 40));
    if (!ids.empty() && rng() % 3 == 0) t.link(ids[rng() % ids.size()], id);
    ids.push_back(id);
  }
  t.bump_revision();
  auto before = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(before) << before.error();
  ASSERT_GT(before->size(), 2000u);
  mark(t, *before);
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list) << list.error();
  auto text = issues::list_issues_json(t.store(), t.tree_id);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, records_text(*list));
}

// A one-name study large enough for its pairs to be shared out among threads gives the same list,
// byte for byte, worked out on one thread and on several, with review marks and without.
TEST(IssueListText, SameBytesOnOneThreadAndOnSeveral) {
  Tree t;
  std::mt19937_64 rng(11);
  const char* names[] = {"Ann Ashworth", "Anne Ashworth", "John Ashworth", "Jon Ashworth", "Mary Ashworth", ""};
  std::vector<std::string> ids;
  for (int i = 0; i < 1500; ++i) {
    auto id = t.person(names[rng() % std::size(names)], rng() % 3 ? "" : "M");
    if (rng() % 8) t.fact(id, "birth", std::to_string(1800 + rng() % 60));
    if (rng() % 4 == 0) t.fact(id, "death", std::to_string(1880 + rng() % 40), rng() % 2 ? "Leeds" : "York");
    if (!ids.empty() && rng() % 3 == 0) t.link(ids[rng() % ids.size()], id);
    ids.push_back(id);
  }
  t.bump_revision();
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "with marks" : "without marks");
    if (marked) {
      auto list = issues::list_issues(t.store(), t.tree_id);
      ASSERT_TRUE(list) << list.error();
      mark(t, *list);
    }
    auto several = issues::list_issues_json(t.store(), t.tree_id);
    ASSERT_TRUE(several) << several.error();
    ASSERT_GT(several->size(), 1'000'000u);
    issues::ThreadsAtMost one(1);
    auto alone = issues::list_issues_json(t.store(), t.tree_id);
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_TRUE(*alone == *several);
  }
}

// A pair of parents of thousands of children each: the pair's text runs past a megabyte, longer
// than the list notes in its entries, and is still written whole.
TEST(IssueListText, APairsTextPastAMegabyte) {
  Tree t;
  ASSERT_TRUE(t.conn.exec("BEGIN"));
  for (int parent = 0; parent < 2; ++parent) {
    const auto id = t.person("Ann Lee");
    t.fact(id, "birth", "1850");
    for (int child = 0; child < 6000; ++child) {
      const auto kid = t.person("Child " + std::to_string(parent) + "-" + std::to_string(child) + std::string(90, 'x'));
      t.link(id, kid);
    }
  }
  ASSERT_TRUE(t.conn.exec("COMMIT"));
  t.bump_revision();
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list) << list.error();
  auto text = issues::list_issues_json(t.store(), t.tree_id);
  ASSERT_TRUE(text) << text.error();
  const auto pair = std::find_if(list->begin(), list->end(), [](const auto& i) { return i.kind == "duplicate"; });
  ASSERT_NE(pair, list->end());
  std::string pair_text;
  issues::write_json(pair_text, *pair);
  ASSERT_GT(pair_text.size(), size_t{1} << 20);
  EXPECT_EQ(*text, records_text(*list));
}

TEST(IssueListText, EmptyTreeAndBadTree) {
  Tree t;
  EXPECT_EQ(*issues::list_issues_json(t.store(), t.tree_id), "[]");
  EXPECT_EQ(issues::list_issues_json(t.store(), "not-a-tree").error(),
            issues::list_issues(t.store(), "not-a-tree").error());
}

TEST(FindListedIssue, EveryListedKeyGivesTheListedIssue) {
  Tree t;
  plant(t);
  auto first = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(first);
  mark(t, *first);
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list);
  for (const auto& issue : *list) {
    SCOPED_TRACE(issue.key);
    auto found = issues::find_listed_issue(t.store(), t.tree_id, issue.key);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    std::string want;
    std::string got;
    issues::write_json(want, issue);
    issues::write_json(got, **found);
    EXPECT_EQ(got, want);
  }
}

TEST(FindListedIssue, KeysTheListDoesNotHold) {
  Tree t;
  auto a = t.person("Pat Doe");
  auto b = t.person("Pat Doe");
  auto c = t.person("Pat Doe");
  t.fact(a, "birth", "1800");
  t.fact(b, "birth", "1810");  // too far from A
  auto birth = t.fact(c, "birth", "1900");
  auto death = t.fact(c, "death", "1950");  // no conflict
  auto parent = t.link(a, c);               // a gap of 100 years is a parent-age issue...
  auto spouse = t.link(a, b, "spouse");     // ...a spouse link never is
  // A name shared by more than fifty people pairs nobody whose birth year is unknown.
  std::vector<std::string> crowd;
  for (int i = 0; i < 51; ++i) crowd.push_back(t.person("Crowd Name"));
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list);
  ASSERT_NE(issues::find_issue(*list, "parent_age:" + parent), nullptr);

  const std::vector<std::string> absent = {
      "duplicate:" + a + ":" + b,
      "duplicate:" + b + ":" + a,
      "duplicate:" + crowd[0] + ":" + crowd[1],
      "chronology:" + birth + ":" + death,
      "birthplace:" + a,
      "parent_age:" + spouse,
      "cycle:" + parent,
      "unlinked:" + a,
      "unlinked:nobody",
      "duplicate:",
      "something else",
      "",
  };
  for (const auto& key : absent) {
    SCOPED_TRACE(key);
    EXPECT_EQ(issues::find_issue(*list, key), nullptr);
    auto found = issues::find_listed_issue(t.store(), t.tree_id, key);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  EXPECT_EQ(issues::find_listed_issue(t.store(), "not-a-tree", "x").error(),
            issues::list_issues(t.store(), "not-a-tree").error());
}

}  // namespace
