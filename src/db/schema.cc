// The tree database's schema: the batch that creates it, the steps that bring an older
// database up to date on every open, and the check that a database from outside holds nothing else.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/store.h"

namespace db {

const char* const kTreeCreationBatch = R"SQL(
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);
INSERT OR IGNORE INTO meta(key,value) VALUES('revision','0');
INSERT OR IGNORE INTO meta(key,value) VALUES('home_person_id','');
CREATE TABLE IF NOT EXISTS people(id TEXT PRIMARY KEY,name TEXT NOT NULL,notes TEXT NOT NULL DEFAULT '',living_status TEXT NOT NULL DEFAULT 'unknown',sex TEXT NOT NULL DEFAULT '',preferred_birth_fact_id TEXT,version INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS names(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sources(id TEXT PRIMARY KEY,title TEXT NOT NULL,url TEXT NOT NULL DEFAULT '',citation TEXT NOT NULL DEFAULT '',notes TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS facts(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,kind TEXT NOT NULL,date_text TEXT NOT NULL DEFAULT '',place TEXT NOT NULL DEFAULT '',detail TEXT NOT NULL DEFAULT '',provenance TEXT NOT NULL,source_id TEXT REFERENCES sources(id),version INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS relationships(id TEXT PRIMARY KEY,from_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,to_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,kind TEXT NOT NULL,provenance TEXT NOT NULL,source_id TEXT REFERENCES sources(id),version INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS attachments(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,name TEXT NOT NULL,relative_path TEXT NOT NULL,content_type TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS changes(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,summary TEXT NOT NULL,kind TEXT NOT NULL,inverse_json TEXT,forward_json TEXT,undone INTEGER NOT NULL DEFAULT 0,subjects_json TEXT NOT NULL DEFAULT '[]');
CREATE TABLE IF NOT EXISTS dismissed_issues(issue_key TEXT PRIMARY KEY,fingerprint TEXT NOT NULL,dismissed_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS intentional_disconnected_groups(fingerprint TEXT PRIMARY KEY,acknowledged_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reviewed_issues(issue_key TEXT PRIMARY KEY,fingerprint TEXT NOT NULL,reviewed_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS issue_suggestions(issue_key TEXT NOT NULL,fingerprint TEXT NOT NULL,model TEXT NOT NULL,suggestion_json TEXT NOT NULL,created_at TEXT NOT NULL,PRIMARY KEY(issue_key,model));
CREATE TABLE IF NOT EXISTS birthplace_resolutions(person_id TEXT PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,fingerprint TEXT NOT NULL,preferred_fact_id TEXT NOT NULL,alternatives_json TEXT NOT NULL,reviewed_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS research_sessions(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,query_json TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS candidates(id TEXT PRIMARY KEY,session_id TEXT NOT NULL REFERENCES research_sessions(id) ON DELETE CASCADE,source_id TEXT NOT NULL,external_id TEXT NOT NULL,name TEXT NOT NULL,url TEXT NOT NULL,details_json TEXT NOT NULL,accessed_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS place_overrides(raw_place_key TEXT PRIMARY KEY,gazetteer_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS place_resolutions(fact_id TEXT PRIMARY KEY REFERENCES facts(id) ON DELETE CASCADE,status TEXT NOT NULL,gazetteer_id TEXT,label TEXT NOT NULL DEFAULT '',locality TEXT NOT NULL DEFAULT '',county TEXT NOT NULL DEFAULT '',region TEXT NOT NULL DEFAULT '',country TEXT NOT NULL DEFAULT '',country_code TEXT NOT NULL DEFAULT '',latitude REAL,longitude REAL,source TEXT NOT NULL DEFAULT 'manual',confidence TEXT NOT NULL DEFAULT 'medium',rationale TEXT NOT NULL DEFAULT '',context_key TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS idx_people_name ON people(name);
CREATE INDEX IF NOT EXISTS idx_names_person ON names(person_id);
CREATE INDEX IF NOT EXISTS idx_facts_person ON facts(person_id);
CREATE INDEX IF NOT EXISTS idx_facts_person_kind ON facts(person_id,kind);
CREATE INDEX IF NOT EXISTS idx_rel_from ON relationships(from_id);
CREATE INDEX IF NOT EXISTS idx_rel_to ON relationships(to_id);
CREATE INDEX IF NOT EXISTS idx_attachments_person ON attachments(person_id);
)SQL";

namespace {

struct ColumnMigration {
  const char* table;
  const char* column;
  const char* probe;
  const char* add;
};

constexpr ColumnMigration kColumnMigrations[] = {
    {"people", "sex", "SELECT count(*) FROM pragma_table_info('people') WHERE name='sex'",
     "ALTER TABLE people ADD COLUMN sex TEXT NOT NULL DEFAULT ''"},
    {"people", "preferred_birth_fact_id",
     "SELECT count(*) FROM pragma_table_info('people') WHERE name='preferred_birth_fact_id'",
     "ALTER TABLE people ADD COLUMN preferred_birth_fact_id TEXT"},
    {"changes", "subjects_json", "SELECT count(*) FROM pragma_table_info('changes') WHERE name='subjects_json'",
     "ALTER TABLE changes ADD COLUMN subjects_json TEXT NOT NULL DEFAULT '[]'"},
    {"attachments", "content_type", "SELECT count(*) FROM pragma_table_info('attachments') WHERE name='content_type'",
     "ALTER TABLE attachments ADD COLUMN content_type TEXT NOT NULL DEFAULT ''"},
    {"attachments", "created_at", "SELECT count(*) FROM pragma_table_info('attachments') WHERE name='created_at'",
     "ALTER TABLE attachments ADD COLUMN created_at TEXT NOT NULL DEFAULT ''"},
};

constexpr const char* kTableMigrations[] = {
    "CREATE TABLE IF NOT EXISTS issue_suggestions(issue_key TEXT NOT NULL, fingerprint TEXT NOT NULL, model "
    "TEXT NOT NULL, suggestion_json TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY(issue_key,model)); "
    "CREATE TABLE IF NOT EXISTS birthplace_resolutions(person_id TEXT PRIMARY KEY REFERENCES people(id) ON "
    "DELETE CASCADE,fingerprint TEXT NOT NULL,preferred_fact_id TEXT NOT NULL,alternatives_json TEXT NOT "
    "NULL,reviewed_at TEXT NOT NULL); CREATE TABLE IF NOT EXISTS reviewed_issues(issue_key TEXT PRIMARY "
    "KEY,fingerprint TEXT NOT NULL,reviewed_at TEXT NOT NULL); CREATE TABLE IF NOT EXISTS "
    "intentional_disconnected_groups(fingerprint TEXT PRIMARY KEY,acknowledged_at TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS place_overrides(raw_place_key TEXT PRIMARY KEY,gazetteer_id TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS place_resolutions(fact_id TEXT PRIMARY KEY REFERENCES facts(id) ON DELETE "
    "CASCADE,status TEXT NOT NULL,gazetteer_id TEXT,label TEXT NOT NULL DEFAULT '',locality TEXT NOT NULL "
    "DEFAULT '',county TEXT NOT NULL DEFAULT '',region TEXT NOT NULL DEFAULT '',country TEXT NOT NULL "
    "DEFAULT '',country_code TEXT NOT NULL DEFAULT '',latitude REAL,longitude REAL,source TEXT NOT NULL "
    "DEFAULT 'manual',confidence TEXT NOT NULL DEFAULT 'medium',rationale TEXT NOT NULL DEFAULT "
    "'',context_key TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_names_person ON names(person_id); CREATE INDEX IF NOT EXISTS "
    "idx_attachments_person ON attachments(person_id); CREATE INDEX IF NOT EXISTS idx_facts_person_kind ON "
    "facts(person_id,kind);",
};

// SQL text as the words and signs SQLite reads: blanks and comments dropped, bare words in lower
// case (SQLite ignores their case), string literals and quoted names exactly as written.
std::vector<std::string> sql_tokens(std::string_view sql) {
  auto is_word = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
  };
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          if (close != ']' && j + 1 < n && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      size_t end = std::min(j + 1, n);
      out.emplace_back(sql.substr(i, end - i));
      i = end;
    } else if (is_word(c)) {
      size_t j = i;
      std::string word;
      while (j < n && is_word(sql[j])) {
        char w = sql[j++];
        word.push_back(w >= 'A' && w <= 'Z' ? static_cast<char>(w - 'A' + 'a') : w);
      }
      out.push_back(std::move(word));
      i = j;
    } else {
      out.emplace_back(1, c);
      ++i;
    }
  }
  return out;
}

using Tokens = std::vector<std::string>;

// A CREATE TABLE statement taken apart: its column definitions by name and its table constraints
// in order. Nothing when the text is not one plain CREATE TABLE of that shape.
struct TableShape {
  std::map<std::string, Tokens> columns;
  std::vector<Tokens> constraints;
};

std::optional<TableShape> table_shape(std::string_view sql) {
  Tokens tokens = sql_tokens(sql);
  if (tokens.size() < 6 || tokens[0] != "create" || tokens[1] != "table" || tokens[3] != "(" || tokens.back() != ")") {
    return std::nullopt;
  }
  TableShape shape;
  std::vector<Tokens> parts(1);
  int depth = 0;
  for (size_t i = 4; i + 1 < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token == "(") ++depth;
    if (token == ")" && --depth < 0) return std::nullopt;  // the body closed before the end
    if (token == "," && depth == 0) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(token);
  }
  if (depth != 0) return std::nullopt;
  static const std::set<std::string> kConstraintWords = {"constraint", "primary", "unique", "check", "foreign"};
  for (auto& part : parts) {
    if (part.empty()) return std::nullopt;
    if (kConstraintWords.contains(part[0])) {
      shape.constraints.push_back(std::move(part));
    } else if (!shape.columns.emplace(part[0], part).second) {
      return std::nullopt;
    }
  }
  return shape;
}

// A column as the program defines it, or as an early version did: the same definition without its
// link to another table.
bool same_column(const Tokens& found, const Tokens& ours) {
  if (found == ours) return true;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == "references") return found == Tokens(ours.begin(), ours.begin() + static_cast<long>(i));
  }
  return false;
}

struct SchemaRow {
  std::string type;
  std::string name;
  std::string table;
  std::optional<std::string> sql;
};

// Every entry of the schema table by name; nothing when a name appears twice, which no database
// that SQLite itself wrote holds.
Result<std::optional<std::map<std::string, SchemaRow>>> schema_rows(const Connection& conn) {
  auto stmt = conn.prepare("SELECT type,name,tbl_name,sql FROM sqlite_schema");
  if (!stmt) return fail(stmt.error());
  std::map<std::string, SchemaRow> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    SchemaRow item{stmt->text(0), stmt->text(1), stmt->text(2), stmt->optional_text(3)};
    std::string name = item.name;
    if (!rows.emplace(std::move(name), std::move(item)).second) return std::nullopt;
  }
  return rows;
}

// The names that the table and index migrations create ("CREATE TABLE IF NOT EXISTS {name}").
std::set<std::string> migration_made_names() {
  std::set<std::string> names;
  for (const char* batch : kTableMigrations) {
    Tokens tokens = sql_tokens(batch);
    for (size_t i = 0; i + 5 < tokens.size(); ++i) {
      if (tokens[i] == "create" && tokens[i + 2] == "if" && tokens[i + 3] == "not" && tokens[i + 4] == "exists") {
        names.insert(tokens[i + 5]);
      }
    }
  }
  return names;
}

bool is_migration_column(std::string_view table, std::string_view column) {
  for (const auto& m : kColumnMigrations) {
    if (m.table == table && m.column == column) return true;
  }
  return false;
}

// True when an upgrade step still has work to do on this database.
Result<bool> needs_upgrade(const Connection& conn) {
  for (const auto& m : kColumnMigrations) {
    auto count = query_int(conn, m.probe);
    if (!count) return fail(count.error());
    if (*count == 0) return true;
  }
  // The names are this file's own constants, so they can stand in the query text.
  static const std::set<std::string> kMade = migration_made_names();
  static const std::string kCount = [] {
    std::string sql = "SELECT count(*) FROM sqlite_schema WHERE name IN (";
    for (const auto& name : kMade) sql += (sql.back() == '(' ? "'" : ",'") + name + "'";
    return sql + ")";
  }();
  auto present = query_int(conn, kCount);
  if (!present) return fail(present.error());
  return *present != static_cast<int64_t>(kMade.size());
}

}  // namespace

Result<bool> tree_schema_is_ours(const Connection& conn) {
  auto reference_conn = open_connection(":memory:");
  if (!reference_conn) return fail(reference_conn.error());
  if (auto st = reference_conn->exec(kTreeCreationBatch); !st) return fail(st.error());
  auto reference = schema_rows(*reference_conn);
  if (!reference) return fail(reference.error());
  auto listed = schema_rows(conn);
  if (!listed) return fail(listed.error());
  if (!*listed || !*reference) return false;
  const auto& ours = **reference;
  const auto& found = **listed;
  static const std::set<std::string> kOptional = migration_made_names();

  for (const auto& [name, row] : found) {
    auto match = ours.find(name);
    if (match == ours.end()) return false;  // a trigger, a view, or a table or index of someone else
    const SchemaRow& mine = match->second;
    if (row.type != mine.type || row.table != mine.table || row.sql.has_value() != mine.sql.has_value()) return false;
    if (!row.sql) continue;  // an index SQLite made for a key of a table compared below
    if (row.type == "index") {
      if (sql_tokens(*row.sql) != sql_tokens(*mine.sql)) return false;
      continue;
    }
    auto shape = table_shape(*row.sql);
    auto expected = table_shape(*mine.sql);
    if (!shape || !expected || sql_tokens(*row.sql)[2] != sql_tokens(*mine.sql)[2]) return false;
    if (shape->constraints != expected->constraints) return false;
    for (const auto& [column, definition] : shape->columns) {
      auto wanted = expected->columns.find(column);
      if (wanted == expected->columns.end() || !same_column(definition, wanted->second)) return false;
    }
    for (const auto& [column, definition] : expected->columns) {
      if (!shape->columns.contains(column) && !is_migration_column(name, column)) return false;
    }
  }
  // Missing tables are allowed only where an upgrade adds them; a missing index costs speed only.
  for (const auto& [name, row] : ours) {
    if (row.type == "table" && !found.contains(name) && !kOptional.contains(name)) return false;
  }
  return true;
}

}  // namespace db

Result<db::Connection> Store::tree(std::string_view tree_id) const { return tree(tree_id, db::kBusyWaitMs); }

Result<db::Connection> Store::tree(std::string_view tree_id, int busy_wait_ms) const {
  auto dir = tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  // A database that is not there is never made here: an empty one in its place would hide the loss
  // and answer every later call with SQLite's words for a missing table.
  const std::filesystem::path file = *dir / db::kTreeDatabaseFile;
  auto conn = db::open_connection(file, busy_wait_ms, db::IfMissing::refuse);
  if (!conn) {
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) {
      return fail(db::kMissingTree);
    }
    return fail(conn.error());
  }
  conn->set_clock(clock);
  auto upgrade = db::needs_upgrade(*conn);
  if (!upgrade) return fail(upgrade.error());
  if (*upgrade) {
    // Every tree has had its people table from its first moment: a database without one is not a
    // tree, whatever made it.
    auto people = db::query_int(*conn, "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='people'");
    if (!people) return fail(people.error());
    if (*people == 0) return fail(db::kDamagedTree);
    if (conn->read_only()) return fail(kDiskFull);
    // Several calls may open an old tree at once: the write lock lets one of them upgrade it while
    // the others wait, and the steps look again inside it so that nobody adds a column twice.
    auto transaction = db::Transaction::begin(*conn);
    if (!transaction) return fail(transaction.error());
    for (const auto& m : db::kColumnMigrations) {
      auto count = db::query_int(*conn, m.probe);
      if (!count) return fail(count.error());
      if (*count == 0) {
        if (auto st = conn->exec(m.add); !st) return fail(st.error());
      }
    }
    for (const char* batch : db::kTableMigrations) {
      if (auto st = conn->exec(batch); !st) return fail(st.error());
    }
    if (auto st = transaction->commit(); !st) return fail(st.error());
  }
  // The back-fill only completes what older versions left unsaid: a disk with no room for it leaves
  // the tree to be read as it is.
  if (!conn->read_only()) {
    if (auto st = db::enrich_change_subjects(*conn); !st && st.error() != kDiskFull) return fail(st.error());
  }
  sqlite3_busy_timeout(conn->get(), db::kBusyWaitMs);
  return conn;
}
