#include "places/review_window.h"

#include <memory>
#include <optional>
#include <string>

#include "db/file_watch.h"
#include "base/text.h"
#include "places/lookups.h"
#include "places/tree_lands.h"

namespace places {

namespace {

bool same_filter(const PlaceReviewFilter& a, const PlaceReviewFilter& b) {
  return a.confidence == b.confidence && a.country == b.country && a.event_type == b.event_type &&
         a.reason == b.reason && a.include_skipped == b.include_skipped;
}

// What is kept of a tree for the resolver's windows: the queue of the filter last asked for.
struct Kept {
  std::optional<CandidateCache::File> gazetteer_file;
  PlaceReviewFilter filter;
  TreeMark mark;
  std::unique_ptr<ReviewQueue> queue;
};

using KeptQueues = db::KeptLists<Kept>;

KeptQueues& kept_lists() {
  static KeptQueues lists;
  return lists;
}

void write_texts(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    db::write_json(out, std::string_view(texts[i]));
  }
  out.push_back(']');
}

}  // namespace

db::KeptTrees& kept_review_windows() { return kept_lists(); }

struct QueueFollower::Held {
  KeptQueues::Hold hold;
  Kept& kept;
};

QueueFollower::QueueFollower(const std::string& path, const TreeMark& now) {
  auto hold = kept_lists().try_hold(path);
  if (!hold) return;
  Kept* kept = hold->get();
  // A queue of the tree as it stood before some other change is of no more use.
  if (!kept || !(kept->mark == now)) {
    hold->drop();
    return;
  }
  held_ = std::make_unique<Held>(Held{std::move(*hold), *kept});
}

QueueFollower::~QueueFollower() = default;

void QueueFollower::follow(const db::Connection& conn, std::string_view fact_id) {
  if (!held_) return;
  if (!held_->kept.queue->follow_decision(conn, fact_id)) return drop();
  held_->kept.queue->gather_options();
}

void QueueFollower::committed(const TreeMark& mark) {
  if (held_) held_->kept.mark = mark;
}

void QueueFollower::drop() {
  if (held_) held_->hold.drop();
  held_.reset();
}

Result<db::JsonText> review_window(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                   const PlaceReviewFilter& filter, int64_t start, int64_t count) {
  if (start < 0 || count < 0 || count > kReviewWindowMost) return fail("Invalid review window");
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  const auto& [path, file, gazetteer_file] = *from;

  // One window of a tree at a time: a second caller waits for the queue the first one reads, then
  // uses it.
  auto hold = kept_lists().hold(path);
  Kept* kept = hold.kept(file);
  if (kept && !(kept->gazetteer_file && kept->gazetteer_file == gazetteer_file && same_filter(kept->filter, filter) &&
                tree_as_marked(path, kept->mark))) {
    kept = nullptr;
  }
  if (!kept) {
    hold.drop();
    // Marked before the queue's snapshot: a change made in between is in the queue and still makes
    // the next window read it again, which is only some work more.
    std::optional<TreeMark> mark;
    if (file && gazetteer_file) {
      auto now = mark_tree(store, tree_id, path, *file);
      if (!now) return fail(now.error());
      mark = *now;
    }
    auto lands = tree_lands(store, gazetteer, tree_id);
    if (!lands) return fail(lands.error());
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    hold.count_read();
    auto queue = ReviewQueue::read(std::move(*conn), gazetteer, filter, std::move(*lands));
    if (!queue) return fail(queue.error());
    (*queue)->gather_options();
    // Without a mark nothing tells a later state of these files from this one: the queue serves
    // this call only.
    kept = &hold.keep(Kept{.gazetteer_file = gazetteer_file,
                           .filter = filter,
                           .mark = mark.value_or(TreeMark{}),
                           .queue = std::move(*queue)},
                      mark ? file : std::nullopt);
  }
  ReviewQueue& queue = *kept->queue;
  std::string out =
      "{\"total\":" + std::to_string(queue.size()) + ",\"start\":" + std::to_string(start) + ",\"items\":[";
  bool first = true;
  auto written =
      queue.write(static_cast<size_t>(start), static_cast<size_t>(count), [&](PlaceReviewItem& item) -> Status {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, item);
        return {};
      });
  if (!written) {
    hold.drop();
    return fail(written.error());
  }
  out += "],\"eventTypes\":";
  write_texts(out, queue.event_types());
  out += ",\"countries\":";
  write_texts(out, queue.countries());
  out.push_back('}');
  return db::JsonText{std::move(out)};
}

}  // namespace places
