#include "places/review_window.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/file_watch.h"
#include "base/text.h"
#include "places/lookups.h"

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
  int64_t version = 0;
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

Status change_decision(const Store& store, std::string_view tree_id, std::string_view fact_id,
                       const std::function<Status(const db::Connection&)>& write) {
  // A decision is made on the main thread: it does not wait for a window that is reading a queue.
  std::unique_lock lock(kept_mutex, std::try_to_lock);
  if (lock.owns_lock() && kept && !kept->path.empty()) {
    auto dir = store.tree_dir(tree_id);
    const std::string path = dir ? (*dir / "tree.sqlite").string() : std::string();
    const auto file = db::file_identity(path);
    if (dir && file && kept->path == path && kept->file == *file) {
      const db::Connection& conn = kept->queue->connection();
      // The write lock taken first: no other connection commits between the check that the tree is
      // still the queue's and the change, and a connection's own commits leave its data version be.
      if (conn.exec("BEGIN IMMEDIATE")) {
        auto version = db::data_version(conn);
        if (version && *version == kept->version) {
          if (auto st = write(conn); !st) {
            (void)conn.exec("ROLLBACK");
            return st;
          }
          if (auto st = conn.exec("COMMIT"); !st) {
            (void)conn.exec("ROLLBACK");
            kept.reset();
            return st;
          }
          if (!kept->queue->follow_decision(fact_id)) {
            kept.reset();
            return {};
          }
          kept->queue->gather_options();
          return {};
        }
        (void)conn.exec("ROLLBACK");
      }
      kept.reset();
    }
  }
  if (lock.owns_lock()) lock.unlock();
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return write(*conn);
}

Result<db::JsonText> review_window(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                   const PlaceReviewFilter& filter, int64_t start, int64_t count) {
  if (start < 0 || count < 0 || count > kReviewWindowMost) return fail("Invalid review window");
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  const std::string path = (*dir / "tree.sqlite").string();
  const auto file = db::file_identity(path);
  const auto gazetteer_file = CandidateCache::file_of(gazetteer);

  // One window at a time: a second caller waits for the queue the first one reads, then uses it.
  std::lock_guard lock(kept_mutex);
  bool fresh = kept && file && kept->path == path && kept->file == *file && kept->gazetteer_file &&
               kept->gazetteer_file == gazetteer_file && same_filter(kept->filter, filter);
  if (fresh) {
    auto version = db::data_version(kept->queue->connection());
    fresh = version && *version == kept->version;
  }
  if (!fresh) {
    kept.reset();
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    // Read before the queue's snapshot: a change made in between is in the queue and still makes the
    // next window read it again, which is only some work more.
    auto version = db::data_version(*conn);
    if (!version) return fail(version.error());
    ++reads;
    auto queue = ReviewQueue::read(std::move(*conn), gazetteer, filter);
    if (!queue) return fail(queue.error());
    (*queue)->gather_options();
    if (file && gazetteer_file) {
      kept = Kept{.path = path,
                  .file = *file,
                  .gazetteer_file = gazetteer_file,
                  .filter = filter,
                  .version = *version,
                  .queue = std::move(*queue)};
    } else {
      // Nothing tells a later state of these files from this one: the queue is not kept.
      kept = Kept{.path = {},
                  .file = {},
                  .gazetteer_file = {},
                  .filter = filter,
                  .version = *version,
                  .queue = std::move(*queue)};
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
