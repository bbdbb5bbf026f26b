#pragma once
// The first items of the place review queue, found without reading the whole queue: the resolver
// shows them while the queue itself (its length, its filter options, its later windows) is read.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/records.h"
#include "db/store.h"
#include "places/gazetteer.h"
#include "places/review.h"
#include "places/review_window.h"

namespace places {

// The first `count` items (up to kReviewWindowMost) of the queue `list_place_review_items` answers
// for that filter, exactly as it gives them, as {"items": [the items]}: found by going through the
// people in the order of their names, reading only their facts, which takes a moment on a tree of
// any size. When they are not among the first kFirstItemsReach facts met that way (a filter that few
// facts pass, or a name shared by a great many people), answers {"items": null}: the queue's window
// is then the way to them. Fails with "Invalid review window" for a count outside 0 to
// kReviewWindowMost, and as the whole queue does otherwise.
inline constexpr size_t kFirstItemsReach = 20000;
Result<db::JsonText> review_first(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                  const PlaceReviewFilter& filter, int64_t count);

}  // namespace places
