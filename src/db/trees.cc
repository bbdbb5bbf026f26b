#include "db/trees.h"

#include <filesystem>

#include "db/changes.h"
#include "db/ids.h"
#include "db/leftovers.h"
#include "db/text.h"

namespace fs = std::filesystem;

namespace db {

Result<Tree> create_tree_with_state(const Store& store, std::string_view name, std::string_view state) {
  std::string trimmed = trim(name);
  if (trimmed.empty()) return fail("Enter a tree name");
  std::string tree_id = id();
  fs::path folder = store.trees_dir() / tree_id;
  std::error_code ec;
  fs::create_directories(folder / "media", ec);
  if (ec) return fail(os_error_text(ec));
  auto conn = open_connection(folder / "tree.sqlite");
  if (!conn) return fail(conn.error());
  if (auto created = conn->exec(kTreeCreationBatch); !created) return fail(created.error());
  std::string created_at = now();
  {
    auto catalog = store.catalog();
    if (!catalog) return fail(catalog.error());
    auto inserted = execute(*catalog, "INSERT INTO trees(id,name,created_at,state) VALUES(?1,?2,?3,?4)", tree_id,
                            trimmed, created_at, state);
    if (!inserted) return fail(inserted.error());
  }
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
  return {};
}

Result<std::vector<Tree>> list_trees(const Store& store) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto stmt = catalog->prepare("SELECT id,name,created_at FROM trees WHERE state='ready' ORDER BY created_at DESC");
  if (!stmt) return fail(stmt.error());
  std::vector<Tree> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    Tree tree{stmt->text(0), stmt->text(1), stmt->text(2), 0};
    // One damaged tree must not hide every other tree, nor itself: the user still needs to see it
    // to delete it. It is listed as empty. A tree that is only busy (another call holds its write
    // lock longer than the wait, as an upgrade of a large tree may) is not empty: the list fails
    // with the busy text and the next one counts it.
    auto conn = store.tree(tree.id);
    if (!conn && is_busy_text(conn.error())) return fail(conn.error());
    if (conn) {
      auto count = query_int(*conn, "SELECT count(*) FROM people");
      if (!count && is_busy_text(count.error())) return fail(count.error());
      if (count) tree.people_count = *count;
    }
    out.push_back(std::move(tree));
  }
  return out;
}

Status rename_tree(const Store& store, std::string_view tree_id, std::string_view name) {
  if (auto dir = store.tree_dir(tree_id); !dir) return fail(dir.error());
  std::string trimmed = trim(name);
  if (trimmed.empty()) return fail("Enter a tree name");
  {
    auto catalog = store.catalog();
    if (!catalog) return fail(catalog.error());
    auto updated = execute(*catalog, "UPDATE trees SET name=?1 WHERE id=?2", trimmed, tree_id);
    if (!updated) return fail(updated.error());
  }
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto recorded = change(*conn, "Renamed tree", "manual", {ChangeSubject::context("tree", trimmed)});
  if (!recorded) return fail(recorded.error());
  return {};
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
    fs::path aside = store.trees_dir() / deleting_folder_name(id());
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
  if (auto st = execute(*catalog, "UPDATE catalog_meta SET value='' WHERE key='last_opened_tree_id' AND value=?1",
                        tree_id);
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

}  // namespace db
