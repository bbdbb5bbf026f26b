#include "db/trees.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/leftovers.h"
#include "db/text_limits.h"

namespace fs = std::filesystem;

namespace db {

namespace {

// Writes an empty file that must not be there yet.
Status write_marker(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  ::close(fd);
  return {};
}

// How long the list waits for a tree that another connection holds: a tree busy for longer is
// listed without being brought up to date, and never holds up the others.
constexpr int kListBusyWaitMs = 250;

// The number of people in a tree whose database another connection holds, read without the
// upgrade and back-fill that need its write lock; none when even reading has to wait.
std::optional<int64_t> count_busy_tree(const Store& store, const std::string& tree_id) {
  auto conn = open_connection(store.trees_dir() / tree_id / kTreeDatabaseFile, kListBusyWaitMs, IfMissing::refuse);
  if (!conn) return std::nullopt;
  auto count = query_int(*conn, "SELECT count(*) FROM people");
  if (!count) return std::nullopt;
  return *count;
}

}  // namespace

Status keep_tree_name(const Connection& tree, std::string_view name) {
  return execute(tree, "INSERT INTO meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                 kTreeNameKey, name);
}

Result<Tree> create_tree_with_state(const Store& store, std::string_view name, std::string_view state) {
  std::string trimmed = clean_name(name);
  if (trimmed.empty()) return fail("Enter a tree name");
  if (over_limit(trimmed, kTreeNameLimit)) return fail(limit_refusal(kTreeNameLimit));
  std::string tree_id = base::id();
  // The folder is made under a name of its own and marked unfinished first, so that whatever a
  // failure or a crash leaves is known at the next start for what it is: never a tree the user has.
  fs::path making = store.trees_dir() / new_folder_name(tree_id);
  fs::path folder = store.trees_dir() / tree_id;
  auto made = [&]() -> Status {
    if (auto st = make_private_folder(making / "media"); !st) return st;
    if (auto st = write_marker(making / kUnfinishedMarker); !st) return st;
    {
      auto conn = open_connection(making / "tree.sqlite");
      if (!conn) return fail(conn.error());
      if (auto created = conn->exec(kTreeCreationBatch); !created) return fail(created.error());
      if (auto named = keep_tree_name(*conn, trimmed); !named) return named;
    }
    std::error_code ec;
    fs::rename(making, folder, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }();
  if (!made) {
    std::error_code ignored;
    fs::remove_all(making, ignored);
    return fail(made.error());
  }
  std::string created_at = base::now(store.clock);
  {
    auto catalog = store.catalog();
    auto inserted = catalog ? execute(*catalog, "INSERT INTO trees(id,name,created_at,state) VALUES(?1,?2,?3,?4)",
                                      tree_id, trimmed, created_at, state)
                            : Status(fail(catalog.error()));
    if (!inserted) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      return fail(inserted.error());
    }
  }
  // An import or restore keeps the mark until its tree is complete.
  if (state == "ready") ::unlink((folder / kUnfinishedMarker).c_str());
  auto conn = open_connection(folder / "tree.sqlite");
  if (!conn) return fail(conn.error());
  conn->set_clock(store.clock);
  auto recorded = change(*conn, "Created tree", "manual", {ChangeSubject::context("tree", trimmed)});
  if (!recorded) return fail(recorded.error());
  return Tree{tree_id, trimmed, created_at, 0};
}

Status complete_import_tree(const Store& store, std::string_view tree_id) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto updated = execute(*catalog, "UPDATE trees SET state='ready' WHERE id=?1 AND state='importing'", tree_id);
  if (!updated) return fail(updated.error());
  if (catalog->changes() != 1) return fail("Importing tree not found");
  // The row says "ready" now; a mark left behind is taken away by the next start.
  if (base::is_uuid(tree_id)) ::unlink((store.trees_dir() / std::string(tree_id) / kUnfinishedMarker).c_str());
  return {};
}

Status discard_unfinished_tree(const Store& store, std::string_view tree_id) {
  if (!base::is_uuid(tree_id) || tree_id.size() != 36) return fail("Invalid tree ID");
  // The folder goes first and needs no free space: on a full disk this is what makes room.
  std::error_code ec;
  fs::path folder = store.trees_dir() / std::string(tree_id);
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
    fs::path aside = store.trees_dir() / deleting_folder_name(base::id());
    fs::rename(folder, aside, ec);
    if (ec) return fail(os_error_text(ec));
    fs::remove_all(aside, ec);
    if (ec) return fail(os_error_text(ec));
  }
  // A row that cannot be removed now stays "importing": it is never listed, and the next start
  // removes it.
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  return execute(*catalog, "DELETE FROM trees WHERE id=?1 AND state='importing'", tree_id);
}

