#pragma once
// The place review queue read a window at a time: the resolver shows a few dozen of a large tree's
// hundreds of thousands of items, and reads the rest as they are scrolled to.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/kept_lists.h"
#include "db/records.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/review.h"
#include "places/review_watch.h"

namespace places {

// The items of the queue `list_place_review_items` answers for that filter, from position `start`
// (counted from 0) on, at most `count` of them (up to kReviewWindowMost), as the object
//   {"total": the queue's length, "start": start, "items": [the items, as the whole queue gives them],
//    "eventTypes": [each event type of the queue once, in queue order],
//    "countries": [each non-empty country code of the queue's candidates once, in queue order]}.
// A start past the end gives no items. The queue is read once and kept for the next windows as long
// as nothing in the tree has changed; a window of one tree never waits for a queue of another. Fails
// with "Invalid review window" for a negative start or a count outside 0 to kReviewWindowMost, and as
// the whole queue does otherwise.
inline constexpr int64_t kReviewWindowMost = 1000;
Result<db::JsonText> review_window(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                   const PlaceReviewFilter& filter, int64_t start, int64_t count);

// The kept queue's part in a decision (see `change_decision`), taken with the tree's write lock
// held: the queue of the tree file at `path` follows the decision when it is the tree's as marked
// `now` and no window is reading it (a decision does not wait for a window); it is held until the
// follower goes.
class QueueFollower {
 public:
  QueueFollower(const std::string& path, const TreeMark& now);
  ~QueueFollower();
  // In the decision's transaction, after the change.
  void follow(const db::Connection& conn, std::string_view fact_id);
  // After the commit: the queue answers for the tree as marked now.
  void committed(const TreeMark& mark);
  // The commit failed.
  void drop();

 private:
  struct Held;
  std::unique_ptr<Held> held_;  // while following
};

// The queues kept for the windows, one tree's at rest: the page's close of a tree lets go of its own,
// and tests count the reads.
db::KeptTrees& kept_review_windows();

}  // namespace places
