// The lists kept between calls, by tree: a tree the user has left never holds up another tree's
// view, the page's close of a tree stops a read of it under way, and one tree's list is kept at rest.

#include "db/kept_lists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "db/tree_route.h"
#include "issues/issue_window.h"
#include "places/map_compact.h"
#include "places/review_counts.h"
#include "places/review_window.h"
#include "places_tree_fixture.h"
#include "support/held_open.h"

namespace {

using namespace std::chrono_literals;
using places_tree_fixture::Json;

// Only a failing build ever waits this long: a held read is let go of as soon as the other call
// has answered, and a small tree's call answers in milliseconds.
constexpr auto kLongest = 60s;

TEST(KeptLists, OneTreesCallNeverWaitsForAnothers) {
  db::KeptLists<std::string> lists(2);
  auto left = lists.hold("/trees/left/tree.sqlite");
  // The same tree's next call waits for the first; another tree's does not.
  EXPECT_FALSE(lists.try_hold("/trees/left/tree.sqlite"));
  auto shown = lists.hold("/trees/shown/tree.sqlite");
  EXPECT_EQ(shown.get(), nullptr);
}

TEST(KeptLists, KeepsOneTreesListAtRestAndTellsFilesApart) {
  const db::FileIdentity file{1, 2}, another{1, 3};
  db::KeptLists<std::string> lists;
  lists.hold("a").keep("list of a", file);
  {
    auto a = lists.hold("a");
    ASSERT_NE(a.kept(file), nullptr);
    EXPECT_EQ(*a.kept(file), "list of a");
    // A tree made again under the same path is another file.
    EXPECT_EQ(a.kept(another), nullptr);
    EXPECT_EQ(a.kept(std::nullopt), nullptr);
  }
  // A list read from a file nothing tells apart serves its own call only.
  lists.hold("a").keep("unnamed", std::nullopt);
  EXPECT_EQ(lists.hold("a").get(), nullptr);

  lists.hold("a").keep("list of a", file);
  lists.hold("b").keep("list of b", file);
  EXPECT_EQ(lists.hold("a").get(), nullptr);  // let go of for b's
  EXPECT_EQ(lists.hold("b").get(), nullptr);  // and b's for the call of a just made
}

TEST(KeptLists, ForgettingStopsAReadUnderWayWithoutWaitingForIt) {
  db::KeptLists<std::string> lists;
  const db::FileIdentity file{1, 2};
  auto reading = lists.hold("a");
  EXPECT_FALSE(reading.stopped());
  EXPECT_TRUE(lists.forget("a"));  // answers while the read holds the list
  EXPECT_TRUE(reading.stopped());
  reading.keep("read anyway", file);
  EXPECT_FALSE(lists.forget("a"));
  { auto gone = std::move(reading); }
  // The list read for a tree the page left was let go of with its call.
  EXPECT_EQ(lists.hold("a").get(), nullptr);

  lists.hold("b").keep("list of b", file);
  EXPECT_TRUE(lists.forget("b"));
  EXPECT_FALSE(lists.forget("b"));
  EXPECT_FALSE(lists.forget("never read"));
}

// Two trees beside one fixture gazetteer, each with what every kept list reads: a duplicate pair
// (Review), place facts (the resolver and the map) and a link (the route).
struct SwitchTree : places_tree_fixture::PlacesTree {
  std::string ann = person("Ann Lee");
  std::string ann_again = person("Ann Lee");
  SwitchTree() {
    fact(ann, "birth", "1850", "Springfield");
    fact(ann_again, "birth", "1851", "Paris, France");
    link(ann, ann_again, "spouse");
  }
};

struct Kind {
  const char* name;
  std::function<bool(SwitchTree&)> read;  // answers whether the call answered
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"Review's issue window",
       [](SwitchTree& t) { return issues::issue_window(t.store(), t.tree_id, {}, 0, 10, std::nullopt).has_value(); }},
      {"the resolver's queue",
       [](SwitchTree& t) {
         return places::review_window(t.store(), t.gaz.gazetteer, t.tree_id, {}, 0, 10).has_value();
       }},
      {"the resolver's counts",
       [](SwitchTree& t) { return places::review_summary(t.store(), t.gaz.gazetteer, t.tree_id).has_value(); }},
      {"the places map",
       [](SwitchTree& t) { return places::map_compact_answer(t.store(), t.gaz.gazetteer, t.tree_id, {}).has_value(); }},
      {"the route's links",
       [](SwitchTree& t) { return db::route_over_kept_links(t.store(), t.tree_id, t.ann, t.ann_again).has_value(); }},
  };
  return all;
}

// The left tree's read is held in the opening of its database, provably under way, while the shown
// tree asks: the shown tree's answer must come before the left tree's read is let go.
TEST(TreeSwitch, AShownTreesListNeverWaitsForALeftTreesRead) {
  testing_support::HeldOpen held;
  SwitchTree left, shown;
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    held.hold(left.tree_id);
    auto left_read = std::async(std::launch::async, [&] { return kind.read(left); });
    ASSERT_TRUE(held.entered(kLongest));
    auto shown_read = std::async(std::launch::async, [&] { return kind.read(shown); });
    const bool answered_meanwhile = shown_read.wait_for(kLongest) == std::future_status::ready;
    held.release();
    EXPECT_TRUE(answered_meanwhile) << "the shown tree waited for the tree left";
    EXPECT_TRUE(shown_read.get());
    EXPECT_TRUE(left_read.get());
  }
}

// The page's close of a tree answers at once while Review's list of it is being worked out, and that
// read stops rather than finishing a list nobody will see.
TEST(TreeSwitch, ClosingATreeStopsItsReviewListUnderWay) {
  testing_support::HeldOpen held;
  SwitchTree left;
  held.hold(left.tree_id);
  auto read = std::async(std::launch::async,
                         [&] { return issues::issue_window(left.store(), left.tree_id, {}, 0, 10, std::nullopt); });
  ASSERT_TRUE(held.entered(kLongest));
  auto closed = std::async(std::launch::async, [&] { return left.call("close_tree", {{"treeId", left.tree_id}}); });
  const bool answered_meanwhile = closed.wait_for(kLongest) == std::future_status::ready;
  held.release();
  ASSERT_TRUE(answered_meanwhile) << "the close waited for the read";
  auto released = closed.get();
  ASSERT_TRUE(released) << released.error();
  EXPECT_EQ(*released, Json::array({"issueList"}));
  auto answer = read.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), db::kKeptReadStopped);
  // Nothing of it is left, and the tree's next window reads it afresh.
  EXPECT_EQ(*left.call("close_tree", {{"treeId", left.tree_id}}), Json::array());
  const uint64_t reads = issues::kept_issue_windows().reads();
  ASSERT_TRUE(issues::issue_window(left.store(), left.tree_id, {}, 0, 10, std::nullopt));
  EXPECT_EQ(issues::kept_issue_windows().reads(), reads + 1);
}

}  // namespace
