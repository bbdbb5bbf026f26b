#include "db/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ids.h"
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

std::string new_folder_name(std::string_view id) { return ".new-" + std::string(id); }

Status make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = make_private_folder(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    int code = errno;
    // Made by someone else in the meantime is as good as made here.
    if (code == EEXIST && fs::is_directory(folder, ec)) return {};
    if (code == EEXIST) code = ENOTDIR;
    return fail(write_error_text(std::error_code(code, std::generic_category())));
  }
  return {};
}

void make_private(const fs::path& data_dir) {
  auto tighten = [](const fs::path& item, const fs::file_status& status) {
    if (status.type() != fs::file_type::directory && status.type() != fs::file_type::regular) return;
    auto perms = status.permissions();
    if ((perms & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return;
    std::error_code ec;
    fs::permissions(item, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
  };
  std::error_code ec;
  tighten(data_dir, fs::symlink_status(data_dir, ec));
  for (fs::recursive_directory_iterator it(data_dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    auto status = it->symlink_status(status_ec);
    if (!status_ec) tighten(it->path(), status);
  }
}

Result<bool> inside_data_dir(const Store& store, const fs::path& path) {
  std::error_code ec;
  fs::path home = fs::canonical(store.data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fail(os_error_text(ec));
  auto [home_end, at] = std::mismatch(home.begin(), home.end(), resolved.begin(), resolved.end());
  return home_end == home.end();
}

}  // namespace db

namespace {

// Below this much free space a failed start is put down to a full disk: all SQLite says when it
// cannot make the catalogue's shared-memory file is "disk I/O error".
constexpr std::uintmax_t kFullDiskBytes = 1 << 20;

std::string start_failure(const fs::path& data_dir, const std::string& error) {
  std::error_code ec;
  fs::path probe = data_dir;
  while (!fs::exists(probe, ec) && probe.has_relative_path()) probe = probe.parent_path();
  auto space = fs::space(probe, ec);
  if (ec || space.available >= kFullDiskBytes) return error;
  return std::string(db::kFullDiskAtStart) + " (" + data_dir.string() + ": " + error + ")";
}

// Opens the catalogue and reads all of it (it is small): damage anywhere in it shows here, at the
// start, and not later in the middle of some command.
Status check_catalogue(const Store& store) {
  auto conn = store.catalog();
  if (!conn) return fail(conn.error());
  auto check = db::query_text(*conn, "PRAGMA quick_check");
  if (!check) return fail(check.error());
  if (*check != "ok") return fail(sqlite3_errstr(SQLITE_CORRUPT));
  return {};
}

// Moves a catalogue that cannot be read out of the way, with its log files, under a name of its own
// beside it ("catalog-damaged-20260301-093000.sqlite"): it is kept, never removed. Answers the name.
Result<std::string> set_catalogue_aside(const Store& store) {
  std::string stamp;
  for (char c : base::now(store.clock).substr(0, 19)) {
    if (c >= '0' && c <= '9') stamp.push_back(c);
    if (stamp.size() == 8 && c == 'T') stamp.push_back('-');
  }
  const fs::path catalogue = store.data_dir / "catalog.sqlite";
  std::string name;
  std::error_code ec;
  for (int n = 1;; ++n) {
    name = "catalog-damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite";
    if (fs::symlink_status(store.data_dir / name, ec).type() == fs::file_type::not_found) break;
  }
  if (::rename(catalogue.c_str(), (store.data_dir / name).c_str()) != 0) {
    return fail(os_error_text(std::error_code(errno, std::generic_category())));
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path log = catalogue.string() + suffix;
    if (fs::symlink_status(log, ec).type() == fs::file_type::not_found) continue;
    fs::rename(log, store.data_dir / (name + suffix), ec);
  }
  return name;
}

}  // namespace

Result<Store> Store::create(const fs::path& data_dir, base::Clock clock) {
  if (auto made = db::make_private_folder(data_dir); !made) return fail(start_failure(data_dir, made.error()));
  db::make_private(data_dir);
  Store store{data_dir, std::move(clock)};
  auto checked = check_catalogue(store);
  if (!checked && db::is_damage_text(checked.error())) {
    // The trees are whole in their folders: the list of them is made again from those below.
    auto aside = set_catalogue_aside(store);
    if (!aside) return fail(start_failure(data_dir, aside.error()));
    std::fprintf(stderr, "Wendrake: the catalogue could not be read (%s) and was kept as %s\n", checked.error().c_str(),
                 aside->c_str());
    checked = check_catalogue(store);
    if (checked) {
      auto conn = store.catalog();
      auto noted = conn ? db::execute(*conn, "INSERT OR REPLACE INTO catalog_meta(key,value) VALUES(?1,?2)",
                                      db::kStartNoticeKey, db::catalogue_rebuilt_notice(*aside))
                        : Status(fail(conn.error()));
      if (!noted) std::fprintf(stderr, "Wendrake: could not keep the notice for the user: %s\n", noted.error().c_str());
    }
  }
  if (!checked) return fail(start_failure(data_dir, checked.error()));
  auto conn = store.catalog();
  if (!conn) return fail(start_failure(data_dir, conn.error()));
  std::vector<std::string> ids;
  {
    auto stmt = conn->prepare("SELECT id FROM trees WHERE state='importing'");
    if (!stmt) return fail(stmt.error());
    auto read = db::for_each_row(*stmt, [&](const db::Statement& row) { ids.push_back(row.text(0)); });
    if (!read) return fail(read.error());
  }
  // What cannot be cleaned up now stays for the next start; it never keeps the program from
  // starting and showing the user's trees.
  for (const auto& id : ids) {
    // Catalogue ids are made by the store itself, so they are safe folder names; anything else in
    // the column is not ours to remove from disk.
    fs::path folder = store.trees_dir() / id;
    bool ours = base::is_uuid(id) && id.size() == 36;
    std::error_code status_ec;
    bool present = ours && fs::symlink_status(folder, status_ec).type() != fs::file_type::not_found && !status_ec;
    std::error_code marker_ec;
    bool unfinished =
        present && fs::symlink_status(folder / db::kUnfinishedMarker, marker_ec).type() == fs::file_type::regular;
    std::error_code tree_ec;
    if (present && !unfinished && fs::is_regular_file(fs::symlink_status(folder / "tree.sqlite", tree_ec))) {
      // The import finished after this copy of the catalogue was written (an older catalogue put
      // back, or one whose log was lost): the tree is whole.
      if (auto st = db::execute(*conn, "UPDATE trees SET state='ready' WHERE id=?1", id); !st) {
        std::fprintf(stderr, "Wendrake: could not list a finished tree again: %s\n", st.error().c_str());
      }
      continue;
    }
    if (unfinished) {
      std::error_code rm_ec;
      fs::remove_all(folder, rm_ec);
      if (rm_ec) {
        std::fprintf(stderr, "Wendrake: could not remove an unfinished tree: %s\n", os_error_text(rm_ec).c_str());
        continue;
      }
    }
    if (auto st = db::execute(*conn, "DELETE FROM trees WHERE id=?1", id); !st) {
      std::fprintf(stderr, "Wendrake: could not remove an unfinished tree: %s\n", st.error().c_str());
    }
  }
  db::sweep_leftovers(store);
  return store;
}

Result<db::Connection> Store::catalog() const {
  auto conn = db::open_connection(data_dir / "catalog.sqlite");
  if (!conn) return fail(conn.error());
  conn->set_clock(clock);
  // A current catalogue is only read here, so that opening it takes no write lock and works on a
  // full disk; the schema steps below run only where something is missing.
  auto tables = db::query_int(*conn,
                              "SELECT (SELECT count(*) FROM sqlite_schema WHERE type='table' AND name IN "
                              "('trees','catalog_meta'))*2+(SELECT count(*) FROM pragma_table_info('trees') "
                              "WHERE name='state')");
  if (!tables) return fail(tables.error());
  if (*tables == 5) {
    auto seeded = db::query_int(*conn, "SELECT EXISTS(SELECT 1 FROM catalog_meta WHERE key='last_opened_tree_id')");
    if (!seeded) return fail(seeded.error());
    if (*seeded) return conn;
  }
  if (conn->read_only()) return fail(kDiskFull);
  if (auto st = conn->exec("PRAGMA foreign_keys=ON; CREATE TABLE IF NOT EXISTS trees(id TEXT PRIMARY KEY,name TEXT NOT "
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
  if (!base::is_uuid(tree_id)) return fail("Invalid tree ID");
  auto conn = catalog();
  if (!conn) return fail(conn.error());
  auto exists = db::query_int(*conn, "SELECT EXISTS(SELECT 1 FROM trees WHERE id=?1)", tree_id);
  if (!exists) return fail(exists.error());
  if (*exists == 0) return fail("Tree not found");
  return trees_dir() / std::string(tree_id);
}
