/*
 * Moves whole table rows to and from JSON. rows_as_objects turns each row of a statement into an
 * ordered object typed by SQLite's storage class. insert_rows writes such objects back with one
 * INSERT per row, naming only the columns that both the object and the table have.
 */
#include "issues/stored_rows.h"

#include <string>
#include <vector>

namespace issues {

using Json = nlohmann::ordered_json;

Result<Json> rows_as_objects(db::Statement& stmt) {
  Json rows = Json::array();
  auto read = db::for_each_row(stmt, [&](const db::Statement& row) {
    Json obj = Json::object();
    const int n = sqlite3_column_count(row.get());
    for (int c = 0; c < n; ++c) {
      const std::string name = sqlite3_column_name(row.get(), c);
      // Text, and any other storage class such as a blob, is read as text.
      switch (sqlite3_column_type(row.get(), c)) {
        case SQLITE_NULL: obj[name] = nullptr; break;
        case SQLITE_INTEGER: obj[name] = row.int64(c); break;
        case SQLITE_FLOAT: obj[name] = row.real(c); break;
        default: obj[name] = row.text(c); break;
      }
    }
    rows.push_back(std::move(obj));
  });
  if (!read) return fail(read.error());
  return rows;
}

Status insert_rows(const db::Connection& conn, std::string_view table, const Json& rows) {
  // A non-array or an empty array succeeds with nothing written.
  if (!rows.is_array() || rows.empty()) return {};
  std::vector<std::string> columns;
  {
    // The table name is bound as a parameter. A table that does not exist has no columns, so every
    // row is skipped and the call succeeds.
    auto stmt = conn.prepare("SELECT name FROM pragma_table_info(?1)");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, table);
    auto read = db::for_each_row(*stmt, [&](const db::Statement& row) { columns.push_back(row.text(0)); });
    if (!read) return fail(read.error());
  }
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    std::vector<const std::string*> present;
    for (const auto& c : columns) {
      if (row.contains(c)) present.push_back(&c);
    }
    // Non-object rows and rows sharing no column with the table are skipped. Keys the table lacks
    // are ignored.
    if (present.empty()) continue;
    // Example: {"id":"f1","place":null} for table facts gives INSERT INTO "facts"("id","place")
    // VALUES(?1,?2).
    std::string sql = "INSERT INTO \"" + std::string(table) + "\"(";
    std::string values = "VALUES(";
    for (size_t i = 0; i < present.size(); ++i) {
      if (i > 0) {
        sql += ",";
        values += ",";
      }
      sql += "\"" + *present[i] + "\"";
      values += "?" + std::to_string(i + 1);
    }
    sql += ") " + values + ")";
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    for (size_t i = 0; i < present.size(); ++i) {
      const Json& v = row.at(*present[i]);
      const int index = static_cast<int>(i + 1);
      if (v.is_null()) {
        stmt->bind(index, nullptr);
      } else if (v.is_number_integer()) {
        stmt->bind(index, v.get<int64_t>());
      } else if (v.is_number()) {
        stmt->bind(index, v.get<double>());
      } else if (v.is_string()) {
        stmt->bind(index, v.get_ref<const std::string&>());
      } else {
        stmt->bind(index, v.dump());
      }
    }
    // The first failing row stops the loop, and rows already inserted by this call are not removed
    // here.
    if (auto st = stmt->run(); !st) return st;
  }
  return {};
}

}  // namespace issues
