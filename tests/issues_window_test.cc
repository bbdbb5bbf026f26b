// The review queue read a window at a time must give, window after window, exactly the queue the
// Review view makes of the whole list: same issues, same order, same counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.h"
#include "issues/issue_window.h"
#include "issues/list_issues.h"
#include "issues/review_marks.h"
#include "issues_fixture.h"
#include "issues_planted.h"
#include "large_tree_gen.h"

using issues_fixture::Tree;
using Json = nlohmann::ordered_json;

namespace {

// The view's own order, written here from its description: the queue's issues of the whole list,
// sorted by the two small keys of the sort, then the title by the collator, equal ones in list order.
int place(const std::vector<std::string>& order, const std::string& value) {
  return static_cast<int>(std::find(order.begin(), order.end(), value) - order.begin());
}
const std::vector<std::string> kCategories = {"chronology",    "duplicates",   "place_conflicts",
                                              "relationships", "disconnected", "other"};
std::pair<int, int> small_keys(const issues::Issue& issue, const std::string& sort) {
  const int severity = place({"high", "medium", "low"}, issue.severity);
  const int effort = place({"quick", "assisted", "manual"}, issue.fix_effort);
  if (sort == "effort") return {effort, severity};
  if (sort == "category") return {place(kCategories, issue.category), severity};
  return {severity, effort};
}

std::unique_ptr<icu::Collator> collator_for(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(
      locale.empty() ? icu::Locale::getRoot() : icu::Locale::forLanguageTag(locale, status), status));
  c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return c;
}

std::vector<issues::Issue> expected_queue(const std::vector<issues::Issue>& list, const issues::IssueQuery& q) {
  std::vector<issues::Issue> shown;
  for (const auto& issue : list) {
    if ((q.show_closed || (!issue.dismissed && !issue.reviewed)) &&
        (q.category == "all" || issue.category == q.category)) {
      shown.push_back(issue);
    }
  }
  auto collator = collator_for(q.locale);
  std::stable_sort(shown.begin(), shown.end(), [&](const issues::Issue& a, const issues::Issue& b) {
    const auto ka = small_keys(a, q.sort);
    const auto kb = small_keys(b, q.sort);
    if (ka != kb) return ka < kb;
    UErrorCode status = U_ZERO_ERROR;
    return collator->compare(icu::UnicodeString::fromUTF8(a.title), icu::UnicodeString::fromUTF8(b.title), status) < 0;
  });
  return shown;
}

Json issue_json(const issues::Issue& issue) {
  std::string text;
  issues::write_json(text, issue);
  return Json::parse(text);
}

template <class T>
Json window(const T& t, const issues::IssueQuery& q, int64_t start, int64_t count,
            const std::optional<std::string>& key = std::nullopt) {
  auto answer = issues::issue_window(t.store(), t.tree_id, q, start, count, key);
  EXPECT_TRUE(answer) << answer.error();
  return answer ? Json::parse(answer->text) : Json();
}

// Every filter and sort the view offers, and windows of several sizes laid end to end: each must
// be the view's queue of the whole list, with the whole list's counts.
void check_every_queue(const Store& store, const std::string& tree_id) {
  struct {
    const Store& s;
    std::string tree_id;
    const Store& store() const { return s; }
  } t{store, tree_id};
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> categories = {"all", "no_such_category"};
  std::map<std::pair<int, std::string>, int64_t> active_in;  // by the category's place in the view's order
  int64_t active = 0;
  for (const auto& issue : *list) {
    if (std::find(categories.begin(), categories.end(), issue.category) == categories.end()) {
      categories.push_back(issue.category);
    }
    if (!issue.dismissed && !issue.reviewed) {
      ++active;
      ++active_in[{place(kCategories, issue.category), issue.category}];
    }
  }
  Json counts = Json::object();
  for (const auto& [category, n] : active_in) counts[category.second] = n;
  for (const auto& category : categories) {
    for (bool closed : {false, true}) {
      for (std::string sort : {"severity", "effort", "category"}) {
        for (std::string locale : {"en-US", ""}) {
          // The root order only for the whole queue: it is the same code path.
          if (locale.empty() && category != "all") continue;
          const issues::IssueQuery q{category, closed, sort, locale};
          SCOPED_TRACE(category + (closed ? " closed too " : " ") + sort + " " + locale);
          const auto want = expected_queue(*list, q);
          for (int64_t size : {7, 1000}) {
            Json got = Json::array();
            for (int64_t start = 0;; start += size) {
              Json w = window(t, q, start, size);
              ASSERT_EQ(w["total"], want.size());
              ASSERT_EQ(w["start"], start);
              EXPECT_EQ(w["active"], active);
              EXPECT_EQ(w["counts"].dump(), counts.dump());
              for (auto& issue : w["issues"]) got.push_back(issue);
              if (w["issues"].size() < static_cast<size_t>(size)) break;
            }
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], issue_json(want[i])) << "at " << i;
          }
          // Single issues, wherever they start.
          for (size_t start = 0; start < std::min<size_t>(want.size(), 12); ++start) {
            Json w = window(t, q, static_cast<int64_t>(start), 1);
            ASSERT_EQ(w["issues"].size(), 1u);
            EXPECT_EQ(w["issues"][0], issue_json(want[start]));
          }
        }
      }
    }
  }
  // The list's first issue that is not dismissed, and any listed issue by its key.
  const issues::IssueQuery q;
  Json w = window(t, q, 0, 0, std::string("no-such-key"));
  EXPECT_EQ(w["issues"], Json::array());
  EXPECT_EQ(w["selected"], Json(nullptr));
  auto first = std::find_if(list->begin(), list->end(), [](const auto& issue) { return !issue.dismissed; });
  EXPECT_EQ(w["first"], first == list->end() ? Json(nullptr) : issue_json(*first));
  for (size_t i = 0; i < list->size(); i += std::max<size_t>(1, list->size() / 40)) {
    SCOPED_TRACE((*list)[i].key);
    EXPECT_EQ(window(t, q, 0, 0, (*list)[i].key)["selected"], issue_json((*list)[i]));
  }
}

