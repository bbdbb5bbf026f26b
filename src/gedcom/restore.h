#pragma once
// A backup archive brought back as a new tree, beside any tree it was made from. The archive is
// outside input: its sizes, names and contents are checked before anything of it is written.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/result.h"
#include "db/store.h"

namespace gedcom {

// Most entries a backup may hold, its manifest included.
inline constexpr uint64_t kMaxBackupEntries = 10'000;
// Most bytes one entry may hold, as declared and as actually inflated.
inline constexpr uint64_t kMaxBackupEntryBytes = 200'000'000;
// Most characters of a manifest's tree name that the restored tree keeps.
inline constexpr size_t kMaxRestoredNameCharacters = 200;

// A manifest's tree name made fit to show: control characters become blanks, the characters that
// reorder text (U+202A to U+202E, U+2066 to U+2069) are dropped, and only the first 200 characters
// are kept. The text is valid UTF-8.
std::string clean_tree_name(std::string_view name);

}  // namespace gedcom

// Restores the archive at `path` into a new tree named "{manifest name} (restored)" and answers its
// id. Any failure after the tree was created deletes it again, folder and catalogue row.
Result<std::string> restore_tree_inner(const Store& store, const std::string& path);
