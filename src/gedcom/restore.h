#pragma once
// A backup archive brought back as a new tree, beside any tree it was made from. The archive is
// outside input: its sizes, names and contents are checked before anything of it is written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/store.h"

namespace gedcom {

// Most bytes all entries of a backup may declare together: what a restore may have to inflate. A
// tree is its database, the file it was imported from and its media: the largest GEDCOM an import
// takes with twenty thousand photos of up to 50 MB each fits with room to spare. There is no limit
// per entry and none on their number; what will land on the disk (a media file that several names
// share, once) is weighed against the room the disk has free, before anything is written.
inline constexpr uint64_t kMaxRestoreBytes = 1'000'000'000'000;
// Free space a restore leaves on the disk at the least, for the database's journal when it is
// opened and for everything else on the machine.
inline constexpr uint64_t kRestoreFreeSpaceReserve = 256'000'000;
// Most bytes of the manifest, which is read whole into memory; a backup's manifest holds a name and
// two short values.
inline constexpr uint64_t kMaxManifestBytes = 200'000'000;
// Most characters of a manifest's tree name that the restored tree keeps.
inline constexpr size_t kMaxRestoredNameCharacters = 200;

// A manifest's tree name made fit to show: control characters become blanks, the characters that
// reorder text (U+202A to U+202E, U+2066 to U+2069) are dropped, and only the first 200 characters
// are kept. The text is valid UTF-8.
std::string clean_tree_name(std::string_view name);

// What the disk holding a folder has free.
struct DiskRoom {
  uint64_t free_bytes = 0;
  uint64_t block_size = 4096;
  std::optional<uint64_t> free_files;  // none where the file system does not count them
};
Result<DiskRoom> disk_room(const std::filesystem::path& folder);

struct RestoreLimits {
  uint64_t total = kMaxRestoreBytes;
  uint64_t reserve = kRestoreFreeSpaceReserve;
  std::function<Result<DiskRoom>(const std::filesystem::path&)> room = disk_room;
};

// The restore below with the given limits: an archive whose entries together declare more than
// `total` bytes answers "Backup file exceeds size limit", one that needs more than the disk has free
// (less `reserve`) says how much it needs; an entry that inflates past what it declared is stopped
// as it is written.
Result<std::string> restore_tree(const Store& store, const std::string& path, const RestoreLimits& limits);

// Restores the archive at `path` into a new tree named "{manifest name} (restored)" and answers its
// id. Any failure after the tree was created deletes it again, folder and catalogue row. Media
// entries with the same content come back as names of one file, as the import stored them.
Result<std::string> restore_tree_inner(const Store& store, const std::string& path);

}  // namespace gedcom
