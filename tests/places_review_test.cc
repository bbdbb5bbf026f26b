// The place review queue and its summary, through the page's commands on a small tree; the queue
// handed on in runs rebuilds to the text it has when written whole.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "base/list_stream.h"
#include "db/tree_route.h"
#include "places/review_counts.h"
#include "places/review_watch.h"
#include "places/review_window.h"
#include "places_tree_fixture.h"

using places_tree_fixture::Json;
using places_tree_fixture::PlacesTree;

namespace {

// Ann: one fact of every reason plus blank places; Bob: a settled, a kept-unresolved and a skipped fact
// and five relatives.
struct ReviewTree : PlacesTree {
  std::string ann = person("Ann Lee");
  std::string bob = person("Bob Lee");
  std::string ann_many = fact(ann, "birth", "", "Springfield");
  std::string ann_one = fact(ann, "death", "1950", "Paris, France");
  std::string ann_none = fact(ann, "residence", "1920", "Nowhere at all");
  std::string bob_late = fact(bob, "birth", "2 May 1800", "New York");
  std::string bob_early = fact(bob, "residence", "12 May 1900", "Springfield, Australia");
  std::string bob_approved = fact(bob, "death", "1870", "Springfield");
  std::string bob_kept = fact(bob, "burial", "1871", "Nowhere at all");
  std::string bob_skipped = fact(bob, "census", "1860", "Springfield, United States");

  ReviewTree() {
    fact(ann, "burial", "1951", "   ");
    fact(ann, "note", "1952", "");
    // Nothing but white space of other kinds names no place either.
    fact(ann, "census", "1953", "\t\n");
    fact(ann, "census", "1954", "\xE3\x80\x80 ");
    for (const char* name : {"Cy", "Di", "Ed", "Flo", "Gus"}) link(bob, person(name));
    for (const Json& d : {decision(bob_approved, "approved", 39.8, -89.6, "loc:springfield-il"),
                          decision(bob_kept, "permanently_unresolved"), decision(bob_skipped, "skipped")}) {
      auto saved = decide(d);
      EXPECT_TRUE(saved) << saved.error();
    }
  }

  Result<Json> queue(Json filter = Json::object()) {
    return call("list_place_review_items", {{"treeId", tree_id}, {"filter", filter}});
  }
};

std::vector<std::string> fact_ids(const Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["factId"]);
  return out;
}

TEST(PlaceReviewQueue, OrderReasonsAndContext) {
  ReviewTree t;
  auto items = t.queue();
  ASSERT_TRUE(items) << items.error();
  // By person name, then date text as text ("12 May" before "2 May", the empty date first).
  EXPECT_EQ(fact_ids(*items), (std::vector<std::string>{t.ann_many, t.ann_none, t.ann_one, t.bob_early, t.bob_late}));

  const Json& many = (*items)[0];
  EXPECT_EQ(many["personId"], t.ann);
  EXPECT_EQ(many["personName"], "Ann Lee");
  EXPECT_EQ(many["eventType"], "birth");
  EXPECT_EQ(many["eventDate"], "");
  EXPECT_EQ(many["rawPlace"], "Springfield");
  EXPECT_EQ(many["familyContext"], "");
  EXPECT_EQ(many["reason"], "multiple_matches");
  EXPECT_EQ(many["status"], "pending");
  ASSERT_EQ(many["candidates"].size(), 3u);
  EXPECT_EQ(many["candidates"][0]["id"], "loc:springfield-au");
  EXPECT_EQ(many["candidates"][0]["confidence"], "medium");
  std::vector<std::string> keys;
  for (const auto& [key, _] : many.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"factId", "personId", "personName", "eventType", "eventDate", "rawPlace",
                                            "familyContext", "reason", "status", "candidates"}));

  EXPECT_EQ((*items)[1]["reason"], "no_match");
  EXPECT_EQ((*items)[1]["candidates"], Json::array());
  EXPECT_EQ((*items)[2]["reason"], "incomplete_context");
  EXPECT_EQ((*items)[2]["candidates"][0]["confidence"], "high");

  // Three of Bob's five relatives are named.
  const std::string context = (*items)[3]["familyContext"];
  EXPECT_EQ(std::count(context.begin(), context.end(), ','), 2) << context;

  EXPECT_EQ(t.call("list_place_review_items", {{"treeId", "nope"}, {"filter", Json::object()}}).error(),
            "Invalid tree ID");
}

