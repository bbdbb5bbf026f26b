#pragma once
// A backup archive brought back as a new tree, beside any tree it was made from. The archive is
// outside input: its sizes, names and contents are checked before anything of it is written.

#include <cstdint>
#include <string>

#include "db/result.h"
#include "db/store.h"

namespace gedcom {

// Most entries a backup may hold, its manifest included.
inline constexpr uint64_t kMaxBackupEntries = 10'000;
// Most bytes one entry may hold, as declared and as actually inflated.
inline constexpr uint64_t kMaxBackupEntryBytes = 200'000'000;

}  // namespace gedcom

// Restores the archive at `path` into a new tree named "{manifest name} (restored)" and answers its
// id. Any failure after the tree was created deletes it again, folder and catalogue row.
Result<std::string> restore_tree_inner(const Store& store, const std::string& path);
