#include "db/store.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/ids.h"
#include "db/leftovers.h"

namespace fs = std::filesystem;

namespace db {

Result<fs::path> app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("Could not find the home directory for application data");
    base = fs::path(home) / ".local" / "share";
  }
  return base / std::string(kBundleIdentifier);
}

}  // namespace db

Result<Store> Store::create(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  Store store{data_dir};
  {
    auto conn = store.catalog();
    if (!conn) return fail(conn.error());
  }
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  std::vector<std::string> ids;
  {
    auto stmt = conn->prepare("SELECT id FROM trees WHERE state='importing'");
    if (!stmt) return fail(stmt.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      ids.push_back(stmt->text(0));
    }
  }
  for (const auto& id : ids) {
    // Catalogue ids are made by the store itself, so they are safe folder names; anything else in
    // the column is not ours to remove from disk.
    if (db::is_uuid(id) && id.size() == 36) {
      fs::path folder = store.trees_dir() / id;
      std::error_code status_ec;
      if (fs::symlink_status(folder, status_ec).type() != fs::file_type::not_found && !status_ec) {
        std::error_code rm_ec;
        fs::remove_all(folder, rm_ec);
        if (rm_ec) return fail(os_error_text(rm_ec));
      }
    }
    if (auto st = db::execute(*conn, "DELETE FROM trees WHERE id=?1", id); !st) return fail(st.error());
  }
  db::sweep_leftovers(store);
  return store;
}

Result<db::Connection> Store::catalog() const {
  auto conn = db::open_connection(data_dir / "catalog.sqlite");
  if (!conn) return fail(conn.error());
  if (auto st = conn->exec(
          "PRAGMA foreign_keys=ON; CREATE TABLE IF NOT EXISTS trees(id TEXT PRIMARY KEY,name TEXT NOT "
          "NULL,created_at TEXT NOT NULL,state TEXT NOT NULL DEFAULT 'ready'); CREATE TABLE IF NOT "
          "EXISTS catalog_meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);");
      !st) {
    return fail(st.error());
  }
  auto has_state = db::query_int(*conn, "SELECT count(*) FROM pragma_table_info('trees') WHERE name='state'");
  if (!has_state) return fail(has_state.error());
  if (*has_state == 0) {
    if (auto st = conn->exec("ALTER TABLE trees ADD COLUMN state TEXT NOT NULL DEFAULT 'ready'"); !st) {
      return fail(st.error());
    }
  }
  if (auto st = conn->exec("INSERT OR IGNORE INTO catalog_meta(key,value) VALUES('last_opened_tree_id','')"); !st) {
    return fail(st.error());
  }
  return conn;
}

Result<fs::path> Store::tree_dir(std::string_view tree_id) const {
  if (!db::is_uuid(tree_id)) return fail("Invalid tree ID");
  auto conn = catalog();
  if (!conn) return fail(conn.error());
  auto exists = db::query_int(*conn, "SELECT EXISTS(SELECT 1 FROM trees WHERE id=?1)", tree_id);
  if (!exists) return fail(exists.error());
  if (*exists == 0) return fail("Tree not found");
  return trees_dir() / std::string(tree_id);
}