TEST(PlaceReviewQueue, Filters) {
  ReviewTree t;
  struct Case {
    Json filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{{"eventType", ""}, {"reason", ""}, {"confidence", ""}, {"country", ""}},
       {t.ann_many, t.ann_none, t.ann_one, t.bob_early, t.bob_late}},
      {{{"unknown", 5}}, {t.ann_many, t.ann_none, t.ann_one, t.bob_early, t.bob_late}},
      // Skipped facts come back on request; final decisions never do.
      {{{"includeSkipped", true}}, {t.ann_many, t.ann_none, t.ann_one, t.bob_early, t.bob_skipped, t.bob_late}},
      {{{"eventType", "birth"}}, {t.ann_many, t.bob_late}},
      {{{"eventType", "Birth"}}, {}},
      {{{"reason", "no_match"}}, {t.ann_none}},
      {{{"confidence", "high"}}, {t.ann_one, t.bob_early, t.bob_late}},
      {{{"confidence", "medium"}}, {t.ann_many}},
      {{{"confidence", "low"}}, {}},
      // The code of a candidate's country, never its name, and case counts.
      {{{"country", "US"}}, {t.ann_many, t.bob_late}},
      {{{"country", "us"}}, {}},
      {{{"country", "United States"}}, {}},
      {{{"country", "US"}, {"eventType", "birth"}, {"includeSkipped", true}}, {t.ann_many, t.bob_late}},
  };
  for (const auto& c : cases) {
    auto items = t.queue(c.filter);
    ASSERT_TRUE(items) << c.filter.dump() << ": " << items.error();
    EXPECT_EQ(fact_ids(*items), c.expected) << c.filter.dump();
  }
  auto skipped = t.queue({{"includeSkipped", true}, {"reason", "multiple_matches"}});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->back()["status"], "skipped");

  for (const Json& bad : {Json{{"country", nullptr}}, Json{{"includeSkipped", "yes"}}, Json::array()}) {
    auto r = t.queue(bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_NE(r.error().find("invalid type"), std::string::npos) << r.error();
  }
  EXPECT_NE(t.call("list_place_review_items", {{"treeId", t.tree_id}}).error().find("missing required key filter"),
            std::string::npos);
}

// Takes runs of the size it asks for, as the window does, and keeps them.
struct KeptRuns : base::ListStream {
  explicit KeptRuns(size_t size) : size(size) {}
  size_t run_size() const override { return size; }
  void items(std::string_view member, std::string&& run) override {
    runs.emplace_back(std::string(member), std::move(run));
  }
  size_t size;
  std::vector<std::pair<std::string, std::string>> runs;
};

// The answer text of the queue as the page's command gives it, handed on to `stream` when one is given.
Result<std::string> queue_text(PlacesTree& t, const Json& filter, const std::shared_ptr<KeptRuns>& stream) {
  std::promise<Result<commands::Answer>> done;
  auto answer = done.get_future();
  bool known = t.dispatcher.dispatch_command(
      "list_place_review_items", {{"treeId", t.tree_id}, {"filter", filter}},
      [&done](Result<commands::Answer> r) { done.set_value(std::move(r)); }, stream);
  if (!known) return fail("not a command");
  auto result = answer.get();
  if (!result) return fail(result.error());
  return std::move(result->json);
}

