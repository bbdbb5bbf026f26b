#include "places/review_window.h"

#include <memory>
#include <mutex>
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

// The one queue kept: the resolver reads windows of one queue at a time.
struct Kept {
  std::string path;
  db::FileIdentity file;
  std::optional<CandidateCache::File> gazetteer_file;
  PlaceReviewFilter filter;
  TreeMark mark;
  std::unique_ptr<ReviewQueue> queue;
};

std::mutex kept_mutex;
std::optional<Kept> kept;  // under kept_mutex
uint64_t reads = 0;        // under kept_mutex

void write_texts(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    db::write_json(out, std::string_view(texts[i]));
  }
  out.push_back(']');
}

}  // namespace

uint64_t review_window_reads() {
  std::lock_guard lock(kept_mutex);
  return reads;
}

void forget_review_window() {
  std::lock_guard lock(kept_mutex);
  kept.reset();
}

bool forget_review_window(std::string_view tree_file) {
  std::lock_guard lock(kept_mutex);
  if (!kept || kept->path != tree_file) return false;
  kept.reset();
  return true;
}

QueueFollower::QueueFollower(const TreeMark& now) : lock_(kept_mutex, std::try_to_lock) {
  following_ = lock_.owns_lock() && kept && !kept->path.empty() && kept->mark == now;
  // A queue of the tree as it stood before some other change is of no more use.
  if (lock_.owns_lock() && !following_) kept.reset();
}

void QueueFollower::follow(const db::Connection& conn, std::string_view fact_id) {
  if (!following_) return;
  if (!kept->queue->follow_decision(conn, fact_id)) {
    kept.reset();
    following_ = false;
    return;
  }
  kept->queue->gather_options();
}

void QueueFollower::committed(const TreeMark& mark) {
  if (following_) kept->mark = mark;
}

void QueueFollower::drop() {
  if (following_) kept.reset();
  following_ = false;
}

Result<db::JsonText> review_window(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                   const PlaceReviewFilter& filter, int64_t start, int64_t count) {
  if (start < 0 || count < 0 || count > kReviewWindowMost) return fail("Invalid review window");
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  const auto& [path, file, gazetteer_file] = *from;

  // One window at a time: a second caller waits for the queue the first one reads, then uses it.
  std::lock_guard lock(kept_mutex);
  bool fresh = kept && file && kept->path == path && kept->file == *file && kept->gazetteer_file &&
               kept->gazetteer_file == gazetteer_file && same_filter(kept->filter, filter);
  if (fresh) fresh = tree_as_marked(kept->mark);
  if (!fresh) {
    kept.reset();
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
    ++reads;
    auto queue = ReviewQueue::read(std::move(*conn), gazetteer, filter, std::move(*lands));
    if (!queue) return fail(queue.error());
    (*queue)->gather_options();
    if (mark) {
      kept = Kept{.path = path,
                  .file = *file,
                  .gazetteer_file = gazetteer_file,
                  .filter = filter,
                  .mark = *mark,
                  .queue = std::move(*queue)};
    } else {
      // Nothing tells a later state of these files from this one: the queue is not kept.
      kept =
          Kept{.path = {}, .file = {}, .gazetteer_file = {}, .filter = filter, .mark = {}, .queue = std::move(*queue)};
    }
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
    kept.reset();
    return fail(written.error());
  }
  out += "],\"eventTypes\":";
  write_texts(out, queue.event_types());
  out += ",\"countries\":";
  write_texts(out, queue.countries());
  out.push_back('}');
  if (kept->path.empty()) kept.reset();
  return db::JsonText{std::move(out)};
}

}  // namespace places
