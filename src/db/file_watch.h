#pragma once
// What a list kept between calls checks to know it still answers for its tree: the file the tree's
// path names now, and the count of commits SQLite has seen other connections make to it.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace db {

// Which file a path names now: a tree restored or made again under the same id is another file,
// which a connection kept on the old one would never see change.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file `path` names now, or none when it cannot be looked at.
inline std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// SQLite's count of commits by other connections to the file, as seen from `conn`: a kept
// connection that never writes sees any change of the tree (records or review marks) move it.
inline Result<int64_t> data_version(const Connection& conn) { return query_int(conn, "PRAGMA data_version"); }

}  // namespace db