// Streamed in runs of any size, the queue comes back byte for byte as it is written whole: the runs'
// items, in order, followed by the items the answer kept. Each run is whole items, at least a quarter
// of the size asked for; when that is more than the whole answer, nothing is handed on.
TEST(PlaceReviewQueue, StreamedRunsRebuildTheWholeAnswer) {
  ReviewTree t;
  EXPECT_TRUE(t.dispatcher.streams("list_place_review_items"));
  // Enough people for many runs, with text that JSON escapes and that is not UTF-8.
  for (int i = 0; i < 40; ++i) {
    std::string someone = t.person("Kin \"" + std::to_string(i % 7) + "\" \xC3\xA9\xFF");
    t.link(someone, t.ann);
    t.fact(someone, i % 2 ? "birth" : "death", std::to_string(1800 + i), i % 3 ? "Springfield" : "Paris\\\n\x01");
  }
  for (const Json& filter : {Json::object(), Json{{"eventType", "birth"}}, Json{{"eventType", "none such"}}}) {
    auto whole = queue_text(t, filter, nullptr);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_TRUE(Json::accept(*whole)) << *whole;
    const size_t count = Json::parse(*whole).size();
    for (size_t size : {size_t{1}, size_t{100}, size_t{5000}, whole->size() * 4 + 4}) {
      SCOPED_TRACE(filter.dump() + ", runs of " + std::to_string(size));
      auto stream = std::make_shared<KeptRuns>(size);
      auto kept = queue_text(t, filter, stream);
      ASSERT_TRUE(kept) << kept.error();
      ASSERT_TRUE(kept->starts_with('[') && kept->ends_with(']')) << *kept;
      std::string handed_on;
      size_t items = 0;
      for (const auto& [member, run] : stream->runs) {
        EXPECT_EQ(member, "");
        EXPECT_GE(run.size(), size / 4);
        auto parsed = Json::parse("[" + run + "]", nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << run;
        ASSERT_FALSE(parsed.empty());
        for (const auto& item : parsed) EXPECT_TRUE(item.is_object()) << run;
        items += parsed.size();
        if (!handed_on.empty()) handed_on += ',';
        handed_on += run;
      }
      const std::string left = kept->substr(1, kept->size() - 2);
      EXPECT_EQ("[" + handed_on + (handed_on.empty() || left.empty() ? "" : ",") + left + "]", *whole);
      EXPECT_EQ(items + Json::parse(*kept).size(), count);
      if (size == 1) EXPECT_EQ(stream->runs.size(), count);
      if (size / 4 > whole->size()) EXPECT_TRUE(stream->runs.empty());
    }
  }
}

// Kept runs of a stream that says it has stopped once asked more than `stop_after` times: the writer
// asks before each run it hands on, so at most that many come.
struct StoppingRuns : KeptRuns {
  StoppingRuns(size_t size, size_t stop_after) : KeptRuns(size), stop_after(stop_after) {}
  bool stopped() const override { return ++asked > stop_after; }
  size_t stop_after;
  mutable std::atomic<size_t> asked = 0;
};

// The queue of a page that has gone stops part way and is answered so; the next queue is the same.
TEST(PlaceReviewQueue, AQueueWhoseStreamStopsEndsPartWay) {
  ReviewTree t;
  for (int i = 0; i < 40; ++i) t.fact(t.person("Kin " + std::to_string(i)), "birth", "1900", "Springfield");
  auto whole = queue_text(t, Json::object(), nullptr);
  ASSERT_TRUE(whole) << whole.error();
  for (size_t stop_after : {size_t{0}, size_t{5}}) {
    auto stream = std::make_shared<StoppingRuns>(1, stop_after);
    auto stopped = queue_text(t, Json::object(), stream);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), base::kListStopped);
    EXPECT_EQ(stream->runs.size(), stop_after ? stop_after - 1 : 0) << "one ask before it starts, one per run";
    EXPECT_EQ(queue_text(t, Json::object(), nullptr), whole);
  }
}

TEST(PlaceReviewSummary, CountsByDecisionAndCandidates) {
  ReviewTree t;
  auto summary = t.call("get_place_resolution_summary", {{"treeId", t.tree_id}});
  ASSERT_TRUE(summary) << summary.error();
  // unresolved: ann_none, bob_kept; ambiguous: ann_many, bob_skipped (IL and MO);
  // resolved: ann_one, bob_late, bob_early, bob_approved.
  EXPECT_EQ(summary->dump(), R"({"unresolved":2,"ambiguous":2,"resolved":4,"reviewed":2,"skipped":1})");

  // A decision survives an edit of the place text and goes with its fact.
  ASSERT_TRUE(db::execute(t.conn, "UPDATE facts SET place='Paris' WHERE id=?1", t.bob_skipped));
  ASSERT_TRUE(db::execute(t.conn, "DELETE FROM facts WHERE id=?1", t.bob_approved));
  summary = t.call("get_place_resolution_summary", {{"treeId", t.tree_id}});
  EXPECT_EQ(summary->dump(), R"({"unresolved":2,"ambiguous":1,"resolved":4,"reviewed":1,"skipped":1})");

  PlacesTree empty;
  empty.fact(empty.person("Nobody"), "birth", "1900", " ");
  summary = empty.call("get_place_resolution_summary", {{"treeId", empty.tree_id}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->dump(), R"({"unresolved":0,"ambiguous":0,"resolved":0,"reviewed":0,"skipped":0})");
  EXPECT_EQ(*empty.call("list_place_review_items", {{"treeId", empty.tree_id}, {"filter", Json::object()}}),
            Json::array());
  EXPECT_EQ(empty.call("get_place_resolution_summary", {{"treeId", "00000000-0000-4000-8000-000000000000"}}).error(),
            "Tree not found");
}

}  // namespace

