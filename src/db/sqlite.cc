#include "db/sqlite.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace db {

Status Connection::exec(std::string_view sql) const {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(handle_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string out = message ? message : sqlite3_errmsg(handle_.get());
    sqlite3_free(message);
    return fail(out);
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

std::string Connection::error_text() const { return sqlite3_errmsg(handle_.get()); }

int64_t Connection::changes() const { return sqlite3_changes64(handle_.get()); }

namespace {
void note_bind(int rc, sqlite3* db, int& error, std::string& text) {
  if (rc != SQLITE_OK && error == SQLITE_OK) {
    error = rc;
    text = sqlite3_errmsg(db);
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
  return fail(sqlite3_errmsg(db_));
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

bool is_busy_text(std::string_view text) {
  return text == sqlite3_errstr(SQLITE_BUSY) || text.starts_with(sqlite3_errstr(SQLITE_LOCKED)) ||
         text.starts_with("database schema is locked");
}

void configure_sqlite() {
  static std::once_flag once;
  // Refused, harmlessly, when SQLite was already started in this process by someone else.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

Result<Connection> open_connection(const std::filesystem::path& file, int busy_wait_ms) {
  configure_sqlite();
  // SQLite would make a missing file readable by everyone; an empty file is an empty database.
  if (file.is_absolute()) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return fail(text);
  }
  sqlite3_busy_timeout(raw, busy_wait_ms);
  // Tree databases can come from outside (a restored backup): schema code in them (triggers, views)
  // may not call functions with side effects, and nothing may corrupt the file through the schema.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (auto st = conn.exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !st) {
    return fail(st.error());
  }
  return conn;
}

}  // namespace db
