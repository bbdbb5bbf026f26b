#pragma once
// Importing a GEDCOM file into a new tree: one transaction for every row, a byte copy of the file,
// the local media, and progress messages as it goes. An import yields a complete tree or none.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "db/store.h"

namespace gedcom {

// One progress message: the phase ("reading", "copying", "people", "sources", "facts",
// "relationships", "finalizing"), the items of the phase done so far and the phase's total
// (0 in the three phases that are not counted).
struct ImportProgress {
  std::string phase;
  uint64_t completed = 0;
  uint64_t total = 0;
  bool operator==(const ImportProgress&) const = default;
};

// {"phase","completed","total"} in that order.
void to_json(nlohmann::ordered_json& json, const ImportProgress& progress);

// The page cache of the import's connection, in KiB: enough to keep a large file's indexes in memory.
inline constexpr int kImportCacheKiB = 64 * 1024;

using ProgressCallback = std::function<void(const ImportProgress&)>;

// Parses the file at `path` and writes it into a new tree named `name`, calling `progress` on this
// thread for every message. Answers the new tree's id, or the first error: a parse error creates
// nothing, and any later failure deletes the tree it created.
Result<std::string> import_with_progress(const Store& store, const std::string& path, std::string_view name,
                                         const ProgressCallback& progress);

}  // namespace gedcom