namespace {

Result<Json> review_window(PlacesTree& t, const Json& filter, int64_t start, int64_t count) {
  return t.call("list_place_review_window",
                {{"treeId", t.tree_id}, {"filter", filter}, {"start", start}, {"count", count}});
}

// What the resolver works out from the whole queue: each event type, and each candidate's non-empty
// country code, once, in queue order.
std::pair<std::vector<std::string>, std::vector<std::string>> options_of(const Json& items) {
  std::vector<std::string> events, countries;
  for (const auto& item : items) {
    const std::string event = item["eventType"];
    if (std::ranges::find(events, event) == events.end()) events.push_back(event);
    for (const auto& c : item["candidates"]) {
      const std::string code = c["countryCode"];
      if (!code.empty() && std::ranges::find(countries, code) == countries.end()) countries.push_back(code);
    }
  }
  return {events, countries};
}

}  // namespace

// Windows of any size, read one after the other, give exactly the whole queue's items, and each
// gives the queue's length and filter options as the whole queue has them.
TEST(PlaceReviewWindow, WindowsTogetherGiveTheWholeQueue) {
  ReviewTree t;
  for (int i = 0; i < 12; ++i) {
    std::string someone = t.person("Kin \"" + std::to_string(i % 5) + "\" \xC3\xA9");
    t.link(someone, t.ann);
    t.fact(someone, i % 2 ? "birth" : "death", std::to_string(1800 + i), i % 3 ? "Springfield" : "Paris, France");
  }
  const Json filters[] = {Json::object(),
                          Json{{"eventType", "birth"}},
                          Json{{"includeSkipped", true}},
                          Json{{"reason", "multiple_matches"}},
                          Json{{"country", "US"}},
                          Json{{"eventType", "none"}}};
  for (const Json& filter : filters) {
    auto whole = t.queue(filter);
    ASSERT_TRUE(whole) << whole.error();
    const auto [events, countries] = options_of(*whole);
    for (int64_t size : {1, 2, 7, 1000}) {
      SCOPED_TRACE(filter.dump() + ", windows of " + std::to_string(size));
      Json joined = Json::array();
      for (int64_t start = 0;; start += size) {
        auto window = review_window(t, filter, start, size);
        ASSERT_TRUE(window) << window.error();
        EXPECT_EQ((*window)["total"], whole->size());
        EXPECT_EQ((*window)["start"], start);
        EXPECT_EQ((*window)["eventTypes"], Json(events));
        EXPECT_EQ((*window)["countries"], Json(countries));
        const Json& items = (*window)["items"];
        EXPECT_LE(items.size(), static_cast<size_t>(size));
        for (const auto& item : items) joined.push_back(item);
        if (items.empty()) break;
      }
      EXPECT_EQ(joined, *whole);
    }
  }
}