Result<std::vector<Tree>> list_trees(const Store& store) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto stmt = catalog->prepare("SELECT id,name,created_at FROM trees WHERE state='ready' ORDER BY created_at DESC");
  if (!stmt) return fail(stmt.error());
  std::vector<Tree> out;
  auto read = for_each_row(*stmt, [&](const Statement& row) {
    Tree tree{row.text(0), row.text(1), row.text(2), 0};
    // A name stored longer by an earlier version is listed by its head: every view shows the list.
    clip_to_limit(tree.name, kTreeNameLimit);
    // One damaged tree must not hide every other tree, nor itself: the user still needs to see it
    // to delete it. It is listed as empty. A tree that another connection holds (a long write, or
    // another program with the file open) is listed with what its database holds now; opening it
    // answers its own state.
    auto conn = store.tree(tree.id, kListBusyWaitMs);
    if (!conn && is_busy_text(conn.error())) {
      if (auto count = count_busy_tree(store, tree.id)) tree.people_count = *count;
    } else if (conn) {
      auto count = query_int(*conn, "SELECT count(*) FROM people");
      if (count) tree.people_count = *count;
    }
    out.push_back(std::move(tree));
  });
  if (!read) return fail(read.error());
  return out;
}

Status rename_tree(const Store& store, std::string_view tree_id, std::string_view name) {
  if (auto dir = store.tree_dir(tree_id); !dir) return fail(dir.error());
  std::string trimmed = clean_name(name);
  if (trimmed.empty()) return fail("Enter a tree name");
  if (over_limit(trimmed, kTreeNameLimit)) return fail(limit_refusal(kTreeNameLimit));
  {
    auto catalog = store.catalog();
    if (!catalog) return fail(catalog.error());
    auto updated = execute(*catalog, "UPDATE trees SET name=?1 WHERE id=?2", trimmed, tree_id);
    if (!updated) return fail(updated.error());
  }
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto transaction = Transaction::begin(*conn);
  if (!transaction) return fail(transaction.error());
  if (auto named = keep_tree_name(*conn, trimmed); !named) return named;
  auto recorded = change(*conn, "Renamed tree", "manual", {ChangeSubject::context("tree", trimmed)});
  if (!recorded) return fail(recorded.error());
  return transaction->commit();
}

Status delete_tree(const Store& store, std::string_view tree_id) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  // Only a folder that is already missing when the delete starts counts as removed; failing then
  // would keep a catalogue entry that could never be deleted.
  std::error_code ec;
  auto status = fs::symlink_status(*dir, ec);
  if (status.type() != fs::file_type::not_found) {
    if (ec) return fail(os_error_text(ec));
    // The folder first moves aside in one step: calls still busy with the tree then find it gone
    // instead of making files in it again or removing theirs while it is being emptied, so the
    // removal below sees only its own work.
    fs::path aside = store.trees_dir() / deleting_folder_name(base::id());
    fs::rename(*dir, aside, ec);
    if (ec) return fail(os_error_text(ec));
    fs::remove_all(aside, ec);
    if (ec) {
      // Put back what is left, so that the tree stays where its catalogue row says.
      std::error_code back_ec;
      fs::rename(aside, *dir, back_ec);
      return fail(os_error_text(ec));
    }
  }
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  if (auto st = execute(*catalog, "DELETE FROM trees WHERE id=?1", tree_id); !st) return fail(st.error());
  if (auto st =
          execute(*catalog, "UPDATE catalog_meta SET value='' WHERE key='last_opened_tree_id' AND value=?1", tree_id);
      !st) {
    return fail(st.error());
  }
  return {};
}

Result<std::optional<std::string>> last_opened_tree_id(const Store& store) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto value = query_text(*catalog, "SELECT value FROM catalog_meta WHERE key='last_opened_tree_id'");
  if (!value) {
    if (value.error() == "Query returned no rows") return std::optional<std::string>();
    return fail(value.error());
  }
  if (value->empty()) return std::optional<std::string>();
  auto ready = query_int(*catalog, "SELECT EXISTS(SELECT 1 FROM trees WHERE id=?1 AND state='ready')", *value);
  if (!ready) return fail(ready.error());
  if (*ready) return std::optional<std::string>(std::move(*value));
  if (auto st = execute(*catalog, "UPDATE catalog_meta SET value='' WHERE key='last_opened_tree_id'"); !st) {
    return fail(st.error());
  }
  return std::optional<std::string>();
}

Status set_last_opened_tree_id(const Store& store, std::string_view tree_id) {
  if (auto dir = store.tree_dir(tree_id); !dir) return fail(dir.error());
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  return execute(*catalog,
                 "INSERT INTO catalog_meta(key,value) VALUES('last_opened_tree_id',?1) "
                 "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                 tree_id);
}

Result<std::optional<std::string>> take_start_notice(const Store& store) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto notice = query_text(*catalog, "SELECT value FROM catalog_meta WHERE key=?1", kStartNoticeKey);
  if (!notice) {
    if (notice.error() == "Query returned no rows") return std::optional<std::string>();
    return fail(notice.error());
  }
  // Told even when it cannot be taken away: then it is told again at the next start.
  if (auto taken = execute(*catalog, "DELETE FROM catalog_meta WHERE key=?1", kStartNoticeKey); !taken) {
    std::fprintf(stderr, "Wendrake: could not take the start notice away: %s\n", taken.error().c_str());
  }
  return std::optional<std::string>(std::move(*notice));
}

}  // namespace db
