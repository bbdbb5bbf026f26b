#include "gedcom/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "db/leftovers.h"

namespace fs = std::filesystem;

namespace gedcom {

std::string backup_manifest(const std::string& name, const std::string& created_at) {
  nlohmann::ordered_json manifest;
  manifest["createdAt"] = created_at;
  manifest["name"] = name;
  manifest["version"] = 1;
  return manifest.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// 1980-01-01 00:00:00, the earliest time a zip entry can carry: archives of the same tree differ
// only where their content does.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kRegularFileMode = 0100644;

std::string errno_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

// A folder item's name as entry text: bytes that are not UTF-8 become U+FFFD.
std::string entry_text(const fs::path& name) {
  nlohmann::json text = name.filename().string();
  return nlohmann::json::parse(text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).get<std::string>();
}

struct ZipWriter {
  struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };
  std::unique_ptr<zip_t, Discard> archive;
  // Buffers handed to the writer are read only when the archive is finished.
  std::vector<std::unique_ptr<std::string>> buffers;

  std::string error_text() const { return zip_strerror(archive.get()); }

  // Gives the new entry the settings every entry of a backup shares.
  Status settle(zip_int64_t index) {
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, kRegularFileMode << 16) != 0) {
      return fail(error_text());
    }
    return {};
  }

  Status add(const std::string& name, zip_source_t* source) {
    if (!source) return fail(error_text());
    zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return fail(error_text());
    }
    return settle(index);
  }

  // The file is streamed into the archive when it is finished; it is opened here first so that an
  // unreadable file answers the system's text.
  Status add_file(const std::string& name, const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    ::close(fd);
    return add(name, zip_source_file(archive.get(), file.c_str(), 0, -1));
  }

  Status add_text(const std::string& name, std::string text) {
    buffers.push_back(std::make_unique<std::string>(std::move(text)));
    const std::string& kept = *buffers.back();
    return add(name, zip_source_buffer(archive.get(), kept.data(), kept.size(), 0));
  }

  Status finish() {
    if (zip_close(archive.get()) != 0) return fail(error_text());
    archive.release();
    return {};
  }
};

// Copies the tree's main database with SQLite's online backup: a consistent snapshot even while the
// write-ahead log holds pages that the file does not have yet. The copy is a plain rollback-journal
// database, so its file alone is complete once the copy's connection is closed.
Status copy_database(const db::Connection& tree, const fs::path& copy) {
  // Made here, readable by the user only and never an existing file or link, before SQLite opens it.
  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  ::close(fd);
  db::configure_sqlite();
  sqlite3* raw = nullptr;
  int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  db::Connection target(raw);
  if (opened != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  // The copy lies in the temporary folder, perhaps on another disk than the trees: its failures keep
  // SQLite's words.
  sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", tree.get(), "main");
  if (!backup) return fail(sqlite3_errmsg(target.get()));
  int stepped = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE)
    return fail(finished != SQLITE_OK ? sqlite3_errmsg(target.get()) : sqlite3_errstr(stepped));
  return {};
}

// The file a destination path finally names: a link is followed to its target (itself perhaps not
// there yet), so that the backup replaces the file the link points to and the link stays.
Result<fs::path> final_destination(fs::path at) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(at, ec);
    if (status.type() == fs::file_type::not_found) return at;
    if (ec) return fail(os_error_text(ec));
    if (!fs::is_symlink(status)) return at;
    fs::path target = fs::read_symlink(at, ec);
    if (ec) return fail(os_error_text(ec));
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return fail(errno_text(ELOOP));
}

