#pragma once
// The place review queue read a window at a time: the resolver shows a few dozen of a large tree's
// hundreds of thousands of items, and reads the rest as they are scrolled to.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/review.h"

namespace places {

// The items of the queue `list_place_review_items` answers for that filter, from position `start`
// (counted from 0) on, at most `count` of them (up to kReviewWindowMost), as the object
//   {"total": the queue's length, "start": start, "items": [the items, as the whole queue gives them],
//    "eventTypes": [each event type of the queue once, in queue order],
//    "countries": [each non-empty country code of the queue's candidates once, in queue order]}.
// A start past the end gives no items. The queue is read once and kept for the next windows as long
// as nothing in the tree has changed. Fails with "Invalid review window" for a negative start or a
// count outside 0 to kReviewWindowMost, and as the whole queue does otherwise.
inline constexpr int64_t kReviewWindowMost = 1000;
Result<db::JsonText> review_window(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                   const PlaceReviewFilter& filter, int64_t start, int64_t count);

// Makes a change of the one fact's stored decision through `write`. When the queue kept for the
// windows is this tree's and nothing else has changed the tree since it was read, the change is made
// through the kept queue's own connection, which then follows it in place; otherwise through a
// connection of its own, and the next window reads the queue again.
Status change_decision(const Store& store, std::string_view tree_id, std::string_view fact_id,
                       const std::function<Status(const db::Connection&)>& write);

// Lets go of the queue kept for the windows.
void forget_review_window();
// Lets go of it when it is of the tree file at `tree_file` (waiting for a read under way);
// answers whether it was.
bool forget_review_window(std::string_view tree_file);

// How many times the windows have read a queue, since the program started.
uint64_t review_window_reads();

}  // namespace places
