#include "db/leftovers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/text.h"
#include "db/sqlite.h"
#include "db/trees.h"

namespace fs = std::filesystem;

namespace db {
namespace {

constexpr std::string_view kDeletingPrefix = ".deleting-";

// A name in the form base::id() makes: 36 characters, lower case.
bool is_our_id(std::string_view name) {
  if (name.size() != 36 || !base::is_uuid(name)) return false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

std::string copy_name(const std::string& id) { return "vantrel-backup-" + id + ".sqlite"; }
std::string partial_name(const std::string& id) { return ".wendrake-backup-" + id + ".partial"; }

// Removes a file, never a folder and never what a link points to; a missing file is fine.
void remove_file(const fs::path& file) {
  std::error_code ec;
  auto status = fs::symlink_status(file, ec);
  if (ec || fs::is_directory(status) || status.type() == fs::file_type::not_found) return;
  ::unlink(file.c_str());
}

void remove_scratch(const BackupScratch& scratch, bool with_writer_files) {
  remove_file(scratch.database_copy);
  // The copy is written without a write-ahead log, but a kill can leave its rollback journal.
  remove_file(scratch.database_copy.string() + "-journal");
  remove_file(scratch.partial_archive);
  if (!with_writer_files) return;
  // The zip writer's own working file is "{partial}.XXXXXX"; the id in the name makes it ours.
  std::string prefix = scratch.partial_archive.filename().string() + ".";
  std::error_code ec;
  fs::path folder = scratch.partial_archive.parent_path();
  std::vector<fs::path> found;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  }
  for (const auto& file : found) remove_file(file);
}

// The name and creation time a tree's own database holds: the name it keeps (or, for a tree of an
// earlier version, the last name its history says it was created, imported or renamed under), and
// the time of its first entry.
std::pair<std::string, std::string> recovered_listing(const fs::path& database, const base::Clock& clock) {
  std::pair<std::string, std::string> listing{kRecoveredTreeName, base::now(clock)};
  auto conn = open_connection(database, kBusyWaitMs, IfMissing::refuse);
  if (!conn) return listing;
  // The name the tree keeps itself; trees made by earlier versions have only their history.
  auto name = query_text(*conn, "SELECT value FROM meta WHERE key=?1", kTreeNameKey);
  if (!name || base::trim(*name).empty()) {
    name = query_text(*conn,
                      "SELECT json_extract(s.value,'$.label') FROM changes c, json_each(c.subjects_json) s "
                      "WHERE c.summary IN ('Created tree','Renamed tree','Imported GEDCOM') "
                      "AND json_extract(s.value,'$.kind')='tree' AND json_type(s.value,'$.label')='text' "
                      "ORDER BY c.created_at DESC, c.rowid DESC LIMIT 1");
  }
  if (name) {
    std::string trimmed = base::trim(*name);
    if (!trimmed.empty()) listing.first = std::move(trimmed);
  }
  auto first = query_text(*conn, "SELECT min(created_at) FROM changes WHERE created_at<>''");
  if (first && !first->empty()) listing.second = std::move(*first);
  return listing;
}

fs::path note_path(const Store& store, const std::string& id) { return backup_notes_dir(store) / id; }

// The scratch files a note names, when the note is one this program wrote: its name is an id and
// the two paths end in the names made from that id.
std::optional<BackupScratch> read_note(const fs::path& note) {
  std::string id = note.filename().string();
  if (!is_our_id(id)) return std::nullopt;
  int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < 65536) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  size_t split = text.find('\0');
  if (split == std::string::npos) return std::nullopt;
  BackupScratch scratch{id, text.substr(0, split), text.substr(split + 1)};
  if (scratch.database_copy.filename() != copy_name(id) || scratch.partial_archive.filename() != partial_name(id)) {
    return std::nullopt;
  }
  return scratch;
}

}  // namespace

fs::path backup_notes_dir(const Store& store) { return store.data_dir / "unfinished-backups"; }

std::string deleting_folder_name(const std::string& id) { return std::string(kDeletingPrefix) + id; }