void check_every_queue(const Tree& t) { check_every_queue(t.store(), t.tree_id); }

TEST(IssueWindow, WindowsTogetherGiveTheViewsQueue) {
  for (int copies : {1, 16}) {
    SCOPED_TRACE(copies);
    Tree t;
    for (int i = 0; i < copies; ++i) issues_planted::plant(t);
    check_every_queue(t);
    auto list = issues::list_issues(t.store(), t.tree_id);
    ASSERT_TRUE(list);
    issues_planted::mark(t, *list);
    check_every_queue(t);
  }
}

// A one-name study: thousands of pairs, many of them sharing each title, titles that differ in
// case only, a longer name starting with a shorter one; marks of every sort.
TEST(IssueWindow, OneNameStudyGivesTheViewsQueue) {
  Tree t;
  std::mt19937_64 rng(11);
  const char* names[] = {"Ann Ashworth", "ann Ashworth", "Ann Ashworth Jr", "Anne Ashworth", "\xC3\x81nn Ashworth", ""};
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    auto id = t.person(names[rng() % std::size(names)], rng() % 3 ? "" : "F");
    t.fact(id, "birth", std::to_string(1850 + rng() % 8));
    if (rng() % 4 == 0) t.fact(id, "death", std::to_string(1900 + rng() % 40));
    if (!ids.empty() && rng() % 3 == 0) t.link(ids[rng() % ids.size()], id);
    ids.push_back(id);
  }
  t.bump_revision();
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list);
  ASSERT_GT(list->size(), 1500u);
  issues_planted::mark(t, *list);
  check_every_queue(t);
}

// A generated one-name study, with pairs enough for their headings to be worked out on several
// threads: the windows, which work out only the pairs' headings, give the queue of the whole list,
// whose pairs are written in full; unmarked, then with marks of every sort.
TEST(IssueWindow, GeneratedTreeGivesTheViewsQueue) {
  Tree t;
  auto built = large_tree::build_tree(t.store(), "Generated", large_tree::Shape::one_name, 1200,
                                      large_tree::place_texts(nullptr, 40, 7), 5);
  ASSERT_TRUE(built) << built.error();
  auto list = issues::list_issues(t.store(), built->tree_id);
  ASSERT_TRUE(list) << list.error();
  ASSERT_GT(std::count_if(list->begin(), list->end(), [](const auto& issue) { return issue.kind == "duplicate"; }),
            600);
  check_every_queue(t.store(), built->tree_id);
  auto conn = t.store().tree(built->tree_id);
  ASSERT_TRUE(conn) << conn.error();
  issues_planted::mark(*conn, *list);
  check_every_queue(t.store(), built->tree_id);
}

