#include "gedcom/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/text.h"
#include "db/trees.h"
#include "gedcom/archive.h"
#include "gedcom/backup.h"
#include "gedcom/reader.h"

namespace fs = std::filesystem;

namespace gedcom {
namespace {

constexpr const char* kTooLarge = "Backup file exceeds size limit";
constexpr const char* kUnsafePath = "Unsafe backup path";
constexpr const char* kNotOurTree = "Backup database is not a tree of this program";
constexpr const char* kFailedCheck = "Backup database failed integrity check";
constexpr const char* kBrokenLinks = "Backup database has records that refer to missing records";

std::string errno_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

// Files are unpacked into the new tree's folder, on the disk that holds the trees.
std::string write_errno_text(int code) { return write_error_text(std::error_code(code, std::generic_category())); }

// The last member named `key`, as a general JSON reader would keep it.
const base::json::Node* member(const base::json::Node& object, std::string_view key) {
  const base::json::Node* found = nullptr;
  for (const auto& item : object.members) {
    if (item.key == key) found = &item.value;
  }
  return found;
}

// One code point of valid UTF-8 text at `at`, and its length in bytes.
std::pair<char32_t, size_t> code_point(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  length = std::min(length, text.size() - at);
  char32_t value = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return {value, length};
}

}  // namespace

std::string clean_tree_name(std::string_view name) {
  std::string out;
  size_t kept = 0;
  for (size_t at = 0; at < name.size() && kept < kMaxRestoredNameCharacters;) {
    auto [value, length] = code_point(name, at);
    bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
    bool direction = (value >= 0x202A && value <= 0x202E) || (value >= 0x2066 && value <= 0x2069);
    if (control) {
      out.push_back(' ');
      ++kept;
    } else if (!direction) {
      out.append(name.substr(at, length));
      ++kept;
    }
    at += length;
  }
  return out;
}

namespace {

// The manifest's tree name, or the sentence that refuses the archive.
Result<std::string> read_manifest(const Archive& archive) {
  zip_int64_t index = zip_name_locate(archive.get(), kBackupManifestEntry, 0);
  if (index < 0) return fail("Backup manifest missing");
  auto entry = archive.open_entry(static_cast<uint64_t>(index));
  if (!entry) return fail("Backup manifest missing");
  // The manifest is read whole, so it is held to what it declares and to a limit of its own.
  auto declared = archive.declared_size(static_cast<uint64_t>(index));
  if (!declared) return fail(declared.error());
  uint64_t limit = std::min(*declared, kMaxManifestBytes);
  auto text = read_entry(entry->get(), limit, limit);
  if (!text) return fail(text.error());
  if (text->size() > limit) return fail(kTooLarge);
  if (!base::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");

  auto manifest = base::json::parse(*text);
  if (!manifest) return fail(base::json::locate(*text, manifest.error()));
  const base::json::Node* version = nullptr;
  const base::json::Node* name = nullptr;
  if (manifest->type == base::json::Node::Type::Object) {
    version = member(*manifest, "version");
    name = member(*manifest, "name");
  }
  if (!version || version->type != base::json::Node::Type::Integer || version->integer != 1) {
    return fail("Unsupported backup version");
  }
  if (name && name->type == base::json::Node::Type::String) return clean_tree_name(name->text);
  return std::string("Restored tree");
}

// The components of an entry name inside the tree folder ("." and empty ones dropped, ".." taken
// back), or nothing when the name is absolute, climbs out of the folder, or could mean another path
// elsewhere (a backslash, a drive prefix, a NUL).
std::optional<std::vector<std::string>> safe_components(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
  if (name.starts_with('/')) return std::nullopt;
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// Judged on where the entry would land, so that "media/../tree.sqlite-wal" is not a way around the
// rule that keeps journal files out.
bool permitted(const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  if (parts.size() == 1 && parts[0] == kBackupDatabaseEntry) return true;
  return parts[0] == "media" || parts[0].starts_with(kOriginalImportPrefix);
}

bool is_link(const Archive& archive, uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(write_errno_text(errno));
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return {};
}

// A size as the user reads it: "310 MB", "12.4 GB".
std::string amount(uint64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  }
  return text;
}

uint64_t in_blocks(uint64_t bytes, uint64_t block) {
  if (block == 0) return bytes;
  return (bytes + block - 1) / block * block;
}

// One entry as the central directory describes it.
struct Planned {
  std::string name;
  uint64_t size = 0;
  std::optional<uint32_t> crc;
};

// What the restore may inflate and write. Before anything is written, every entry's declared size
// counts towards the total limit (that much may be inflated), and the content that will land on
// the disk (shared media once) towards the room the disk has free. As they are written, the bytes
// that actually come out of the archive count against what was weighed for the disk.
class Budget {
 public:
  Budget(const RestoreLimits& limits, DiskRoom room) : limits_(limits), room_(room) {}

  // An entry that will be inflated, `size` bytes as declared.
  void inflates(uint64_t size) { declared_ += size; }

  // Content that will be written to the disk, `size` bytes as declared.
  void lands(uint64_t size) {
    landing_ += size;
    on_disk_ += in_blocks(size, room_.block_size);
  }

  // Whether everything stays within the total limit and leaves the reserve free on the disk.
  Status check() const {
    if (declared_ > limits_.total) return fail(kTooLarge);
    if (on_disk_ + limits_.reserve > room_.free_bytes) {
      return fail("Not enough free disk space to restore this backup: it needs " + amount(on_disk_ + limits_.reserve) +
                  " and " + amount(room_.free_bytes) + " are free");
    }
    return {};
  }

  Status files(uint64_t count) const {
    if (room_.free_files && count > *room_.free_files) {
      return fail("Not enough free disk space to restore this backup: it holds " + std::to_string(count) +
                  " files and the disk has room for " + std::to_string(*room_.free_files));
    }
    return {};
  }

  // Counts bytes as they are written: never more than were weighed for the disk.
  Status wrote(uint64_t size) {
    written_ += size;
    if (written_ > landing_) return fail(kTooLarge);
    return {};
  }

 private:
  const RestoreLimits& limits_;
  DiskRoom room_;
  uint64_t declared_ = 0;
  uint64_t landing_ = 0;
  uint64_t on_disk_ = 0;
  uint64_t written_ = 0;
};

// Streams the entry into the new file, never writing more than `limit` bytes whatever the entry
// inflates to.
Status unpack(zip_file_t* entry, const fs::path& file, uint64_t limit, Budget& budget, std::vector<char>& buffer) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_errno_text(errno));
  uint64_t total = 0;
  Status outcome;
  while (true) {
    uint64_t want = std::min<uint64_t>(buffer.size(), limit + 1 - total);
    zip_int64_t got = zip_fread(entry, buffer.data(), want);
    if (got < 0) {
      outcome = fail(zip_error_strerror(zip_file_get_error(entry)));
      break;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > limit) {
      outcome = fail(kTooLarge);
      break;
    }
    outcome = budget.wrote(static_cast<uint64_t>(got));
    if (!outcome) break;
    outcome = write_all(fd, buffer.data(), static_cast<size_t>(got));
    if (!outcome) break;
  }
  if (::close(fd) != 0 && outcome) outcome = fail(write_errno_text(errno));
  return outcome;
}

// Whether the entry inflates to exactly the bytes of `file`, `size` of them. Nothing is written;
// the zip reader's checksum is tested as the entry ends.
Result<bool> same_content(zip_file_t* entry, const fs::path& file, uint64_t size, std::vector<char>& theirs,
                          std::vector<char>& ours) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t total = 0;
  Result<bool> outcome = true;
  while (true) {
    uint64_t want = std::min<uint64_t>(theirs.size(), size + 1 - total);
    zip_int64_t got = want == 0 ? 0 : zip_fread(entry, theirs.data(), want);
    if (got < 0) {
      outcome = fail(zip_error_strerror(zip_file_get_error(entry)));
      break;
    }
    // One byte more than declared, or a file that has more: not the same.
    size_t need = got == 0 ? 1 : static_cast<size_t>(got);
    size_t have = 0;
    while (have < need) {
      ssize_t read = ::read(fd, ours.data() + have, need - have);
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      have += static_cast<size_t>(read);
    }
    if (got == 0) {
      outcome = have == 0 && total == size;
      break;
    }
    total += static_cast<uint64_t>(got);
    if (total > size || have != need || std::memcmp(ours.data(), theirs.data(), need) != 0) {
      outcome = false;
      break;
    }
  }
  ::close(fd);
  return outcome;
}