// The first items found through the people in name order are exactly the whole queue's first items,
// for every filter and count: equal names of several people, their relatives, blank places and every
// kind of decision included.
TEST(PlaceReviewFirst, GivesTheWholeQueuesFirstItems) {
  ReviewTree t;
  for (int i = 0; i < 12; ++i) {
    std::string someone = t.person(i % 4 == 3 ? "Ann Lee" : "Kin \"" + std::to_string(i % 3) + "\" \xC3\xA9");
    t.link(someone, t.ann);
    if (i % 2) t.link(t.bob, someone);
    t.fact(someone, i % 2 ? "birth" : "death", std::to_string(1800 + i % 5), i % 3 ? "Springfield" : "Paris, France");
    if (i % 5 == 0) t.fact(someone, "burial", "", " ");
  }
  ASSERT_TRUE(t.decide(t.decision(t.ann_one, "skipped")));
  const Json filters[] = {Json::object(),
                          Json{{"eventType", "birth"}},
                          Json{{"includeSkipped", true}},
                          Json{{"reason", "multiple_matches"}},
                          Json{{"confidence", "medium"}},
                          Json{{"country", "US"}},
                          Json{{"eventType", "none"}}};
  for (const Json& filter : filters) {
    auto whole = t.queue(filter);
    ASSERT_TRUE(whole) << whole.error();
    for (int64_t count : {0, 1, 2, 3, 7, 1000}) {
      SCOPED_TRACE(filter.dump() + ", first " + std::to_string(count));
      auto first = t.call("list_place_review_first", {{"treeId", t.tree_id}, {"filter", filter}, {"count", count}});
      ASSERT_TRUE(first) << first.error();
      Json expected = Json::array();
      for (size_t i = 0; i < whole->size() && i < static_cast<size_t>(count); ++i) expected.push_back((*whole)[i]);
      EXPECT_EQ(*first, (Json{{"items", expected}}));
    }
  }
  struct Case {
    Json args;
    std::string error;
  };
  const Case refused[] = {
      {{{"treeId", t.tree_id}, {"filter", Json::object()}, {"count", -1}}, "Invalid review window"},
      {{{"treeId", t.tree_id}, {"filter", Json::object()}, {"count", 1001}}, "Invalid review window"},
      {{{"treeId", "00000000-0000-4000-8000-000000000000"}, {"filter", Json::object()}, {"count", 5}},
       "Tree not found"},
      {{{"treeId", t.tree_id}, {"filter", Json{{"reason", 3}}}, {"count", 5}}, "invalid type"},
  };
  for (const auto& c : refused) {
    auto r = t.call("list_place_review_first", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.args.dump() << ": " << r.error();
  }
}

// The kept queue follows every change of the tree: a decision, its revert, an edit of the
// place text, and for another filter.
TEST(PlaceReviewWindow, FollowsEveryChangeOfTheTree) {
  ReviewTree t;
  // Windows of an unchanged tree and filter read the queue once.
  const uint64_t reads = places::kept_review_windows().reads();
  for (int64_t start : {0, 2, 4, 0}) ASSERT_TRUE(review_window(t, Json::object(), start, 2));
  EXPECT_EQ(places::kept_review_windows().reads(), reads + 1);
  auto same_as_whole = [&](const Json& filter) {
    auto whole = t.queue(filter);
    auto window = review_window(t, filter, 0, 1000);
    ASSERT_TRUE(whole && window);
    EXPECT_EQ((*window)["items"], *whole);
    EXPECT_EQ((*window)["total"], whole->size());
  };
  same_as_whole(Json::object());
  ASSERT_TRUE(t.decide(t.decision(t.ann_many, "skipped")));
  auto after = review_window(t, Json::object(), 0, 1);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["total"], 4);
  EXPECT_EQ((*after)["items"][0]["factId"], t.ann_none);
  same_as_whole(Json::object());
  ASSERT_TRUE(t.call("revert_place_resolution", {{"treeId", t.tree_id}, {"factId", t.ann_many}}));
  same_as_whole(Json::object());
  same_as_whole(Json{{"eventType", "birth"}});
  t.fact(t.ann, "birth", "1700", "Springfield");
  same_as_whole(Json{{"eventType", "birth"}});
  same_as_whole(Json::object());
}

