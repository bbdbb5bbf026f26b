#pragma once
// Whole rows kept in undo data: read as objects keyed by column name, each value with its stored
// type, and put back later. Only values travel through the undo data; column names always come
// from the table's own schema.

#include <nlohmann/json.hpp>

#include <string_view>

#include "db/sqlite.h"

namespace issues {

// Every row of a prepared, bound statement as an object keyed by column name.
Result<nlohmann::ordered_json> rows_as_objects(db::Statement& stmt);

// Inserts the objects of `rows` into `table`, each with the columns it has of the table's own.
Status insert_rows(const db::Connection& conn, std::string_view table, const nlohmann::ordered_json& rows);

}  // namespace issues