// Media files that several people share were stored once by the import, as names of one file;
// the archive carries each name with the whole content. Entries of the same size and checksum are
// compared with the file already written, and a match becomes another name of it.
struct SharedMedia {
  std::map<std::pair<uint64_t, uint32_t>, fs::path> first;

  static std::optional<std::pair<uint64_t, uint32_t>> key(const std::vector<std::string>& parts, const Planned& entry) {
    if (parts.size() < 2 || parts[0] != "media" || entry.size == 0 || !entry.crc) return std::nullopt;
    return std::make_pair(entry.size, *entry.crc);
  }
};

Result<std::vector<Planned>> plan(const Archive& archive) {
  std::vector<Planned> entries;
  entries.reserve(archive.size());
  for (uint64_t index = 0; index < archive.size(); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) {
      return fail(zip_error_strerror(zip_get_error(archive.get())));
    }
    Planned entry;
    if (stat.valid & ZIP_STAT_NAME) entry.name = stat.name;
    if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
    if (stat.valid & ZIP_STAT_CRC) entry.crc = stat.crc;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Removes what stands at `file` before it is written: a name shared with another file must not be
// written through. A folder there cannot be written over.
Status clear_place(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(errno_text(errno));
  return {};
}

// Whether an entry stands for a folder, as zip tools other than ours write them for every folder
// they take in ("media/"): nothing to unpack, a folder to make at most.
bool is_folder_entry(const Archive& archive, uint64_t index, std::string_view name) {
  if (name.ends_with('/')) return true;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISDIR(attributes >> 16);
}

// Everything after the tree exists; any failure here makes the caller delete the tree.
Status fill_tree(const Store& store, const std::string& tree_id, const std::string& tree_name, const Archive& archive,
                 const RestoreLimits& limits) {
  auto folder = store.tree_dir(tree_id);
  if (!folder) return fail(folder.error());

  // The whole archive is weighed before any entry is written.
  auto entries = plan(archive);
  if (!entries) return fail(entries.error());
  auto room = limits.room(*folder);
  if (!room) return fail(room.error());
  Budget budget(limits, *room);
  {
    std::set<std::pair<uint64_t, uint32_t>> counted;
    uint64_t files = 0;
    for (const auto& entry : *entries) {
      if (entry.name == kBackupManifestEntry) continue;
      ++files;
      budget.inflates(entry.size);
      auto parts = safe_components(entry.name);
      auto key = parts ? SharedMedia::key(*parts, entry) : std::nullopt;
      if (!key || counted.insert(*key).second) budget.lands(entry.size);
    }
    if (auto st = budget.check(); !st) return st;
    if (auto st = budget.files(files); !st) return st;
  }

  SharedMedia shared;
  std::set<std::pair<uint64_t, uint32_t>> claimed;
  // Every entry goes through the same buffers.
  std::vector<char> buffer(1 << 20);
  std::vector<char> compared;
  for (uint64_t index = 0; index < archive.size(); ++index) {
    auto entry = archive.open_entry(index);
    if (!entry) return fail(entry.error());
    const Planned& planned = (*entries)[index];
    if (planned.name == kBackupManifestEntry) continue;
    auto parts = safe_components(planned.name);
    if (!parts || is_link(archive, index)) return fail(kUnsafePath);
    if (is_folder_entry(archive, index, planned.name)) {
      // A backup unpacked and zipped again by another tool: only the media folder and folders in it
      // have a place in a tree.
      if (parts->empty()) continue;
      if ((*parts)[0] != "media") return fail("Unexpected backup file");
      fs::path made = *folder;
      for (const auto& part : *parts) made /= part;
      if (auto st = db::make_private_folder(made); !st) return st;
      continue;
    }
    if (!permitted(*parts)) return fail("Unexpected backup file");

    fs::path file = *folder;
    for (const auto& part : *parts) file /= part;
    std::error_code ec;
    if (auto made = db::make_private_folder(file.parent_path()); !made) return made;
    if (parts->size() == 1 && (*parts)[0] == kBackupDatabaseEntry) {
      // The fresh database's own log files must never be replayed into the archive's database.
      for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix, ec);
    }
    if (auto st = clear_place(file); !st) return st;

    auto key = SharedMedia::key(*parts, planned);
    if (key) {
      if (auto first = shared.first.find(*key); first != shared.first.end() && first->second != file) {
        compared.resize(buffer.size());
        auto same = same_content(entry->get(), first->second, planned.size, buffer, compared);
        if (!same) return fail(same.error());
        if (*same && ::link(first->second.c_str(), file.c_str()) == 0) continue;
        // Another content under the same checksum, or no more names for that file: written out,
        // and weighed for the disk like the rest.
        budget.lands(planned.size);
        if (auto st = budget.check(); !st) return st;
        entry = archive.open_entry(index);
        if (!entry) return fail(entry.error());
      } else if (!claimed.insert(*key).second) {
        budget.lands(planned.size);
        if (auto st = budget.check(); !st) return st;
      }
    }
    if (auto unpacked = unpack(entry->get(), file, planned.size, budget, buffer); !unpacked) return unpacked;
    if (key) shared.first.try_emplace(*key, file);
  }

  {
    // The archive's database is checked before the program's own code opens it: the upgrade and the
    // change-subject back-fill write to it, and whatever its schema had planted would run then and
    // on every later save.
    // An archive's database that SQLite cannot read at all fails its check as much as one whose
    // pages disagree; it is not yet a tree of the user's to call damaged.
    auto checked = [](const std::string& error) {
      return error == db::kDamagedTree ? std::string(kFailedCheck) : error;
    };
    auto database = db::open_connection(*folder / kBackupDatabaseEntry);
    if (!database) return fail(checked(database.error()));
    auto check = db::query_text(*database, "PRAGMA integrity_check");
    if (!check) return fail(checked(check.error()));
    if (*check != "ok") return fail(kFailedCheck);
    auto ours = db::tree_schema_is_ours(*database);
    if (!ours) return fail(ours.error());
    if (!*ours) return fail(kNotOurTree);
    // Every tree this program makes holds both settings from its first moment; the review and the
    // home person need them.
    auto settings = db::query_int(*database, "SELECT count(*) FROM meta WHERE key IN ('revision','home_person_id')");
    if (!settings) return fail(settings.error());
    if (*settings != 2) return fail(kNotOurTree);
    auto broken = database->prepare("PRAGMA foreign_key_check");
    if (!broken) return fail(broken.error());
    auto row = broken->step();
    if (!row) return fail(row.error());
    if (*row) return fail(kBrokenLinks);
    // The database carries the name it is listed under, so that a catalogue made again from the
    // tree folders lists it as "… (restored)" too, and not under the name of the tree it came from.
    if (auto named = db::keep_tree_name(*database, tree_name); !named) return named;
  }
  {
    auto tree = store.tree(tree_id);
    if (!tree) return fail(tree.error());
  }
  return db::complete_import_tree(store, tree_id);
}

}  // namespace
Result<DiskRoom> disk_room(const fs::path& folder) {
  struct statvfs stat;
  if (::statvfs(folder.c_str(), &stat) != 0) return fail(errno_text(errno));
  DiskRoom room;
  room.free_bytes = static_cast<uint64_t>(stat.f_bavail) * stat.f_frsize;
  room.block_size = stat.f_frsize ? stat.f_frsize : 4096;
  if (stat.f_files != 0) room.free_files = stat.f_favail;
  return room;
}

Result<std::string> restore_tree(const Store& store, const std::string& path, const RestoreLimits& limits) {
  auto archive = Archive::open(path);
  if (!archive) return fail(archive.error());
  auto name = read_manifest(*archive);
  if (!name) return fail(name.error());

  auto tree = db::create_tree_with_state(store, *name + " (restored)", "importing");
  if (!tree) return fail(tree.error());
  if (auto filled = fill_tree(store, tree->id, tree->name, *archive, limits); !filled) {
    (void)db::discard_unfinished_tree(store, tree->id);
    return fail(filled.error());
  }
  return tree->id;
}

Result<std::string> restore_tree_inner(const Store& store, const std::string& path) {
  return gedcom::restore_tree(store, path, gedcom::RestoreLimits{});
}

}  // namespace gedcom