// The resolver's own decisions (skip, approve a candidate or typed coordinates, keep unresolved, an
// edited decision, take one back) are followed by the kept queue and the kept counts in place, with
// no new read: after each, the window is what a fresh read of the whole queue gives and the counts
// what counting afresh gives. A change of anything else reads both again.
TEST(PlaceReviewWindow, FollowsTheResolversOwnDecisionsInPlace) {
  const Json filters[] = {Json::object(), Json{{"includeSkipped", true}}, Json{{"eventType", "birth"}},
                          Json{{"reason", "multiple_matches"}}, Json{{"country", "AU"}}};
  for (const Json& filter : filters) {
    SCOPED_TRACE(filter.dump());
    ReviewTree t;
    // Texts that settle no place by themselves, so the tree leans to no land and "Springfield" stays
    // open among its namesakes.
    for (int i = 0; i < 6; ++i) {
      std::string someone = t.person("Kin " + std::to_string(i % 3));
      t.link(someone, t.ann);
      t.fact(someone, i % 2 ? "birth" : "residence", std::to_string(1800 + i % 4),
             i % 3 ? "Springfield" : "Springfield, United States");
    }
    // Approved before the queue is read, with a place text no queued fact has.
    const std::string settled = t.fact(t.bob, "birth", "1801", "Quiet Hollow");
    ASSERT_TRUE(t.decide(t.decision(settled, "approved", 48.85, 2.35)));
    const std::string no_place = t.fact(t.ann, "burial", "1960", " ");
    // Decided before the read, of a kind and with a status no fact of the queue has then, with no date.
    const std::string alone = t.fact(t.bob, "emigration", "", "Springfield");
    ASSERT_TRUE(t.decide(t.decision(alone, "approved", 39.8, -89.6)));
    // A fact of nobody is counted, though never queued.
    ASSERT_TRUE(db::execute(t.conn, "PRAGMA foreign_keys=OFF"));
    ASSERT_TRUE(db::execute(t.conn,
                            "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) "
                            "VALUES('00000000-0000-4000-8000-0000000000aa','nobody','birth','1700','Springfield','',"
                            "'user')"));
    ASSERT_TRUE(db::execute(t.conn, "PRAGMA foreign_keys=ON"));
    const std::string orphan = "00000000-0000-4000-8000-0000000000aa";
    auto whole = t.queue(filter);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_GE(whole->size(), 2u);
    const std::string first = (*whole)[0]["factId"];
    const std::string second = (*whole)[1]["factId"];
    const std::string last = whole->back()["factId"];

    auto window_is_whole = [&](const std::string& step, bool read_again, bool counted_again) {
      SCOPED_TRACE(step);
      const uint64_t reads = places::kept_review_windows().reads();
      const uint64_t counted = places::kept_review_summaries().reads();
      auto counts = t.call("get_place_resolution_summary", {{"treeId", t.tree_id}});
      auto fresh_counts = places::read_review_summary(t.store(), t.gaz.gazetteer, t.tree_id);
      ASSERT_TRUE(counts && fresh_counts);
      EXPECT_EQ(*counts, Json(*fresh_counts));
      EXPECT_EQ(places::kept_review_summaries().reads(), counted + (counted_again ? 1 : 0));
      auto window = review_window(t, filter, 0, 1000);
      auto fresh = t.queue(filter);
      ASSERT_TRUE(window && fresh);
      EXPECT_EQ((*window)["items"], *fresh);
      EXPECT_EQ((*window)["total"], fresh->size());
      const auto [events, countries] = options_of(*fresh);
      EXPECT_EQ((*window)["eventTypes"], Json(events));
      EXPECT_EQ((*window)["countries"], Json(countries));
      EXPECT_EQ(places::kept_review_windows().reads(), reads + (read_again ? 1 : 0));
    };
    window_is_whole("first read", true, true);

    struct Step {
      std::string name;
      std::function<Result<Json>()> decide;
      bool read_again;
      bool counted_again = false;
    };
    auto save = [&](Json input) { return [&t, input] { return t.decide(input); }; };
    auto revert = [&](std::string fact) {
      return [&t, fact] { return t.call("revert_place_resolution", {{"treeId", t.tree_id}, {"factId", fact}}); };
    };
    const Step steps[] = {
        {"skip the first", save(t.decision(first, "skipped")), false},
        {"approve the second", save(t.decision(second, "approved", -33.9, 151.2, "loc:springfield-au")), false},
        {"skip a fact with no place", save(t.decision(no_place, "skipped")), false},
        {"keep a fact of nobody unresolved", save(t.decision(orphan, "permanently_unresolved")), false},
        {"approve typed coordinates for the fact of nobody", save(t.decision(orphan, "approved", 1.5, 2.5)), false},
        {"keep the last unresolved", save(t.decision(last, "permanently_unresolved")), false},
        {"edit the skipped one into an approval", save(t.decision(first, "approved", 39.8, -89.6)), false},
        {"take the approval back", revert(first), false},
        {"take back a decision made before the read", revert(t.bob_approved), false},
        {"skip the one taken back again", save(t.decision(t.bob_approved, "skipped")), false},
        {"take back what was never decided", revert(t.ann_one), false},
        {"revert the second", revert(second), false},
        {"bring back a fact of a kind the queue had not met", revert(alone), false},
        {"skip it", save(t.decision(alone, "skipped")), false},
        {"keep it unresolved", save(t.decision(alone, "permanently_unresolved")), false},
        {"bring it back again", revert(alone), false},
        {"revert the last", revert(last), false},
        {"take back the fact of nobody's", revert(orphan), false},
        {"take back the one with no place", revert(no_place), false},
        // Last: the queue read again meanwhile has not met the places of the facts decided before;
        // the counts look the place up.
        {"take back a decision whose place the queue never met", revert(settled), true, false},
    };
    for (const Step& step : steps) {
      auto done = step.decide();
      ASSERT_TRUE(done) << step.name << ": " << done.error();
      window_is_whole(step.name, step.read_again, step.counted_again);
    }
    // A decision that fails changes nothing.
    auto gone = t.decide(t.decision("00000000-0000-4000-8000-000000000099", "skipped"));
    ASSERT_FALSE(gone);
    window_is_whole("a refused decision", false, false);
    // Another change of the tree, then a decision: the queue and the counts are read again, once.
    t.fact(t.ann, "birth", "1700", "Springfield");
    ASSERT_TRUE(t.decide(t.decision(first, "skipped")));
    window_is_whole("an edit of the tree, then a decision", true, true);
    window_is_whole("nothing since", false, false);
    // A decision with no list kept goes through a connection of its own, and the lists are read again.
    places::kept_tree_watches().forget_all();
    ASSERT_TRUE(t.decide(t.decision(second, "skipped")));
    window_is_whole("a decision with nothing kept", true, true);
  }
}

