#pragma once
// The resolver's counts (`get_place_resolution_summary`), kept between calls: they are asked for
// after every decision, and counting a large tree's place facts again took seconds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/kept_lists.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/review.h"
#include "places/review_watch.h"

namespace places {

// Counts of the tree's place facts by decision and by their offline candidates, as
// `read_review_summary` gives them; kept as long as nothing but the resolver's own decisions, which
// they follow, has changed the tree or the gazetteer file. One tree's counts never wait for
// another's.
Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id);

// The kept counts' part in a decision (see `change_decision`), taken with the tree's write lock held
// and before the change: the counts of the tree file at `path` follow it when they are the tree's as
// marked `now` and are not being read (a decision does not wait for them); they are held until the
// follower goes.
class SummaryFollower {
 public:
  SummaryFollower(const std::string& path, const db::Connection& conn, const TreeMark& now, std::string_view fact_id);
  ~SummaryFollower();
  // In the decision's transaction, after the change.
  void follow(const db::Connection& conn, std::string_view fact_id);
  // After the commit: the counts answer for the tree as marked now.
  void committed(const TreeMark& mark);
  // The commit failed.
  void drop();

 private:
  // Counts the fact's part as it stands now into `into`; false when it cannot be told.
  bool count(const db::Connection& conn, std::string_view fact_id, PlaceResolutionSummary& into);

  struct Held;
  std::unique_ptr<Held> held_;     // while following
  PlaceResolutionSummary before_;  // the fact's part before the change
};

// The counts kept, one tree's at rest: the page's close of a tree lets go of its own, and tests count
// the reads.
db::KeptTrees& kept_review_summaries();

}  // namespace places
