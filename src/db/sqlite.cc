#include "db/sqlite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace db {

Status Connection::exec(std::string_view sql) const {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(handle_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    sqlite3_free(message);
    return fail(failure_text(handle_.get()));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text());
  }
  return Statement(stmt, handle_.get());
}

std::string Connection::error_text() const { return failure_text(handle_.get()); }

bool Connection::read_only() const { return sqlite3_db_readonly(handle_.get(), "main") == 1; }

int64_t Connection::changes() const { return sqlite3_changes64(handle_.get()); }

namespace {
void note_bind(int rc, sqlite3* db, int& error, std::string& text) {
  if (rc != SQLITE_OK && error == SQLITE_OK) {
    error = rc;
    text = failure_text(db);
  }
}
}  // namespace

Statement& Statement::bind(int index, std::string_view value) {
  note_bind(sqlite3_bind_text(handle_.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT),
            db_, bind_error_, bind_error_text_);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(handle_.get(), index, value), db_, bind_error_, bind_error_text_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  note_bind(sqlite3_bind_double(handle_.get(), index, value), db_, bind_error_, bind_error_text_);
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  note_bind(sqlite3_bind_null(handle_.get(), index), db_, bind_error_, bind_error_text_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Result<bool> Statement::step() {
  if (bind_error_ != SQLITE_OK) return fail(bind_error_text_);
  int rc = sqlite3_step(handle_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(failure_text(db_));
}

Status Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(handle_.get());
  sqlite3_clear_bindings(handle_.get());
  bind_error_ = SQLITE_OK;
  bind_error_text_.clear();
}

std::string Statement::text(int column) const {
  auto* p = sqlite3_column_text(handle_.get(), column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(handle_.get(), column)));
}

std::string_view Statement::text_view(int column) const {
  auto* p = sqlite3_column_text(handle_.get(), column);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(handle_.get(), column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(handle_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(handle_.get(), column); }

std::optional<double> Statement::optional_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return real(column);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(handle_.get(), column) == SQLITE_NULL; }

Result<Transaction> Transaction::begin(const Connection& conn) {
  if (auto st = conn.exec("BEGIN IMMEDIATE"); !st) return fail(st.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ && !sqlite3_get_autocommit(conn_->get())) {
    sqlite3_exec(conn_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Status Transaction::commit() {
  if (!conn_) return {};
  auto st = conn_->exec("COMMIT");
  if (st) conn_ = nullptr;
  return st;
}

namespace {

// Below this much free space an I/O error of SQLite is put down to a full disk: SQLite says only
// "disk I/O error" when the system refuses to grow the write-ahead log's shared index.
constexpr std::uintmax_t kFullDiskBytes = 1 << 20;

bool disk_nearly_full(const char* file) {
  if (!file || !*file) return false;
  std::error_code ec;
  auto space = std::filesystem::space(std::filesystem::path(file).parent_path(), ec);
  return !ec && space.available < kFullDiskBytes;
}

// The parameter that marks a connection open_connection made for reading on a full disk.
constexpr const char* kReadOnlyIndex = "readonly_shm";

bool opened_on_a_full_disk(sqlite3* db) {
  return sqlite3_uri_boolean(sqlite3_db_filename(db, "main"), kReadOnlyIndex, 0) != 0;
}

}  // namespace

std::string failure_text(sqlite3* db) {
  if (!db) return sqlite3_errstr(SQLITE_NOMEM);
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  const char* file = sqlite3_db_filename(db, "main");
  switch (primary) {
    case SQLITE_FULL: return kDiskFull;
    case SQLITE_READONLY:
      // Also a connection that may write but shares the shared index of one opened for reading.
      if (opened_on_a_full_disk(db) || disk_nearly_full(file)) return kDiskFull;
      break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      if (means_disk_full(sqlite3_system_errno(db))) return kDiskFull;
      if (primary == SQLITE_IOERR && disk_nearly_full(file)) return kDiskFull;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      if (file && std::filesystem::path(file).filename() == kTreeDatabaseFile) return kDamagedTree;
      break;
    default: break;
  }
  return sqlite3_errmsg(db);
}

bool is_busy_text(std::string_view text) {
  return text == sqlite3_errstr(SQLITE_BUSY) || text.starts_with(sqlite3_errstr(SQLITE_LOCKED)) ||
         text.starts_with("database schema is locked");
}

bool is_damage_text(std::string_view text) {
  return text == sqlite3_errstr(SQLITE_CORRUPT) || text == sqlite3_errstr(SQLITE_NOTADB) ||
         text.starts_with("malformed database schema") || text == kDamagedTree;
}

void configure_sqlite() {
  static std::once_flag once;
  // Refused, harmlessly, when SQLite was already started in this process by someone else.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

namespace {

Result<Connection> open_with(const std::string& name, int flags, int busy_wait_ms) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(raw ? failure_text(raw) : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(raw, busy_wait_ms);
  // Tree databases can come from outside (a restored backup): schema code in them (triggers, views)
  // may not call functions with side effects, and nothing may corrupt the file through the schema.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return conn;
}

// A path as the file part of an SQLite URI: every byte but letters, digits and "/-._~" escaped.
std::string uri_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A connection that may write needs the write-ahead log's shared index file grown to its size,
// and the first one to open a database shrinks and grows it again: on a disk with no room left that
// fails, and with it every read. A connection that only reads keeps the index in its own memory,
// reading the log itself, when it is given the index file read-only; an empty one will do, and
// making an empty file takes no room.
Result<Connection> open_for_reading(const std::filesystem::path& file, int busy_wait_ms) {
  std::string index = file.string() + "-shm";
  int fd = ::open(index.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  auto conn =
      open_with("file:" + uri_path(file.string()) + "?" + kReadOnlyIndex + "=1", SQLITE_OPEN_READONLY, busy_wait_ms);
  if (!conn) return fail(kDiskFull);
  if (auto st = conn->exec("PRAGMA foreign_keys=ON; SELECT count(*) FROM sqlite_schema;"); !st) {
    // A damaged tree is better told as such; anything else here is the full disk again.
    return fail(st.error() == kDamagedTree ? st.error() : std::string(kDiskFull));
  }
  return conn;
}

// Connections of one process share a database's shared index (its "-shm" file). On a disk with no
// room, a connection that may write fails to grow that index (after a crash it must be made again),
// and a connection opened for reading at that moment shares the half-made index and fails with it:
// a read answered "the disk is full". So on a full disk a file's connections are opened in turn.
std::mutex& full_disk_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

Result<Connection> open_connection(const std::filesystem::path& file, int busy_wait_ms, IfMissing missing) {
  configure_sqlite();
  std::unique_lock<std::mutex> turn(full_disk_turn(), std::defer_lock);
  if (file.is_absolute() && disk_nearly_full(file.c_str())) turn.lock();
  int flags = SQLITE_OPEN_READWRITE;
  if (missing == IfMissing::create) {
    flags |= SQLITE_OPEN_CREATE;
    // SQLite would make a missing file readable by everyone; an empty file is an empty database.
    if (file.is_absolute()) {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
  }
  auto conn = open_with(file.string(), flags, busy_wait_ms);
  if (!conn) return fail(conn.error());
  if (auto st = conn->exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !st) {
    if (st.error() != kDiskFull || !file.is_absolute()) return fail(st.error());
    // Closed first: connections of one process share the index, and this one's would be used.
    *conn = Connection();
    return open_for_reading(file, busy_wait_ms);
  }
  return conn;
}

}  // namespace db