// Titles with case, accents, digits, punctuation and scripts, in the order the page's collator
// gives them: the same table is checked against the page's own sort.
TEST(IssueWindow, TitlesInThePagesCollationOrder) {
  std::ifstream in(std::string(WENDRAKE_SOURCE_DIR) + "/web/src/review/titleOrder.json");
  ASSERT_TRUE(in);
  const Json table = Json::parse(in);
  Tree t;
  std::map<std::string, size_t> group_of;
  const std::string suffix = " is not connected";
  for (size_t g = 0; g < table["groups"].size(); ++g) {
    for (const auto& title : table["groups"][g]) {
      const std::string text = title.get<std::string>();
      group_of[text] = g;
      t.person(text.substr(0, text.size() - suffix.size()));
    }
  }
  // The page sends the locale its collator resolved; where the environment names no language,
  // WebKit resolves en-US-u-va-posix, whose order differs.
  for (auto [locale, name] : {std::pair{"en-US", "groups"}, std::pair{"en-US-u-va-posix", "posixGroups"}}) {
    SCOPED_TRACE(locale);
    std::map<std::string, size_t> place;
    for (size_t g = 0; g < table[name].size(); ++g) {
      for (const auto& title : table[name][g]) place[title.get<std::string>()] = g;
    }
    const issues::IssueQuery q{"disconnected", false, "severity", locale};
    Json w = window(t, q, 0, 1000);
    ASSERT_EQ(w["total"], group_of.size());
    std::vector<size_t> groups;
    for (const auto& issue : w["issues"]) groups.push_back(place.at(issue["title"].get<std::string>()));
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    EXPECT_EQ(std::set<size_t>(groups.begin(), groups.end()).size(), table[name].size());
  }
}

// The list is worked out once for many windows, and again once anything in the tree changed.
TEST(IssueWindow, KeptUntilTheTreeChanges) {
  Tree t;
  issues_planted::plant(t);
  issues::kept_issue_windows().forget_all();
  const uint64_t before = issues::kept_issue_windows().reads();
  const issues::IssueQuery q;
  Json first = window(t, q, 0, 5);
  window(t, {"duplicates", true, "effort", "en-US"}, 3, 5);
  window(t, {"all", false, "category", ""}, 0, 100, first["first"]["key"].get<std::string>());
  EXPECT_EQ(issues::kept_issue_windows().reads(), before + 1);

  // A mark written through the page's command is seen by the next window.
  const Json top = first["issues"][0];
  ASSERT_TRUE(issues::by_key::dismiss_issue(t.store(), t.tree_id, top["key"].get<std::string>(),
                                            top["fingerprint"].get<std::string>()));
  Json after = window(t, q, 0, 5, top["key"].get<std::string>());
  EXPECT_EQ(issues::kept_issue_windows().reads(), before + 2);
  EXPECT_EQ(after["selected"]["dismissed"], true);
  EXPECT_EQ(after["total"], first["total"].get<int64_t>() - 1);
  EXPECT_NE(after["issues"][0]["key"], top["key"]);

  // So is a person added through another connection.
  t.person("Late Arrival");
  Json later = window(t, q, 0, 5);
  EXPECT_EQ(issues::kept_issue_windows().reads(), before + 3);
  EXPECT_EQ(later["active"], after["active"].get<int64_t>() + 1);
  check_every_queue(t);
}

// After its first window the kept list lets go of the tree's rows, and later windows write their
// pairs from the rows around them, read again. Every answer from it must be the one a list worked
// out afresh gives, byte for byte: every filter and sort, windows at the start, middle and end and
// past it, the first issue and issues chosen by key.
void check_kept_answers_as_fresh(const Store& store, const std::string& tree_id) {
  auto list = issues::list_issues(store, tree_id);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> categories = {"all"};
  std::vector<std::optional<std::string>> keys = {std::nullopt, std::string("no-such-key"),
                                                  std::string("duplicate:a:b")};
  for (size_t i = 0; i < list->size(); ++i) {
    const auto& issue = (*list)[i];
    if (std::find(categories.begin(), categories.end(), issue.category) == categories.end()) {
      categories.push_back(issue.category);
    }
    if (i % std::max<size_t>(1, list->size() / 12) == 0 || (issue.kind == "duplicate" && keys.size() < 20)) {
      keys.push_back(issue.key);
    }
  }
  auto answer = [&](const issues::IssueQuery& q, int64_t start, int64_t count, const std::optional<std::string>& key) {
    auto got = issues::issue_window(store, tree_id, q, start, count, key);
    EXPECT_TRUE(got) << got.error();
    return got ? got->text : std::string();
  };
  size_t n = 0;
  for (const auto& category : categories) {
    for (bool closed : {false, true}) {
      for (std::string sort : {"severity", "effort", "category"}) {
        for (std::string locale : {"en-US", "sv", ""}) {
          // Other collations only for the whole queue: it is the same code path.
          if (locale != "en-US" && category != "all") continue;
          const issues::IssueQuery q{category, closed, sort, locale};
          issues::kept_issue_windows().forget_all();
          const int64_t total = Json::parse(answer(q, 0, 0, std::nullopt))["total"].get<int64_t>();
          for (auto [start, count] : {std::pair<int64_t, int64_t>{0, 200},
                                      {total / 2, 37},
                                      {std::max<int64_t>(0, total - 3), 10},
                                      {total + 5, 5},
                                      {1, 1000}}) {
            const auto& key = keys[n++ % keys.size()];
            SCOPED_TRACE(category + (closed ? " closed too " : " ") + sort + " " + locale + " from " +
                         std::to_string(start) + " key " + key.value_or("none"));
            issues::kept_issue_windows().forget_all();
            const uint64_t reads = issues::kept_issue_windows().reads();
            const std::string fresh = answer(q, start, count, key);
            const std::string kept = answer(q, start, count, key);
            EXPECT_EQ(issues::kept_issue_windows().reads(), reads + 1);  // the second from the kept list
            ASSERT_EQ(kept, fresh);
          }
        }
      }
    }
  }
}

