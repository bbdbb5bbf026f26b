// The tree database's schema: the batch that creates it, and the steps that bring an older
// database up to date on every open.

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
  const char* probe;
  const char* add;
};

constexpr ColumnMigration kColumnMigrations[] = {
    {"SELECT count(*) FROM pragma_table_info('people') WHERE name='sex'",
     "ALTER TABLE people ADD COLUMN sex TEXT NOT NULL DEFAULT ''"},
    {"SELECT count(*) FROM pragma_table_info('people') WHERE name='preferred_birth_fact_id'",
     "ALTER TABLE people ADD COLUMN preferred_birth_fact_id TEXT"},
    {"SELECT count(*) FROM pragma_table_info('changes') WHERE name='subjects_json'",
     "ALTER TABLE changes ADD COLUMN subjects_json TEXT NOT NULL DEFAULT '[]'"},
    {"SELECT count(*) FROM pragma_table_info('attachments') WHERE name='content_type'",
     "ALTER TABLE attachments ADD COLUMN content_type TEXT NOT NULL DEFAULT ''"},
    {"SELECT count(*) FROM pragma_table_info('attachments') WHERE name='created_at'",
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

}  // namespace
}  // namespace db

Result<db::Connection> Store::tree(std::string_view tree_id) const {
  auto dir = tree_dir(tree_id);
  if (!dir) return fail(dir.error());
  auto conn = db::open_connection(*dir / "tree.sqlite");
  if (!conn) return fail(conn.error());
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
  if (auto st = db::enrich_change_subjects(*conn); !st) return fail(st.error());
  return conn;
}
