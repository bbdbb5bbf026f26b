#include "places/review_watch.h"

#include <atomic>
#include <optional>

#include "places/review_counts.h"
#include "places/review_window.h"

namespace places {

namespace {

// The connection kept for a tree the resolver works on.
struct Watch {
  db::Connection conn;
  uint64_t serial = 0;
  uint64_t decisions = 0;  // committed through `conn`
};

db::KeptLists<Watch>& watches() {
  static db::KeptLists<Watch> kept;
  return kept;
}

std::atomic<uint64_t> watches_made = 0;

}  // namespace

db::KeptTrees& kept_tree_watches() { return watches(); }

Result<TreeMark> mark_tree(const Store& store, std::string_view tree_id, const std::string& path,
                           const db::FileIdentity& file) {
  auto hold = watches().hold(path);
  Watch* watch = hold.kept(file);
  if (!watch) {
    hold.drop();
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    watch = &hold.keep(Watch{.conn = std::move(*conn), .serial = ++watches_made, .decisions = 0}, file);
  }
  auto version = db::data_version(watch->conn);
  if (!version) return fail(version.error());
  return TreeMark{.watch = watch->serial, .version = *version, .decisions = watch->decisions};
}

bool tree_as_marked(const std::string& path, const TreeMark& mark) {
  auto hold = watches().hold_kept(path);
  if (!hold) return false;
  Watch* watch = hold->get();
  if (!watch || watch->serial != mark.watch || watch->decisions != mark.decisions) return false;
  auto version = db::data_version(watch->conn);
  return version && *version == mark.version;
}

Status change_decision(const Store& store, std::string_view tree_id, std::string_view fact_id,
                       const std::function<Status(const db::Connection&)>& write) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  const std::string path = (*dir / "tree.sqlite").string();
  const auto file = db::file_identity(path);
  std::optional<db::KeptLists<Watch>::Hold> hold(watches().hold(path));
  Watch* watch = hold->kept(file);
  // The write lock taken first: no other connection commits between the look at the tree's state and
  // the change, and the connection's own commit leaves its data version be.
  if (watch && watch->conn.exec("BEGIN IMMEDIATE")) {
    const db::Connection& conn = watch->conn;
    auto version = db::data_version(conn);
    if (!version) {
      (void)conn.exec("ROLLBACK");
      return fail(version.error());
    }
    const TreeMark now{.watch = watch->serial, .version = *version, .decisions = watch->decisions};
    QueueFollower queue(path, now);
    SummaryFollower summary(path, conn, now, fact_id);
    if (auto st = write(conn); !st) {
      (void)conn.exec("ROLLBACK");
      return st;
    }
    queue.follow(conn, fact_id);
    summary.follow(conn, fact_id);
    if (auto st = conn.exec("COMMIT"); !st) {
      (void)conn.exec("ROLLBACK");
      queue.drop();
      summary.drop();
      return st;
    }
    ++watch->decisions;
    const TreeMark after{.watch = watch->serial, .version = *version, .decisions = watch->decisions};
    queue.committed(after);
    summary.committed(after);
    return {};
  }
  hold.reset();
  // No list kept for this tree as it stands: the change needs no more than a connection.
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return write(*conn);
}

}  // namespace places
