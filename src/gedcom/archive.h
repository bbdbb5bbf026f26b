#pragma once
// A zip archive opened straight from its file, for the GEDCOM reader and the media lookup.
// Nothing here trusts the sizes an archive declares: entries are read in bounded chunks.

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace gedcom {

// An open archive; closed (without writing) when dropped.
class Archive {
 public:
  // Opens the archive at `path`. A file that cannot be opened answers the system's error text, a
  // path that names no plain local file "Select a local file", one that is no readable archive the
  // zip reader's text.
  static Result<Archive> open(const std::string& path);

  zip_t* get() const { return handle_.get(); }

  // Number of entries in the central directory.
  uint64_t size() const;

  // The entry's name (UTF-8), or the zip reader's error text.
  Result<std::string> name(uint64_t index) const;

  // The entry's uncompressed size as the archive declares it: a claim, never a limit.
  Result<uint64_t> declared_size(uint64_t index) const;

  // Opens the entry without a password, or answers the zip reader's error text.
  Result<std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>> open_entry(uint64_t index) const;

 private:
  struct Closer {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };
  std::unique_ptr<zip_t, Closer> handle_;
};

// Reads an opened entry to its end, but never keeps more than `limit` + 1 bytes: the caller sees a
// content longer than `limit` as a result of `limit` + 1 bytes, whatever the archive declared.
// Without a limit the whole entry is read.
Result<std::string> read_entry(zip_file_t* entry, std::optional<uint64_t> limit, uint64_t expected_size = 0);

// True when the final component of `path` has the extension "zip" in any ASCII letter case.
bool has_zip_extension(const std::string& path);

// A size limit as the user reads it: "200 MB", "10 GB", or "4000 bytes" when not whole megabytes.
std::string limit_text(uint64_t bytes);

// The extension of the final component of `path` as written, when it has one.
std::optional<std::string> file_extension(const std::string& path);

}  // namespace gedcom