// Puts the finished archive in the destination's place in one step, once its bytes are on disk: an
// earlier file there stays whole until then. The archive holds the whole tree, so it stays the
// user's alone (0600), as the data folder is, whatever the file it replaces allowed.
Status commit_archive(const fs::path& partial, const fs::path& destination) {
  int fd = ::open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  if (::fchmod(fd, 0600) != 0) {
    int code = errno;
    ::close(fd);
    return fail(errno_text(code));
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return fail(errno_text(code));
  }
  ::close(fd);
  if (::rename(partial.c_str(), destination.c_str()) != 0) return fail(errno_text(errno));
  fs::path folder = destination.parent_path();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Adds each regular file directly in `folder` that `wanted` accepts, under `prefix` and its name.
// Links, folders and other items are left out; an item whose type cannot be read fails the backup.
template <class Wanted>
Status add_folder(ZipWriter& writer, const fs::path& folder, const std::string& prefix, Wanted wanted) {
  std::error_code ec;
  fs::directory_iterator items(folder, ec);
  if (ec) return fail(os_error_text(ec));
  for (auto it = fs::begin(items); it != fs::end(items); it.increment(ec)) {
    if (ec) return fail(os_error_text(ec));
    fs::file_status status = it->symlink_status(ec);
    if (ec) return fail(os_error_text(ec));
    if (!fs::is_regular_file(status)) continue;
    std::string name = entry_text(it->path());
    if (!wanted(name)) continue;
    if (auto added = writer.add_file(prefix + name, it->path()); !added) return added;
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

Status write_archive(const Store& store, const std::string& name, const fs::path& folder, ZipWriter& writer,
                     const fs::path& copy) {
  if (auto added = writer.add_file(kBackupDatabaseEntry, copy); !added) return added;
  if (auto added = writer.add_text(kBackupManifestEntry, backup_manifest(name, base::now(store.clock))); !added)
    return added;
  auto imported =
      add_folder(writer, folder, "", [](const std::string& item) { return item.starts_with(kOriginalImportPrefix); });
  if (!imported) return imported;
  auto media = add_folder(writer, folder / "media", "media/", [](const std::string&) { return true; });
  if (!media) return media;
  return writer.finish();
}

// The tree's name as the catalogue holds it; "Tree not found" once it has no row.
Result<std::string> catalogue_name(const Store& store, const std::string& tree_id) {
  auto catalog = store.catalog();
  if (!catalog) return fail(catalog.error());
  auto stored = db::query_text(*catalog, "SELECT name FROM trees WHERE id=?1", tree_id);
  if (!stored && stored.error() == "Query returned no rows") return fail("Tree not found");
  return stored;
}

// Whether the tree was deleted: its catalogue row or its folder is gone.
bool tree_is_gone(const Store& store, const std::string& tree_id) {
  auto folder = store.tree_dir(tree_id);
  if (!folder) return folder.error() == "Tree not found";
  std::error_code ec;
  return fs::symlink_status(*folder, ec).type() == fs::file_type::not_found;
}

}  // namespace
Status backup_tree_inner(const Store& store, const std::string& tree_id, const std::string& path) {
  auto folder = store.tree_dir(tree_id);
  if (!folder) return fail(folder.error());
  // Read first: a deletion of the tree while it is copied must not take the name the archive
  // carries away.
  auto name = gedcom::catalogue_name(store, tree_id);
  if (!name) return fail(name.error());

  auto destination = gedcom::final_destination(path);
  if (!destination) return fail(destination.error());
  // A backup written there would replace a tree's database, the catalogue or a media file.
  auto inside = db::inside_data_dir(store, *destination);
  if (!inside) return fail(inside.error());
  if (*inside) return fail(gedcom::kInsideDataFolder);
  std::error_code ec;
  if (fs::is_directory(*destination, ec)) return fail(gedcom::errno_text(EISDIR));
  fs::path temp_dir = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  auto scratch = db::begin_backup_scratch(store, temp_dir, destination->parent_path());
  if (!scratch) return fail(scratch.error());

  // The archive is written beside the destination under a name of its own and takes the
  // destination's place only when it is complete, so a failed backup never costs an earlier one.
  auto written = [&]() -> Status {
    int fd = ::open(scratch->partial_archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(gedcom::errno_text(errno));
    ::close(fd);
    int code = 0;
    gedcom::ZipWriter writer;
    writer.archive.reset(zip_open(scratch->partial_archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!writer.archive) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      return fail(text);
    }
    {
      auto tree = store.tree(tree_id);
      if (!tree) return fail(tree.error());
      if (auto copied = gedcom::copy_database(*tree, scratch->database_copy); !copied) return copied;
    }
    if (auto archived = gedcom::write_archive(store, *name, *folder, writer, scratch->database_copy); !archived) {
      return archived;
    }
    return gedcom::commit_archive(scratch->partial_archive, *destination);
  }();
  // Whatever the outcome, neither the unfinished archive nor the database copy stays behind.
  db::end_backup_scratch(store, *scratch);
  // A backup that lost the race with the deletion of its tree met its files going away; the user
  // is told what happened, not what the files said.
  if (!written && gedcom::tree_is_gone(store, tree_id)) return fail("Tree not found");
  return written;
}

}  // namespace gedcom