Result<BackupScratch> begin_backup_scratch(const Store& store, const fs::path& temp_dir,
                                           const fs::path& destination_dir) {
  std::string id = base::id();
  BackupScratch scratch{id, temp_dir / copy_name(id),
                        (destination_dir.empty() ? fs::path(".") : destination_dir) / partial_name(id)};
  // Relative paths would mean another folder once the program starts again elsewhere.
  std::error_code ec;
  scratch.database_copy = fs::absolute(scratch.database_copy, ec);
  if (ec) return fail(os_error_text(ec));
  scratch.partial_archive = fs::absolute(scratch.partial_archive, ec);
  if (ec) return fail(os_error_text(ec));

  if (auto made = make_private_folder(backup_notes_dir(store)); !made) return fail(made.error());
  fs::path note = note_path(store, id);
  int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  std::string text = scratch.database_copy.string() + '\0' + scratch.partial_archive.string();
  const char* data = text.data();
  size_t left = text.size();
  int error = 0;
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error) {
    ::unlink(note.c_str());
    return fail(os_error_text(std::error_code(error, std::generic_category())));
  }
  return scratch;
}

void end_backup_scratch(const Store& store, const BackupScratch& scratch) {
  remove_scratch(scratch, false);
  ::unlink(note_path(store, scratch.id).c_str());
}

void sweep_leftovers(const Store& store) {
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(backup_notes_dir(store), ec), end; !ec && it != end; it.increment(ec)) {
    notes.push_back(it->path());
  }
  for (const auto& note : notes) {
    if (auto scratch = read_note(note)) {
      remove_scratch(*scratch, true);
      ::unlink(note.c_str());
    }
  }

  std::map<std::string, std::string> catalogued;  // id -> state
  {
    auto catalog = store.catalog();
    if (!catalog) return;
    auto stmt = catalog->prepare("SELECT id,state FROM trees");
    if (!stmt) return;
    auto read = for_each_row(*stmt, [&](const Statement& row) { catalogued.emplace(row.text(0), row.text(1)); });
    if (!read) return;  // without the whole list no folder can be judged
  }
  std::vector<fs::path> strays;
  std::vector<std::string> unlisted_trees;
  std::vector<fs::path> stale_marks;
  for (fs::directory_iterator it(store.trees_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code status_ec;
    if (!fs::is_directory(it->symlink_status(status_ec)) || status_ec) continue;
    auto named = [&](std::string_view prefix) {
      return name.starts_with(prefix) && is_our_id(std::string_view(name).substr(prefix.size()));
    };
    if (named(kDeletingPrefix) || named(new_folder_name(""))) {
      strays.push_back(it->path());
      continue;
    }
    if (!is_our_id(name)) continue;
    std::error_code mark_ec;
    bool unfinished = fs::symlink_status(it->path() / kUnfinishedMarker, mark_ec).type() == fs::file_type::regular;
    auto row = catalogued.find(name);
    if (row == catalogued.end()) {
      // Only what the program itself marked as unfinished is removed. A whole tree that the
      // catalogue does not know (a catalogue lost, put back from an older copy, or cut off from its
      // log) is the user's: it is listed again.
      std::error_code tree_ec;
      if (unfinished) {
        strays.push_back(it->path());
      } else if (fs::is_regular_file(fs::symlink_status(it->path() / "tree.sqlite", tree_ec))) {
        unlisted_trees.push_back(name);
      }
    } else if (unfinished && row->second == "ready") {
      stale_marks.push_back(it->path() / kUnfinishedMarker);
    }
  }
  for (const auto& folder : strays) {
    std::error_code rm_ec;
    fs::remove_all(folder, rm_ec);
  }
  for (const auto& mark : stale_marks) ::unlink(mark.c_str());
  for (const auto& tree_id : unlisted_trees) {
    auto [name, created_at] = recovered_listing(store.trees_dir() / tree_id / "tree.sqlite", store.clock);
    auto catalog = store.catalog();
    if (!catalog) return;
    auto st = execute(*catalog, "INSERT OR IGNORE INTO trees(id,name,created_at,state) VALUES(?1,?2,?3,'ready')",
                      tree_id, name, created_at);
    if (!st) std::fprintf(stderr, "Wendrake: could not list a tree again: %s\n", st.error().c_str());
  }
}

}  // namespace db
