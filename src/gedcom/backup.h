#pragma once
// A tree written out as one zip archive: a consistent copy of its database, a small manifest, the
// copy of the file it was imported from and its media files. Restoring reads the same layout back.

#include <string>

#include "base/result.h"
#include "db/store.h"

namespace gedcom {

// The backup layout's entry names.
inline constexpr const char* kBackupDatabaseEntry = "tree.sqlite";
inline constexpr const char* kBackupManifestEntry = "manifest.json";
inline constexpr const char* kOriginalImportPrefix = "original-import.";

// The refusal of a destination inside the program's data folder.
inline constexpr const char* kInsideDataFolder = "Choose a place outside Wendrake's data folder for the backup";

// The manifest's text: {"createdAt":...,"name":...,"version":1}, compact, keys in that order.
std::string backup_manifest(const std::string& name, const std::string& created_at);

// Writes the backup archive of the tree to `path`, replacing any file there only once the archive is
// complete (through a link, the file the link points to is replaced and the link stays); the
// archive is the user's alone (0600). Answers "Invalid tree ID" or "Tree not found" (also when the
// tree is deleted while it is backed up), or the system's, the database's or the zip writer's text;
// a failed backup leaves an earlier file at `path` as it was, and neither a partial archive nor the
// temporary database copy behind.
Status backup_tree_inner(const Store& store, const std::string& tree_id, const std::string& path);

}  // namespace gedcom