// Fact ids of every form (as the tree writes them, in capitals, too short or long, with other
// characters, not ids at all) are answered as their texts and ordered by them, byte by byte, and a
// decision on any of them is followed by the kept queue as a fresh read gives it.
TEST(PlaceReviewWindow, FactIdsOfEveryFormAnswerAsTheirTexts) {
  ReviewTree t;
  std::vector<std::string> ids = {"c0ffee00-0000-4000-8000-000000000001",
                                  "C0FFEE00-0000-4000-8000-000000000002",
                                  "c0ffee00-0000-4000-8000-00000000000",
                                  "c0ffee00-0000-4000-8000-0000000000003",
                                  "c0ffee00x0000-4000-8000-000000000004",
                                  "c0ffee00-0000-4000-8000-00000000000g",
                                  "c0ffee00-0000-4000-8000-00000000000a",
                                  "ffffffff-ffff-ffff-ffff-ffffffffffff",
                                  "00000000-0000-0000-0000-000000000000",
                                  "f1",
                                  "F1",
                                  "c0ffee00-0000-4000-8000-0000000000-1"};
  for (const auto& id : ids) {
    ASSERT_TRUE(db::execute(t.conn,
                            "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) "
                            "VALUES(?1,?2,'birth','1900','Springfield','','user')",
                            id, t.ann));
  }
  auto whole = t.queue();
  ASSERT_TRUE(whole) << whole.error();
  std::vector<std::string> listed;
  for (const auto& item : *whole) {
    if (item["eventDate"] == "1900" && item["personId"] == t.ann) listed.push_back(item["factId"]);
  }
  std::ranges::sort(ids);
  EXPECT_EQ(listed, ids);
  auto same_as_fresh = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const uint64_t reads = places::kept_review_windows().reads();
    auto window = review_window(t, Json::object(), 0, 1000);
    auto fresh = t.queue();
    ASSERT_TRUE(window && fresh);
    EXPECT_EQ((*window)["items"], *fresh);
    EXPECT_EQ(places::kept_review_windows().reads(), reads);
  };
  ASSERT_TRUE(review_window(t, Json::object(), 0, 1));
  for (const auto& id : ids) {
    ASSERT_TRUE(t.decide(t.decision(id, "skipped"))) << id;
    same_as_fresh("skip " + id);
  }
  for (const auto& id : ids) {
    ASSERT_TRUE(t.call("revert_place_resolution", {{"treeId", t.tree_id}, {"factId", id}})) << id;
    same_as_fresh("take back " + id);
  }
}