TEST(IssueWindow, KeptListAnswersAsAFreshOne) {
  // A planted tree, with links to people it does not hold (a tree made elsewhere, without the
  // database's checks): a pair's parent, its parents' other child and a partner that are no one.
  Tree t;
  issues_planted::plant(t);
  issues_planted::plant(t);
  {
    auto smiths = t.conn.prepare("SELECT id FROM people WHERE name='John Smith' ORDER BY rowid");
    ASSERT_TRUE(smiths);
    std::vector<std::string> ids;
    while (smiths->step().value_or(false)) ids.push_back(smiths->text(0));
    ASSERT_GE(ids.size(), 3u);
    ASSERT_TRUE(t.conn.exec("PRAGMA foreign_keys=OFF"));
    t.link("nobody-parent", ids[0]);
    t.link("nobody-parent", "nobody-child");
    t.link("nobody-parent", ids[2]);
    t.link(ids[1], "nobody-partner", "spouse");
    t.link(ids[0], ids[1], "partner");
    ASSERT_TRUE(t.conn.exec("PRAGMA foreign_keys=ON"));
  }
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_TRUE(list);
  check_kept_answers_as_fresh(t.store(), t.tree_id);
  issues_planted::mark(t, *list);
  check_kept_answers_as_fresh(t.store(), t.tree_id);

  // A generated broad tree: families, partners and siblings around its pairs.
  Tree g;
  auto built = large_tree::build_tree(g.store(), "Generated", large_tree::Shape::broad, 4000,
                                      large_tree::place_texts(nullptr, 40, 7), 3);
  ASSERT_TRUE(built) << built.error();
  auto generated = issues::list_issues(g.store(), built->tree_id);
  ASSERT_TRUE(generated);
  ASSERT_GT(
      std::count_if(generated->begin(), generated->end(), [](const auto& issue) { return issue.kind == "duplicate"; }),
      20);
  check_kept_answers_as_fresh(g.store(), built->tree_id);
  auto conn = g.store().tree(built->tree_id);
  ASSERT_TRUE(conn) << conn.error();
  issues_planted::mark(*conn, *generated);
  check_kept_answers_as_fresh(g.store(), built->tree_id);
}

TEST(IssueWindow, RefusesWhatIsNoWindow) {
  Tree t;
  issues_planted::plant(t);
  const issues::IssueQuery q;
  struct Case {
    issues::IssueQuery query;
    int64_t start, count;
  };
  const Case refused[] = {
      {q, -1, 5},
      {q, 0, -1},
      {q, 0, issues::kIssueWindowMost + 1},
      {{"all", false, "name", ""}, 0, 5},
      {{"all", false, "", ""}, 0, 5},
      {{"all", false, "severity", std::string(101, 'a')}, 0, 5},
  };
  for (const auto& c : refused) {
    auto answer = issues::issue_window(t.store(), t.tree_id, c.query, c.start, c.count, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Invalid issue window");
  }
  EXPECT_EQ(issues::issue_window(t.store(), "not-a-tree", q, 0, 5, std::nullopt).error(),
            issues::list_issues(t.store(), "not-a-tree").error());
  // Past the end, and an empty tree.
  Json past = window(t, q, 100000, 5);
  EXPECT_EQ(past["issues"], Json::array());
  EXPECT_GT(past["total"].get<int64_t>(), 0);
  Tree empty;
  Json none = window(empty, q, 0, 200);
  EXPECT_EQ(none["total"], 0);
  EXPECT_EQ(none["active"], 0);
  EXPECT_EQ(none["counts"].dump(), "{}");
  EXPECT_EQ(none["first"], Json(nullptr));
}

}  // namespace
