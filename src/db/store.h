#pragma once
// The process-wide handle of the tree store: the data directory's path and the clock its rows are
// stamped with. Every operation opens the connection it needs from here and closes it when done.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"

struct Store {
  std::filesystem::path data_dir;
  base::Clock clock;  // handed to every connection opened here

  // Prepares the data directory, brings the catalogue up to date and removes every tree that an
  // interrupted import or restore left in state "importing". A catalogue that cannot be read (cut
  // short, overwritten, damaged) is set aside under a name of its own and made again from the tree
  // folders, with a notice for the user (db::take_start_notice). On a full disk the catalogue is
  // read as it is; fails with db::kFullDiskAtStart (followed by the folder and the cause) only when
  // there is none to read and no room to make one.
  static Result<Store> create(const std::filesystem::path& data_dir, base::Clock clock = {});

  // An open connection to catalog.sqlite with its schema current.
  Result<db::Connection> catalog() const;

  // The folder of a tree in the catalogue: "Invalid tree ID" for text that is no UUID,
  // "Tree not found" for a UUID the catalogue does not hold (ids are compared as given).
  Result<std::filesystem::path> tree_dir(std::string_view tree_id) const;

  // An open connection to a tree's database, its schema current and older change subjects filled.
  // A tree whose database file is missing answers db::kMissingTree (nothing is made in its place),
  // one whose database is damaged db::kDamagedTree. On a full disk the connection only reads.
  Result<db::Connection> tree(std::string_view tree_id) const;

  // The same, waiting at most `busy_wait_ms` for another connection's lock while it opens (the
  // connection answered waits as long as any other afterwards).
  Result<db::Connection> tree(std::string_view tree_id, int busy_wait_ms) const;

  // The folder that holds every tree's folder.
  std::filesystem::path trees_dir() const { return data_dir / "trees"; }
};

namespace db {

// The per-user data directory: $XDG_DATA_HOME (or ~/.local/share) joined with the bundle identifier.
Result<std::filesystem::path> app_data_dir();

// The bundle identifier that names the data directory.
inline constexpr std::string_view kBundleIdentifier = "org.wendrake.Wendrake";

// A file inside a tree folder that says the folder is not a finished tree yet: it is written before
// the folder takes its final name and removed once the catalogue row says "ready". A folder that
// holds it and has no catalogue row is left from a creation, import or restore that never ended.
inline constexpr const char* kUnfinishedMarker = ".unfinished";

// Why the program cannot start when the disk that holds its data is full.
inline constexpr const char* kFullDiskAtStart =
    "The disk that holds your family trees is full. Free some space, then start Wendrake again.";

// What a tree whose folder has lost its database answers.
inline constexpr const char* kMissingTree =
    "This tree's database is missing from its folder. Restore the tree from a backup, or delete it.";

// The catalogue key under which start-up leaves a notice for the user, taken by the page once.
inline constexpr const char* kStartNoticeKey = "start_notice";

// What the user reads once after the catalogue could not be read and was made again; `kept_as` is
// the name the damaged file was kept under in the data folder.
inline std::string catalogue_rebuilt_notice(const std::string& kept_as) {
  return "Wendrake's list of your trees could not be read, so it was made again from the trees on disk. "
         "The damaged list was kept as " +
         kept_as + ".";
}

// The name a tree folder has while it is being made, before it takes the tree's id as its name.
std::string new_folder_name(std::string_view id);

// The name the start-up sweep gives a tree folder that the catalogue had lost and lists again when
// the tree's own history holds no name.
inline constexpr const char* kRecoveredTreeName = "Recovered tree";

// Makes a folder and every missing parent, each private to the user (0700). An existing folder is
// left as it is.
Status make_private_folder(const std::filesystem::path& folder);

// Takes away every permission of group and others from the data directory and everything in it
// (links are not followed). Trees and settings made by earlier versions were readable by everyone.
void make_private(const std::filesystem::path& data_dir);

// Whether a path lies in the data directory (or is it), both resolved through every link that
// exists: the program's own files must never be written over from outside the store.
Result<bool> inside_data_dir(const Store& store, const std::filesystem::path& path);

// The batch that creates a new tree database, complete.
extern const char* const kTreeCreationBatch;

// Whether a tree database from outside holds only what this program makes: the tables and indexes
// of the creation batch with their exact definitions (up to blanks, comments and the letter case of
// keywords), where a table or column that an upgrade adds may be missing, an index may be missing,
// and a column may lack its link to another table as early versions wrote it. Any trigger, view or
// other table or index answers false.
Result<bool> tree_schema_is_ours(const Connection& conn);

// Fills the subjects of older change-log entries; runs at the end of every tree open.
Status enrich_change_subjects(const Connection& conn);

}  // namespace db
