#pragma once
// Finding a GEDCOM's media files where an export keeps them: inside its zip archive, or beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "gedcom/archive.h"

namespace gedcom {

// What one media entry of a zip archive may inflate to, and all of them together in one import. An
// archive can claim any size and a small one can inflate to gigabytes, so both are counted as the
// bytes come out, not only taken from what the archive declares. An entry that declares more than
// one entry's limit is not copied and stays a reference of the original GEDCOM, as the preview says.
inline constexpr uint64_t kMediaEntryLimit = 200'000'000;
inline constexpr uint64_t kMediaImportLimit = 10'000'000'000;

struct MediaLimits {
  uint64_t entry = kMediaEntryLimit;
  uint64_t total = kMediaImportLimit;
};

// What a media reference leads to.
struct MediaCheck {
  enum class Use {
    kUnavailable,  // nothing usable: missing, a URL, outside the folder or archive, hidden, not a plain file
    kAvailable,    // will be copied
    kTooLarge,     // an archive entry that declares more than one entry's limit: not copied
    kDamaged,      // an archive entry whose stored bytes cannot be what it declares: not copied
  };
  Use use = Use::kUnavailable;
  // An available archive entry: its index, the same for every reference to it, and its declared size.
  std::optional<uint64_t> entry;
  uint64_t declared_size = 0;
};

// The media references of one GEDCOM file, looked up one after another. A zip archive is opened and
// its entries indexed once, at the first reference; the folder beside a plain GEDCOM is resolved
// once. No reference leads out of the archive or the folder, over a network, or to anything but a
// plain file.
class LocalMedia {
 public:
  explicit LocalMedia(std::string gedcom_path, MediaLimits limits = {});
  LocalMedia(LocalMedia&&) = default;
  ~LocalMedia();

  // What `reference` leads to, found without reading its content. The error sentence when the
  // archive or folder cannot be read, or when the entry cannot be opened.
  Result<MediaCheck> check(std::string_view reference);

  // The refusal of an import whose archive entries together pass the import limit.
  std::string over_import_limit() const;

  // Copies the referenced file into the new file `target` through one bounded buffer, answering
  // false when the reference cannot be used locally, its entry declares more than one entry's limit,
  // or it is damaged: judged so by check, or found to inflate past the size it declares (it is not
  // inflated any further then). A file copied before in this import is not read again: `target`
  // becomes a second name of its latest copy (or a copy of that copy where the file system has no
  // such names, or no more names for that file), so removing either file leaves the other whole.
  // Fails with the error sentence or "Media files in the ZIP exceed the 10 GB import limit";
  // `target` is not left behind then, nor when the answer is false.
  Result<bool> copy_to(std::string_view reference, const std::filesystem::path& target);

 private:
  struct Found;
  using Sink = std::function<Status(const char* bytes, size_t size)>;

  Result<std::optional<Found>> find(std::string_view reference);
  Status index_archive();
  Status resolve_folder();
  Result<bool> stream(Found& found, const Sink& sink);
  Result<MediaCheck::Use> judge_entry(uint64_t index) const;

  std::string gedcom_path_;
  MediaLimits limits_;
  bool zipped_ = false;
  // The archive and its entries by name (backslashes as "/"), the first of each name; an entry whose
  // name cannot be read ends the index, and a name not found before it answers that error.
  std::optional<Result<Archive>> archive_;
  std::unordered_map<std::string, uint64_t> entries_;
  std::optional<std::string> index_error_;
  std::optional<Result<std::filesystem::path>> folder_;
  uint64_t inflated_ = 0;
  std::string buffer_;  // the one buffer every file goes through
  // The first copy made of each entry index or canonical file path.
  std::map<std::string, std::filesystem::path> copies_;
};

}  // namespace gedcom
