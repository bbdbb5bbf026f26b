#include "db/attachments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "base/ids.h"
#include "base/local_files.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/pictures.h"

namespace fs = std::filesystem;

namespace db {
namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The rest of an open file when it holds at most `limit` bytes, even if it grows meanwhile.
std::optional<std::string> read_all(base::LocalFile& file, uintmax_t limit) {
  if (file.size() > limit) return std::nullopt;
  std::string bytes(static_cast<size_t>(file.size()) + 1, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = file.read(bytes.data() + filled, bytes.size() - filled);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  if (filled > limit) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

// Portraits are kept beside the tree once made, so that a picture is decoded once and not at every
// call and every start: one file per attachment in the tree's "portraits" folder (a backup takes
// only "media"), which holds the stamp of the media file it was made from and the portrait, or
// nothing when the picture makes none. A media file that changed, or a portrait of another size,
// does not match its stamp and is made again.
constexpr const char* kPortraitsFolder = "portraits";

// The most a kept portrait may hold: far more than one of kPortraitEdge pixels needs.
constexpr uintmax_t kMaxKeptPortraitBytes = 4 * 1024 * 1024;

std::string portrait_stamp(const base::LocalFile& file) {
  const auto& made_from = file.identity();
  return "wendrake portrait 1 " + std::to_string(kPortraitEdge) + " " + std::to_string(made_from.inode) + " " +
         std::to_string(made_from.size) + " " + std::to_string(made_from.modified_ns) + "\n";
}

// Whether an attachment's id can name its kept portrait: rows of other programs' databases can hold
// any text, and a name must stay inside the folder.
bool keepable_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 &&
         std::ranges::all_of(id, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// The portrait kept for the media file of this stamp (empty: the picture makes none); nothing when
// none is kept for it.
std::optional<std::string> kept_portrait(const fs::path& tree_dir, const std::string& id, const std::string& stamp) {
  auto file = base::open_local_file((tree_dir / kPortraitsFolder / id).native());
  if (!file) return std::nullopt;
  auto text = read_all(*file, kMaxKeptPortraitBytes);
  if (!text || !text->starts_with(stamp)) return std::nullopt;
  return text->substr(stamp.size());
}

// Portraits being made now, by their file: a second request for one (the canvas asks again after
// every change of the tree) waits for the first instead of decoding the picture a second time.
class MakingPortrait {
 public:
  explicit MakingPortrait(std::string key) : key_(std::move(key)) {
    std::unique_lock lock(mutex());
    made().wait(lock, [&] { return !making().contains(key_); });
    making().insert(key_);
  }
  ~MakingPortrait() {
    {
      std::lock_guard lock(mutex());
      making().erase(key_);
    }
    made().notify_all();
  }
  MakingPortrait(const MakingPortrait&) = delete;
  MakingPortrait& operator=(const MakingPortrait&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& made() {
    static std::condition_variable c;
    return c;
  }
  static std::unordered_set<std::string>& making() {
    static std::unordered_set<std::string> keys;
    return keys;
  }
  std::string key_;
};

// Keeps what was made; a portrait that cannot be kept (a full disk, a tree deleted meanwhile) is
// simply made again next time.
void keep_portrait(const fs::path& tree_dir, const std::string& id, const std::string& stamp, std::string_view url) {
  fs::path folder = tree_dir / kPortraitsFolder;
  // Never its parents: a tree deleted while its portraits were made must not come back as a folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  fs::path part = folder / (id + "." + base::id() + ".part");
  auto file = base::NewFile::create(part);
  if (!file || !file->write(stamp.data(), stamp.size()) || !file->write(url.data(), url.size()) || !file->finish())
    return;
  std::error_code ec;
  fs::rename(part, folder / id, ec);
  if (ec) fs::remove(part, ec);
}

}  // namespace

std::string content_type_for_name(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string ext = base::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "pdf") return "application/pdf";
  return "application/octet-stream";
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<Attachment> add_attachment(const Store& store, std::string_view tree_id, std::string_view person_id,
                                  std::string_view file_path) {
  fs::path source(file_path);
  // A trailing "." names the folder itself; its name is the one before it.
  fs::path named = source;
  while (named.filename() == "." && named.has_parent_path() && named.parent_path() != named)
    named = named.parent_path();
  std::string name = named.filename().string();
  if (name.empty() || name == "." || name == ".." || !valid_utf8(name) || name.find('\0') != std::string::npos) {
    return fail("Invalid file name");
  }
  // The system reads a path only up to a NUL, so such a path would name another file than the one shown.
  if (file_path.find('\0') != std::string_view::npos) return fail(base::kSelectLocalFile);
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return fail(base::kSelectLocalFile);
  auto file = base::open_local_file(file_path);
  if (!file) return fail(file.error());
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  Person person;
  {
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    auto read = get_person_from(*conn, person_id);
    if (!read) return fail(read.error());
    person = std::move(*read);
  }
  Attachment attachment;
  attachment.id = base::id();
  attachment.person_id = std::string(person_id);
  attachment.name = name;
  attachment.relative_path = "media/" + attachment.id;
  attachment.content_type = content_type_for_name(name);
  fs::path target = *dir / attachment.relative_path;
  if (auto copied = base::copy_to_new_file(*file, target); !copied) return fail(copied.error());

  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  attachment.created_at = base::now(store.clock);
  auto inserted = execute(*conn,
                          "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) "
                          "VALUES(?1,?2,?3,?4,?5,?6)",
                          attachment.id, attachment.person_id, attachment.name, attachment.relative_path,
                          attachment.content_type, attachment.created_at);
  if (!inserted) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return fail(inserted.error());
  }
  auto recorded = change(*conn, "Attached media: " + name, "manual", {ChangeSubject::person(person.id, person.name)});
  if (!recorded) return fail(recorded.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return attachment;
}

Result<std::vector<Attachment>> list_attachments(const Store& store, std::string_view tree_id,
                                                 std::string_view person_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto stmt = conn->prepare(
      "SELECT id,person_id,name,relative_path,content_type,created_at FROM attachments WHERE person_id=?1 "
      "ORDER BY created_at,id");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, person_id);
  std::vector<Attachment> out;
  auto read = for_each_row(*stmt, [&](const Statement& row) {
    out.push_back(Attachment{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)});
  });
  if (!read) return fail(read.error());
  return out;
}

Result<std::vector<Portrait>> list_portraits(const Store& store, std::string_view tree_id,
                                             const std::vector<std::string>& person_ids) {
  auto dir = store.tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  std::vector<Attachment> rows;
  {
    // Closed before any picture is decoded.
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    if (person_ids.empty()) return std::vector<Portrait>{};
    std::string placeholders;
    for (size_t i = 0; i < person_ids.size(); ++i) placeholders += i == 0 ? "?" : ",?";
    std::string sql =
        "SELECT id,person_id,name,relative_path,content_type,created_at FROM (\n"
        "            SELECT id,person_id,name,relative_path,content_type,created_at,\n"
        "                   ROW_NUMBER() OVER (PARTITION BY person_id ORDER BY created_at,id) AS position\n"
        "            FROM attachments WHERE person_id IN (" +
        placeholders +
        ")\n"
        "              AND (content_type LIKE 'image/%' OR (content_type='' AND (lower(name) LIKE '%.jpg' OR "
        "lower(name) LIKE '%.jpeg' OR lower(name) LIKE '%.png' OR lower(name) LIKE '%.gif' OR lower(name) LIKE "
        "'%.webp' OR lower(name) LIKE '%.svg')))\n"
        "         ) WHERE position=1";
    auto stmt = conn->prepare(sql);
    if (!stmt) return fail(stmt.error());
    for (size_t i = 0; i < person_ids.size(); ++i) stmt->bind(static_cast<int>(i + 1), person_ids[i]);
    auto read = for_each_row(*stmt, [&](const Statement& row) {
      rows.push_back(Attachment{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)});
    });
    if (!read) return fail(read.error());
  }
  std::vector<Portrait> out;
  for (const auto& row : rows) {
    if (!row.relative_path.starts_with("media/") || row.relative_path.find("..") != std::string::npos) continue;
    auto file = base::open_local_file((*dir / row.relative_path).native());
    if (!file || file->size() > kMaxPortraitBytes) continue;
    std::string stamp = portrait_stamp(*file);
    bool keepable = keepable_id(row.id);
    auto kept = keepable ? kept_portrait(*dir, row.id, stamp) : std::nullopt;
    std::optional<MakingPortrait> making;
    if (keepable && !kept) {
      making.emplace((*dir / kPortraitsFolder / row.id).string() + "\n" + stamp);
      kept = kept_portrait(*dir, row.id, stamp);  // made meanwhile by the request waited for
    }
    if (kept) {
      if (!kept->empty()) out.push_back(Portrait{row.person_id, row.id, std::move(*kept)});
      continue;
    }
    auto bytes = read_all(*file, kMaxPortraitBytes);
    if (!bytes) continue;
    // The page gets a small picture made here, never the file: see db/pictures.h.
    auto url = portrait_data_url(*bytes);
    if (keepable) keep_portrait(*dir, row.id, stamp, url.value_or(""));
    if (url) out.push_back(Portrait{row.person_id, row.id, std::move(*url)});
  }
  return out;
}

}  // namespace db
