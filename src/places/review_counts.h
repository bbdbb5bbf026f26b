#pragma once
// The resolver's counts (`get_place_resolution_summary`), kept between calls: they are asked for
// after every decision, and counting a large tree's place facts again took seconds.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/review.h"
#include "places/review_watch.h"

namespace places {

// Counts of the tree's place facts by decision and by their offline candidates, as
// `read_review_summary` gives them; kept as long as nothing but the resolver's own decisions, which
// they follow, has changed the tree or the gazetteer file.
Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id);

// The kept counts' part in a decision (see `change_decision`), taken with the tree's write lock held
// and before the change: the counts follow it when they are the tree's as marked `now` and are not
// being read (a decision does not wait for them); they are held until the follower goes.
class SummaryFollower {
 public:
  SummaryFollower(const db::Connection& conn, const TreeMark& now, std::string_view fact_id);
  // In the decision's transaction, after the change.
  void follow(const db::Connection& conn, std::string_view fact_id);
  // After the commit: the counts answer for the tree as marked now.
  void committed(const TreeMark& mark);
  // The commit failed.
  void drop();

 private:
  // Counts the fact's part as it stands now into `into`; false when it cannot be told.
  bool count(const db::Connection& conn, std::string_view fact_id, PlaceResolutionSummary& into);

  std::unique_lock<std::mutex> lock_;
  bool following_ = false;
  PlaceResolutionSummary before_;  // the fact's part before the change
};

// Lets go of the kept counts.
void forget_review_summary();

// How many times the counts have been read afresh, since the program started.
uint64_t review_summary_reads();

}  // namespace places