TEST(PlaceReviewWindow, RefusesWhatIsNoWindow) {
  ReviewTree t;
  struct Case {
    Json args;
    std::string error;
  };
  const Json none = Json::object();
  const Case cases[] = {
      {{{"treeId", t.tree_id}, {"filter", none}, {"start", -1}, {"count", 5}}, "Invalid review window"},
      {{{"treeId", t.tree_id}, {"filter", none}, {"start", 0}, {"count", -1}}, "Invalid review window"},
      {{{"treeId", t.tree_id}, {"filter", none}, {"start", 0}, {"count", 1001}}, "Invalid review window"},
      {{{"treeId", "00000000-0000-4000-8000-000000000000"}, {"filter", none}, {"start", 0}, {"count", 5}},
       "Tree not found"},
      {{{"treeId", "not an id"}, {"filter", none}, {"start", 0}, {"count", 5}}, "Invalid tree ID"},
      {{{"treeId", t.tree_id}, {"filter", Json{{"country", nullptr}}}, {"start", 0}, {"count", 5}}, "invalid type"},
      {{{"treeId", t.tree_id}, {"filter", none}, {"count", 5}}, "missing required key start"},
  };
  for (const auto& c : cases) {
    auto r = t.call("list_place_review_window", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.args.dump() << ": " << r.error();
  }
  // Past the end: the length, and no items.
  auto past = review_window(t, none, 50, 5);
  ASSERT_TRUE(past) << past.error();
  EXPECT_EQ((*past)["total"], 5);
  EXPECT_EQ((*past)["items"], Json::array());
  auto empty = review_window(t, none, 0, 0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["items"], Json::array());
}

// Closing a tree lets go of the lists kept of it between calls (the resolver's queue and counts, the
// map, Review's list, the route's links), and of no other tree's; the next window reads its list
// again.
TEST(CloseTree, LetsGoOfTheListsKeptOfThatTreeOnly) {
  ReviewTree t;
  places::kept_review_windows().forget_all();
  auto keep_all = [&] {
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"list_place_review_window",
              {{"treeId", t.tree_id}, {"filter", Json::object()}, {"start", 0}, {"count", 2}}},
             {"get_place_resolution_summary", {{"treeId", t.tree_id}}},
             {"get_place_map_compact", {{"treeId", t.tree_id}, {"filter", Json::object()}}},
             {"list_issue_window",
              {{"treeId", t.tree_id}, {"query", Json::object()}, {"start", 0}, {"count", 2}, {"key", nullptr}}},
             {"get_tree_route", {{"treeId", t.tree_id}, {"fromId", t.ann}, {"toId", t.bob}}}}) {
      auto r = t.call(name, args);
      ASSERT_TRUE(r) << name << ": " << r.error();
    }
    // The page's route command keeps the links only for a far route; the walk itself keeps them.
    auto route = db::route_over_kept_links(t.store(), t.tree_id, t.bob, t.ann);
    ASSERT_TRUE(route) << route.error();
  };
  auto close = [&](const std::string& tree_id) { return t.call("close_tree", {{"treeId", tree_id}}); };
  keep_all();
  const Json other = *t.call("create_tree", {{"name", "Other"}});
  const std::string every[] = {"placeReviewQueue", "placeReviewCounts", "placeMap", "issueList", "routeLinks"};

  struct Case {
    std::string tree_id;
    Json released;
  };
  for (const Case& c : std::vector<Case>{{other["id"], Json::array()},
                                         {"00000000-0000-4000-8000-000000000000", Json::array()},
                                         {t.tree_id, Json(every)},
                                         {t.tree_id, Json::array()}}) {
    auto r = close(c.tree_id);
    ASSERT_TRUE(r) << c.tree_id << ": " << r.error();
    EXPECT_EQ(*r, c.released) << c.tree_id;
  }
  for (const char* bad : {"", "not-a-tree", "../trees"}) {
    auto r = close(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Invalid tree ID") << bad;
  }

  // The next window reads the queue again; a deleted tree's lists are let go of too.
  const uint64_t reads = places::kept_review_windows().reads();
  keep_all();
  EXPECT_EQ(places::kept_review_windows().reads(), reads + 1);
  ASSERT_TRUE(t.call("delete_tree", {{"treeId", t.tree_id}}));
  auto after_delete = close(t.tree_id);
  ASSERT_TRUE(after_delete) << after_delete.error();
  EXPECT_EQ(*after_delete, Json(every));
}
