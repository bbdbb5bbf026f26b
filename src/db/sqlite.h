#pragma once
// A thin owner of SQLite connections and statements that answers with Result instead of codes.
// Every error text is SQLite's own message for the failing call, except where the user must read
// something else (see failure_text).

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace db {

class Statement;

// One open SQLite connection; closed when the object goes away.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}

  sqlite3* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

  // Runs a batch of statements (no results are read).
  Status exec(std::string_view sql) const;

  // Compiles one statement.
  Result<Statement> prepare(std::string_view sql) const;

  // The text of the last failing call on this connection (see failure_text).
  std::string error_text() const;

  // Whether the connection can only read: one opened on a full disk (see open_connection).
  bool read_only() const;

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  int64_t changes() const;

  // The clock that rows written through this connection are stamped with: the store's, for a
  // connection the store opened.
  const base::Clock& clock() const { return clock_; }
  void set_clock(base::Clock clock) { clock_ = std::move(clock); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> handle_;
  base::Clock clock_;
};

// A compiled statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* handle, sqlite3* db) : handle_(handle), db_(db) {}

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<double>& value);

  // Binds each argument in turn from parameter 1.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Advances one row: true when a row is ready, false when the statement is done.
  Result<bool> step();

  // Steps to the end, ignoring any rows.
  Status run();

  // Makes the statement ready to run again; bindings are cleared too.
  void reset();

  std::string text(int column) const;
  // The column's text without a copy; valid until the next step, reset or column read of this column.
  std::string_view text_view(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  std::optional<double> optional_real(int column) const;
  bool is_null(int column) const;

  sqlite3_stmt* get() const { return handle_.get(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> handle_;
  sqlite3* db_ = nullptr;
  int bind_error_ = SQLITE_OK;
  std::string bind_error_text_;
};

// Runs one statement with the given parameters, reading no rows.
template <class... Args>
Status execute(const Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(args...);
  return stmt->run();
}

// Runs a query and answers the first column of its first row as an integer;
// "Query returned no rows" when there is none.
template <class... Args>
Result<int64_t> query_int(const Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(args...);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->int64(0);
}

// As query_int, for a text column; a NULL reads as the empty text.
template <class... Args>
Result<std::string> query_text(const Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(args...);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->text(0);
}

// Runs a statement row by row until its end or until `each` fails, which stops it.
template <class F>
Status for_each_row_while(Statement& stmt, F&& each) {
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    if (Status st = each(stmt); !st) return st;
  }
}

// Runs a statement to its end, handing each row to `each`.
template <class F>
Status for_each_row(Statement& stmt, F&& each) {
  return for_each_row_while(stmt, [&](Statement& row) -> Status {
    each(row);
    return {};
  });
}

// How many rows a table holds, to size what is read from it: SQLite counts them from the smallest
// index, a small part of the cost of reading them, and a list given room for all of a large tree's
// rows at once is not copied over and over as it grows. `table` is a name written in the code.
inline Result<size_t> row_count(const Connection& conn, std::string_view table) {
  auto count = query_int(conn, "SELECT count(*) FROM " + std::string(table));
  if (!count) return fail(count.error());
  return static_cast<size_t>(std::max<int64_t>(*count, 0));
}

// A write transaction, rolled back when dropped before commit(). It takes the write lock when it
// begins ("BEGIN IMMEDIATE"): a deferred transaction that reads first and then writes cannot wait for
// another writer under the write-ahead log (SQLite refuses at once rather than invoking the busy
// time-out), so concurrent edits of one tree would fail instead of taking turns.
class Transaction {
 public:
  static Result<Transaction> begin(const Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(const Connection* conn) : conn_(conn) {}
  const Connection* conn_;
};

// The file name of every tree's database inside its folder.
inline constexpr const char* kTreeDatabaseFile = "tree.sqlite";

// What a tree's database answers in place of SQLite's words when SQLite finds it damaged.
inline constexpr const char* kDamagedTree =
    "This tree's database is damaged and cannot be read. Restore the tree from a backup, or delete it.";

// The text of the last failing call on a connection: kDiskFull when its disk has no room left
// (SQLite's "database or disk is full", an I/O error of a write the system refused for want of
// room, or a write on a connection that could only be opened for reading because of it),
// kDamagedTree for damage found in a tree's database, and SQLite's own message otherwise.
std::string failure_text(sqlite3* db);

// True for SQLite's texts of a lock that another connection holds: a passing state, not damage.
bool is_busy_text(std::string_view text);

// True for SQLite's texts of a database file it cannot read as one: cut short, overwritten, or
// damaged inside ("database disk image is malformed", "file is not a database", "malformed
// database schema ...").
bool is_damage_text(std::string_view text);

// How long a statement waits for another connection's lock before it fails with the busy text.
inline constexpr int kBusyWaitMs = 8000;

// What opening a database file that is not there does.
enum class IfMissing {
  create,  // makes it, an empty database private to the user
  refuse,  // fails with SQLite's "unable to open database file", leaving nothing behind
};

// Opens a database file read-write with the program's connection settings: busy time-out of 8
// seconds unless told, foreign keys, write-ahead log, synchronous NORMAL. SQLite gives the log
// files the database file's permissions.
//
// On a disk with no room left, where the write-ahead log's shared index cannot be made, the file is
// opened for reading only: every read works as before, and every write answers kDiskFull.
Result<Connection> open_connection(const std::filesystem::path& file, int busy_wait_ms = kBusyWaitMs,
                                   IfMissing missing = IfMissing::create);

// Settings of SQLite for the whole program, made once before its first connection is opened (every
// opening of a connection calls this). SQLite then keeps no count of its memory: the count sits
// behind one lock that every allocation of every connection takes, which held back readers on
// several threads at once, and nothing here reads it.
void configure_sqlite();

}  // namespace db
