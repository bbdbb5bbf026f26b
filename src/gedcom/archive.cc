/*
 * Reads zip archives through libzip from a file that base::open_local_file has checked, and reads
 * their entries in bounded chunks. Archive::open hands the descriptor to the zip reader, which
 * owns it from then on. The other Archive methods look up entries by index on the held handle. The
 * entry that open_entry opens is read with read_entry.
 */
#include "gedcom/archive.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/local_files.h"

namespace gedcom {
namespace {

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

Result<Archive> Archive::open(const std::string& path) {
  auto file = base::open_local_file(path);
  if (!file) return fail(file.error());
  // The descriptor is taken from its owner here. zip_fdopen keeps it only when it succeeds, so a
  // failure closes it by hand.
  int fd = file->release();
  int code = 0;
  zip_t* handle = zip_fdopen(fd, 0, &code);
  if (!handle) {
    ::close(fd);
    return fail(zip_code_text(code));
  }
  Archive archive;
  archive.handle_.reset(handle);
  return archive;
}

uint64_t Archive::size() const {
  zip_int64_t count = zip_get_num_entries(handle_.get(), 0);
  // An error count (negative) reads as an archive with no entries.
  return count < 0 ? 0 : static_cast<uint64_t>(count);
}

Result<std::string> Archive::name(uint64_t index) const {
  const char* name = zip_get_name(handle_.get(), index, 0);
  if (!name) return fail(zip_error_strerror(zip_get_error(handle_.get())));
  return std::string(name);
}

Result<uint64_t> Archive::declared_size(uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle_.get(), index, 0, &stat) != 0) {
    return fail(zip_error_strerror(zip_get_error(handle_.get())));
  }
  // An entry that declares no size answers 0, which read_entry treats as nothing to reserve.
  return (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
}

Result<std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>> Archive::open_entry(uint64_t index) const {
  zip_file_t* entry = zip_fopen_index(handle_.get(), index, 0);
  if (!entry) return fail(zip_error_strerror(zip_get_error(handle_.get())));
  return std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>(entry, zip_fclose);
}

Result<std::string> read_entry(zip_file_t* entry, std::optional<uint64_t> limit, uint64_t expected_size) {
  constexpr uint64_t kChunk = 1 << 20;
  std::string bytes;
  // The declared size only sizes the first allocation, bounded by the limit.
  uint64_t reserve = expected_size;
  // One byte past the limit is kept, so an overlong entry shows. For example, with limit 100 and a
  // declared 10^9, only 101 bytes are reserved.
  if (limit) reserve = std::min(reserve, *limit + 1);
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(reserve, 1ull << 31)));
  while (true) {
    uint64_t want = kChunk;
    if (limit) {
      // With limit 100, once 101 bytes are held, room is 0 and reading stops.
      uint64_t room = *limit + 1 - bytes.size();
      if (room == 0) break;
      want = std::min(want, room);
    }
    size_t at = bytes.size();
    bytes.resize(at + want);
    zip_int64_t got = zip_fread(entry, bytes.data() + at, want);
    if (got < 0) return fail(zip_error_strerror(zip_file_get_error(entry)));
    // The buffer shrinks back to what was read. A read of 0 bytes is the end of the entry.
    bytes.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

std::optional<std::string> file_extension(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  // A leading dot alone gives no extension: ".profile" has none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string limit_text(uint64_t bytes) {
  // Whole gigabytes are tried first: 2000000000 reads "2 GB", 5000000 reads "5 MB". Zero also
  // reads "0 GB".
  if (bytes % 1'000'000'000 == 0) return std::to_string(bytes / 1'000'000'000) + " GB";
  if (bytes % 1'000'000 == 0) return std::to_string(bytes / 1'000'000) + " MB";
  return std::to_string(bytes) + " bytes";
}

bool has_zip_extension(const std::string& path) {
  auto ext = file_extension(path);
  if (!ext || ext->size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower((*ext)[0]) == 'z' && lower((*ext)[1]) == 'i' && lower((*ext)[2]) == 'p';
}

}  // namespace gedcom
