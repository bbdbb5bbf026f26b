#pragma once
// What a killed or crashed process leaves behind, and its removal at the next start. Only files and
// folders whose names this program made, in places it wrote down or owns, are ever removed.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "db/store.h"

namespace db {

// The files a backup writes outside the tree folder before its archive is complete: the database
// copy in the temporary folder and the unfinished archive beside the destination (the zip writer
// keeps its own working file beside that one, its name followed by a dot and a few characters).
struct BackupScratch {
  std::string id;
  std::filesystem::path database_copy;    // {temporary folder}/vantrel-backup-{id}.sqlite
  std::filesystem::path partial_archive;  // {destination folder}/.wendrake-backup-{id}.partial
};

// Notes in the data directory where a backup is about to put its scratch files, before it makes
// any of them, so that a start after a kill can find and remove them.
Result<BackupScratch> begin_backup_scratch(const Store& store, const std::filesystem::path& temp_dir,
                                           const std::filesystem::path& destination_dir);

// Removes whatever is left of the scratch files, then the note.
void end_backup_scratch(const Store& store, const BackupScratch& scratch);

// The folder that holds one note per backup under way.
std::filesystem::path backup_notes_dir(const Store& store);

// Runs at start-up and never fails it. Removes the scratch files of every backup whose note is still
// there; tree folders still under their making name or marked unfinished that have no catalogue row
// (a creation, import or restore cut short); and the folders of deletions that did not finish.
// Lists again every whole tree folder that the catalogue lost, under the name its history holds.
void sweep_leftovers(const Store& store);

// The name a tree folder takes while it is being deleted.
std::string deleting_folder_name(const std::string& id);

}  // namespace db
