/*
 * Tests for the data store: creating and reopening its data folder, recovering the tree catalogue,
 * validating tree ids, upgrading tree schemas, reporting damaged tree databases, and the id, time
 * and text helpers these rely on. Most tests build a store in a temporary folder through
 * `TestStore` or `TempDir`, shape its files or catalogue rows directly, then call `Store::create`
 * again and check what was kept, removed or listed. The catalogue and each tree database are
 * checked through plain SQL against SQLite's own tables, so the checks do not depend on the
 * store's read functions. Each test makes its own folders, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/leftovers.h"
#include "db/store.h"
#include "db/trees.h"
#include "support/support.h"

namespace fs = std::filesystem;
using testing_support::add_raw_tree;
using testing_support::TempDir;
using testing_support::TestStore;

namespace {

// Writes the text as raw bytes, replacing any existing file, so tests can plant empty markers,
// fake databases or exact byte runs.
void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Lists the names of schema objects of one type ("table" or "index"), leaving out SQLite's
// internal `sqlite_` objects so the counts cover only what the program made.
std::set<std::string> schema_objects(const db::Connection& conn, const char* type) {
  std::set<std::string> names;
  auto stmt = conn.prepare("SELECT name FROM sqlite_master WHERE type=?1 AND name NOT LIKE 'sqlite_%'");
  stmt->bind(1, type);
  while (*stmt->step()) names.insert(stmt->text(0));
  return names;
}

std::set<std::string> columns(const db::Connection& conn, const std::string& table) {
  std::set<std::string> names;
  auto stmt = conn.prepare("SELECT name FROM pragma_table_info(?1)");
  stmt->bind(1, table);
  while (*stmt->step()) names.insert(stmt->text(0));
  return names;
}

// Joins type, name and SQL of every schema object, sorted by name, into one text. Opening a tree
// twice and comparing these texts shows that the second open changed no part of the schema;
// `coalesce` keeps objects without SQL, such as automatic indexes, from turning the whole line
// into NULL.
std::string schema_text(const db::Connection& conn) {
  std::string all;
  auto stmt = conn.prepare("SELECT type||' '||name||' '||coalesce(sql,'') FROM sqlite_master ORDER BY name");
  while (*stmt->step()) all += stmt->text(0) + "\n";
  return all;
}

// A database as an early version wrote it: no sex, preferred birth fact, subjects, attachment
// metadata, place tables, review tables or the newer indexes.
const char* const kEarlySchema = R"SQL(
      CREATE TABLE meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);
      INSERT INTO meta VALUES('revision','1'),('home_person_id','');
      CREATE TABLE people(id TEXT PRIMARY KEY,name TEXT NOT NULL,notes TEXT NOT NULL DEFAULT '',living_status TEXT NOT NULL DEFAULT 'unknown',version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE names(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,value TEXT NOT NULL);
      CREATE TABLE sources(id TEXT PRIMARY KEY,title TEXT NOT NULL,url TEXT NOT NULL DEFAULT '',citation TEXT NOT NULL DEFAULT '',notes TEXT NOT NULL DEFAULT '');
      CREATE TABLE facts(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,kind TEXT NOT NULL,date_text TEXT NOT NULL DEFAULT '',place TEXT NOT NULL DEFAULT '',detail TEXT NOT NULL DEFAULT '',provenance TEXT NOT NULL,source_id TEXT REFERENCES sources(id),version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE relationships(id TEXT PRIMARY KEY,from_id TEXT NOT NULL,to_id TEXT NOT NULL,kind TEXT NOT NULL,provenance TEXT NOT NULL,source_id TEXT,version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE attachments(id TEXT PRIMARY KEY,person_id TEXT NOT NULL,name TEXT NOT NULL,relative_path TEXT NOT NULL);
      CREATE TABLE changes(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,summary TEXT NOT NULL,kind TEXT NOT NULL,inverse_json TEXT,forward_json TEXT,undone INTEGER NOT NULL DEFAULT 0);
      CREATE TABLE dismissed_issues(issue_key TEXT PRIMARY KEY,fingerprint TEXT NOT NULL,dismissed_at TEXT NOT NULL);
      CREATE TABLE research_sessions(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,query_json TEXT NOT NULL);
      CREATE TABLE candidates(id TEXT PRIMARY KEY,session_id TEXT NOT NULL,source_id TEXT NOT NULL,external_id TEXT NOT NULL,name TEXT NOT NULL,url TEXT NOT NULL,details_json TEXT NOT NULL,accessed_at TEXT NOT NULL);
      INSERT INTO people(id,name) VALUES('p1','Ada');
      INSERT INTO attachments VALUES('a1','p1','scan.png','media/a1');
      INSERT INTO changes(id,created_at,summary,kind) VALUES('c1','2020-01-01T00:00:00+00:00','Old','tree');
    )SQL";

}  // namespace

// The data folder sits two levels below the temporary folder, so this also checks that missing
// parent folders are made; the trees folder is not made until a tree needs it.
TEST(StoreCreate, FirstStartMakesDirectoryAndEmptyCatalogue) {
  TempDir dir;
  fs::path data = dir.path() / "nested" / "data";
  auto store = Store::create(data);
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::exists(data / "catalog.sqlite"));
  EXPECT_FALSE(fs::exists(data / "trees"));

  auto conn = store->catalog();
  ASSERT_TRUE(conn);
  // A new catalogue holds exactly two tables and one meta row, whose last opened tree is the empty
  // text.
  EXPECT_EQ(schema_objects(*conn, "table"), (std::set<std::string>{"trees", "catalog_meta"}));
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM trees"), 0);
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM catalog_meta"), 1);
  EXPECT_EQ(*db::query_text(*conn, "SELECT value FROM catalog_meta WHERE key='last_opened_tree_id'"), "");
}

// A regular file stands where a folder of the path must go, so the data folder cannot be made; the
// error must carry the OS error number in parentheses.
TEST(StoreCreate, FailsWithOsTextWhenDirectoryCannotBeMade) {
  TempDir dir;
  fs::path blocker = dir.path() / "file";
  { std::ofstream(blocker) << "x"; }
  auto store = Store::create(blocker / "data");
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().find("(os error 20)"), std::string::npos) << store.error();
}

// The catalogue is written in an older shape whose `trees` table has no `state` column.
TEST(StoreCatalog, OldCatalogueGainsStateAndKeepsSettings) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data);
  {
    auto conn = db::open_connection(data / "catalog.sqlite");
    ASSERT_TRUE(
        conn->exec("CREATE TABLE trees(id TEXT PRIMARY KEY,name TEXT NOT NULL,created_at TEXT NOT NULL);"
                   "CREATE TABLE catalog_meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);"
                   "INSERT INTO trees VALUES('0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d','Old','2020-01-01T00:00:00+00:00');"
                   "INSERT INTO catalog_meta VALUES('last_opened_tree_id','0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d');"));
  }
  auto store = Store::create(data);
  ASSERT_TRUE(store) << store.error();
  // Opened twice: the first open adds the state, with existing rows reading "ready", and the
  // second must find nothing to change while the saved last-opened tree id survives.
  for (int open = 0; open < 2; ++open) {
    auto conn = store->catalog();
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(*db::query_text(*conn, "SELECT state FROM trees"), "ready");
    EXPECT_EQ(*db::query_text(*conn, "SELECT value FROM catalog_meta WHERE key='last_opened_tree_id'"),
              "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d");
  }
}

// Two trees are left "importing", one with its folder and one without; a new start must drop both
// rows, remove the remaining folder and leave the ready tree alone.
TEST(StoreCreate, SweepsTreesLeftImporting) {
  TestStore t;
  std::string ready = add_raw_tree(t.store, "Kept");
  std::string with_folder = add_raw_tree(t.store, "Half", "importing");
  std::string without_folder = add_raw_tree(t.store, "Gone", "importing");
  fs::remove_all(t.store.trees_dir() / without_folder);

  auto again = Store::create(t.store.data_dir);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::exists(t.store.trees_dir() / ready / "tree.sqlite"));
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / with_folder));
  auto conn = t.store.catalog();
  EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM trees"), 1);
  EXPECT_EQ(*db::query_text(*conn, "SELECT id FROM trees"), ready);
}

// What a backup killed half-way and a crash just after a tree folder was made leave behind goes at
// the next start; everything this program cannot prove it made stays.
TEST(StoreCreate, SweepsLeftoversOfAKilledBackupAndACrashedCreation) {
  TestStore t;
  TempDir elsewhere;
  fs::path temp = elsewhere.path() / "tmp";
  fs::path destination = elsewhere.path() / "backups";
  fs::create_directories(temp);
  fs::create_directories(destination);
  std::string ready = add_raw_tree(t.store, "Kept");

  // The backup had made its note, its database copy, its unfinished archive and the zip writer's
  // working file when it was killed.
  auto scratch = db::begin_backup_scratch(t.store, temp, destination);
  // The scratch names the database copy and the partial archive the backup would use and records a
  // note about them, which is what lets the next start remove them.
  ASSERT_TRUE(scratch) << scratch.error();
  write_text(scratch->database_copy, "copy");
  write_text(scratch->database_copy.string() + "-journal", "journal");
  write_text(scratch->partial_archive, "");
  // A file named after the partial archive with an extra suffix, in the manner of a zip writer's
  // working file, is expected to go with it.
  fs::path writer_file = scratch->partial_archive.string() + ".aB3xYz";
  write_text(writer_file, "half an archive");
  // Look-alikes that no note names, and the user's own files.
  std::vector<fs::path> kept = {temp / ("vantrel-backup-" + base::id() + ".sqlite"),
                                destination / ".wendrake-backup-x.partial", destination / "family.zip",
                                destination / "family.zip.Q1w2E3"};
  // None of these is named by a note: a similar-looking temporary database under a fresh id, a
  // lookalike partial in the destination, and the user's archive with its own suffixed file. Each
  // must keep its text.
  for (const auto& file : kept) write_text(file, "not ours to remove");

  // Folders in the trees folder: one of our ids marked unfinished without a row, one still under
  // its making name, an unfinished deletion, and folders under other names.
  std::string orphan = base::id();
  // A folder named with a valid id, holding a database and the unfinished marker but no catalogue
  // row, is expected to be removed.
  fs::create_directories(t.store.trees_dir() / orphan / "media");
  write_text(t.store.trees_dir() / orphan / "tree.sqlite", "");
  write_text(t.store.trees_dir() / orphan / db::kUnfinishedMarker, "");
  // A folder under the name used while a tree is being made, without a catalogue row, goes at the
  // next start.
  fs::path making = t.store.trees_dir() / db::new_folder_name(base::id());
  fs::create_directories(making / "media");
  write_text(making / "tree.sqlite", "");
  // A folder set aside for deletion under a valid id is expected to be removed; the same prefix on
  // a name that is not an id ("photos") is kept.
  fs::path aside = t.store.trees_dir() / (".deleting-" + base::id());
  fs::create_directories(aside / "media");
  // An upper-case id is not taken as one of the program's folders, since ids are lower case (see
  // the tree id test), so it stays even though it holds a database file.
  std::string upper = base::id();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<fs::path> kept_folders = {t.store.trees_dir() / "photos", t.store.trees_dir() / upper,
                                        t.store.trees_dir() / ".deleting-photos"};
  for (const auto& folder : kept_folders) fs::create_directories(folder);
  for (const auto& folder : kept_folders) write_text(folder / "tree.sqlite", "");
  // A link named with a fresh id points at the kept "photos" folder; exactly one link must remain
  // afterwards, and the folder it points at must still be there.
  fs::create_directory_symlink(t.store.trees_dir() / "photos", t.store.trees_dir() / base::id());

  auto again = Store::create(t.store.data_dir);
  ASSERT_TRUE(again) << again.error();
  for (const auto& gone : {scratch->database_copy, fs::path(scratch->database_copy.string() + "-journal"),
                           scratch->partial_archive, writer_file, t.store.trees_dir() / orphan, making, aside}) {
    // `symlink_status` looks at the entry itself, so a link left behind would count as existing
    // even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  }
  // Every backup note has been consumed, so the notes folder is empty.
  EXPECT_TRUE(fs::is_empty(db::backup_notes_dir(t.store)));
  for (const auto& file : kept) EXPECT_EQ(testing_support::read_file(file), "not ours to remove") << file;
  for (const auto& folder : kept_folders) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(fs::exists(t.store.trees_dir() / ready / "tree.sqlite"));
  size_t links = 0;
  for (const auto& item : fs::directory_iterator(t.store.trees_dir())) links += fs::is_symlink(item.symlink_status());
  EXPECT_EQ(links, 1u);
  EXPECT_EQ(*db::query_int(*t.store.catalog(), "SELECT count(*) FROM trees"), 1);
}

namespace {

// Removes the catalogue with its WAL and shared-memory files so no leftover log can be replayed
// into a new catalogue; files that are absent are not an error.
void remove_catalogue(const Store& store) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store.data_dir / (std::string("catalog.sqlite") + suffix));
}

// Turns the tree list into sorted "name|people" texts so comparisons do not depend on the order
// the store returns; a failing list yields an empty vector after recording the failure.
std::vector<std::string> listed(const Store& store) {
  auto trees = db::list_trees(store);
  EXPECT_TRUE(trees) << trees.error();
  std::vector<std::string> out;
  if (!trees) return out;
  for (const auto& tree : *trees) out.push_back(tree.name + "|" + std::to_string(tree.people_count));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A start once deleted every tree folder the catalogue did not list, whatever it held: a lost
// catalogue, one put back from an older copy or one whose log a sync tool dropped cost the user
// every tree. Such trees are listed again, under the name their own history holds.
TEST(StoreCreate, TreesTheCatalogueLostAreListedAgain) {
  TestStore t;
  auto first = db::create_tree_with_state(t.store, "Hale family", "ready");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(t.store.tree(first->id)->exec("INSERT INTO people(id,name) VALUES('a','Ann'),('b','Bob')"));
  write_text(t.store.trees_dir() / first->id / "media" / "photo", "a photo");
  write_text(t.store.trees_dir() / first->id / "original-import.ged", "0 HEAD");
  // This copy of the catalogue knows only the first tree; the second and third trees are made
  // after it.
  fs::copy_file(t.store.data_dir / "catalog.sqlite", t.store.data_dir.parent_path() / "older-catalog.sqlite");
  auto second = db::create_tree_with_state(t.store, "Reed family", "ready");
  ASSERT_TRUE(second) << second.error();
  // The rename is written to the tree's own history, so recovery must list "Reed and Hale", not
  // the name it was made with.
  ASSERT_TRUE(db::rename_tree(t.store, second->id, "Reed and Hale"));
  // A tree of an earlier version, which kept no name of its own, whose history holds none either
  // (its change log was emptied).
  auto nameless = db::create_tree_with_state(t.store, "Nameless", "ready");
  ASSERT_TRUE(nameless) << nameless.error();
  // With its change log and its own name removed, this tree has nothing to name it by and must
  // come back as "Recovered tree" with no people.
  ASSERT_TRUE(t.store.tree(nameless->id)->exec("DELETE FROM changes; DELETE FROM meta WHERE key='name'"));
  // The expected list after recovery: two people in the first tree, none in the other two.
  const std::vector<std::string> all = {"Hale family|2", "Recovered tree|0", "Reed and Hale|0"};

  // The catalogue is gone altogether.
  remove_catalogue(t.store);
  // A start with no catalogue file at all must rebuild the list from the tree folders and leave
  // every file inside them untouched.
  ASSERT_TRUE(Store::create(t.store.data_dir));
  EXPECT_EQ(listed(t.store), all);
  EXPECT_EQ(testing_support::read_file(t.store.trees_dir() / first->id / "media" / "photo"), "a photo");
  EXPECT_TRUE(fs::exists(t.store.trees_dir() / first->id / "original-import.ged"));
  // The time of the tree's first history entry stands for the time it was made.
  EXPECT_EQ(*db::query_text(*t.store.catalog(), "SELECT created_at FROM trees WHERE id=?1", first->id),
            db::list_changes(t.store, first->id)->back().created_at);

  // An older copy of it that knew only the first tree.
  remove_catalogue(t.store);
  // The older catalogue lists only "Hale family"; the other two folders must be added back, giving
  // the same three entries.
  fs::copy_file(t.store.data_dir.parent_path() / "older-catalog.sqlite", t.store.data_dir / "catalog.sqlite");
  ASSERT_TRUE(Store::create(t.store.data_dir));
  EXPECT_EQ(listed(t.store), all);
  // A second start finds nothing more to do.
  ASSERT_TRUE(Store::create(t.store.data_dir));
  // Three rows after a second start shows that recovered trees are not added twice.
  EXPECT_EQ(*db::query_int(*t.store.catalog(), "SELECT count(*) FROM trees"), 3);
}

// An older catalogue can still call "importing" a tree whose import finished later; its folder no
// longer carries the unfinished mark, so it is whole and stays. A ready row whose folder kept its
// mark (a crash just after the row was written) loses the mark; a marked folder without a row goes.
TEST(StoreCreate, TheUnfinishedMarkDecidesWhatGoes) {
  TestStore t;
  // A tree made as "importing" carries the unfinished marker in its folder until its import
  // completes.
  auto finished = db::create_tree_with_state(t.store, "Imported", "importing");
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(fs::exists(t.store.trees_dir() / finished->id / db::kUnfinishedMarker));
  // The catalogue copied here still shows this tree as "importing", although its import completes
  // just after.
  fs::copy_file(t.store.data_dir / "catalog.sqlite", t.store.data_dir.parent_path() / "older-catalog.sqlite");
  ASSERT_TRUE(db::complete_import_tree(t.store, finished->id));
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / finished->id / db::kUnfinishedMarker));
  auto cut_short = db::create_tree_with_state(t.store, "Cut short", "importing");
  ASSERT_TRUE(cut_short) << cut_short.error();
  auto crashed = db::create_tree_with_state(t.store, "Crashed", "ready");
  ASSERT_TRUE(crashed) << crashed.error();
  // The marker is planted by hand in a ready tree's folder, as if a crash had come between writing
  // the row and removing the mark.
  write_text(t.store.trees_dir() / crashed->id / db::kUnfinishedMarker, "");

  remove_catalogue(t.store);
  fs::copy_file(t.store.data_dir.parent_path() / "older-catalog.sqlite", t.store.data_dir / "catalog.sqlite");
  // The older catalogue has no row for "Crashed", so one is added as ready; "Cut short" stays
  // marked with no row at all.
  ASSERT_TRUE(db::execute(*t.store.catalog(),
                          "INSERT INTO trees(id,name,created_at,state) VALUES(?1,'Crashed',?2,'ready')", crashed->id,
                          crashed->created_at));
  ASSERT_TRUE(Store::create(t.store.data_dir));
  // Expected outcome: "Imported" stays because its folder has no marker, despite the old
  // "importing" row; "Crashed" stays and loses its marker; "Cut short" is removed.
  EXPECT_EQ(listed(t.store), (std::vector<std::string>{"Crashed|0", "Imported|0"}));
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / cut_short->id));
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / crashed->id / db::kUnfinishedMarker));
}

// A catalogue cut short or overwritten stopped every start with "database disk image is malformed"
// or "file is not a database", while every tree was whole in its folder. It is set aside, never
// removed, the list is made again from the tree folders, and the user is told once.
TEST(StoreCreate, ACatalogueThatCannotBeReadIsSetAsideAndMadeAgain) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  // Three kinds of damage: the whole file replaced by 8192 'z' bytes, the file cut to 4196 bytes,
  // and everything after the 100-byte SQLite header overwritten.
  const std::vector<Case> cases = {
      {"overwritten", [](const fs::path& file) { write_text(file, std::string(8192, 'z')); }},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, 4096 + 100); }},
      {"garbled after its header",
       [](const fs::path& file) {
         std::string bytes = testing_support::read_file(file);
         // A deterministic byte pattern so every run damages the file the same way while the
         // header stays readable.
         for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
         write_text(file, bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestStore t;
    auto first = db::create_tree_with_state(t.store, "Hale family", "ready");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(t.store.tree(first->id)->exec("INSERT INTO people(id,name) VALUES('a','Ann'),('b','Bob')"));
    auto second = db::create_tree_with_state(t.store, "Reed family", "ready");
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(db::rename_tree(t.store, second->id, "Reed and Hale"));
    const fs::path catalogue = t.store.data_dir / "catalog.sqlite";
    c.damage(catalogue);
    // The damaged bytes are kept so the set-aside copy can be compared with them byte for byte.
    const std::string damaged = testing_support::read_file(catalogue);

    auto store = Store::create(t.store.data_dir);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(listed(*store), (std::vector<std::string>{"Hale family|2", "Reed and Hale|0"}));
    std::vector<std::string> kept;
    // Exactly one file whose name starts with "catalog-damaged-" and ends with ".sqlite" must
    // appear beside the new catalogue.
    for (const auto& item : fs::directory_iterator(store->data_dir)) {
      std::string name = item.path().filename().string();
      if (name.starts_with("catalog-damaged-")) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ends_with(".sqlite")) << kept[0];
    EXPECT_EQ(testing_support::read_file(store->data_dir / kept[0]), damaged);

    // The notice names the set-aside file and is given only once; a second take yields no value.
    auto notice = db::take_start_notice(*store);
    ASSERT_TRUE(notice) << notice.error();
    EXPECT_EQ(*notice, db::catalogue_rebuilt_notice(kept[0]));
    EXPECT_EQ(*db::take_start_notice(*store), std::nullopt) << "told once";
    // The next start finds the list whole and has nothing to tell.
    ASSERT_TRUE(Store::create(t.store.data_dir));
    EXPECT_EQ(*db::take_start_notice(*store), std::nullopt);
    EXPECT_EQ(listed(*store), (std::vector<std::string>{"Hale family|2", "Reed and Hale|0"}));
  }
}

// `tree_dir` first checks the id's form ("Invalid tree ID") and only then looks for the tree
// ("Tree not found"). A 35-character prefix fails the form check. The upper-case and braced
// spellings pass it but match no tree, since folders are named by the lower-case text. A tree
// still importing is accepted.
TEST(StoreTreeDir, RefusalsAndAcceptedIds) {
  TestStore t;
  std::string ready = add_raw_tree(t.store);
  std::string importing = add_raw_tree(t.store, "Importing", "importing");
  std::string upper = ready;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string id;
    std::string expected_error;  // empty: the folder is returned
  };
  const Case cases[] = {
      {"", "Invalid tree ID"},
      {"not-a-uuid", "Invalid tree ID"},
      {"../../etc", "Invalid tree ID"},
      {ready.substr(0, 35), "Invalid tree ID"},
      {"0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d", "Tree not found"},
      {upper, "Tree not found"},
      {"{" + ready + "}", "Tree not found"},
      {ready, ""},
      {importing, ""},
  };
  for (const auto& c : cases) {
    auto dir = t.store.tree_dir(c.id);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(dir) << c.id << ": " << dir.error();
      EXPECT_EQ(*dir, t.store.trees_dir() / c.id);
    } else {
      ASSERT_FALSE(dir) << c.id;
      EXPECT_EQ(dir.error(), c.expected_error) << c.id;
    }
  }
  // `tree` applies the same id check before opening anything.
  auto opened = t.store.tree("nonsense");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Invalid tree ID");
}

// A raw tree is made with the full current schema: 17 tables, 7 indexes and two meta rows, with
// revision "0" and an empty home person.
TEST(StoreTree, NewTreeHasFullSchemaAndOpeningChangesNothing) {
  TestStore t;
  std::string id = add_raw_tree(t.store);
  std::string before;
  {
    auto conn = db::open_connection(t.store.trees_dir() / id / "tree.sqlite");
    before = schema_text(*conn);
    EXPECT_EQ(schema_objects(*conn, "table").size(), 17u);
    EXPECT_EQ(schema_objects(*conn, "index").size(), 7u);
    EXPECT_EQ(*db::query_int(*conn, "SELECT count(*) FROM meta"), 2);
    EXPECT_EQ(*db::query_text(*conn, "SELECT value FROM meta WHERE key='revision'"), "0");
    EXPECT_EQ(*db::query_text(*conn, "SELECT value FROM meta WHERE key='home_person_id'"), "");
  }
  // Two opens through the store must leave the schema text exactly as it was made.
  for (int open = 0; open < 2; ++open) {
    auto conn = t.store.tree(id);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(schema_text(*conn), before);
  }
}

TEST(StoreTree, OldSchemaGainsColumnsTablesAndIndex) {
  TestStore t;
  std::string id = add_raw_tree(t.store);
  fs::path file = t.store.trees_dir() / id / "tree.sqlite";
  // The tree's database is replaced by one in the early shape, holding one person, one attachment
  // and one change.
  fs::remove(file);
  {
    auto conn = db::open_connection(file);
    ASSERT_TRUE(conn->exec(kEarlySchema));
  }
  std::string after_first;
  {
    auto conn = t.store.tree(id);
    ASSERT_TRUE(conn) << conn.error();
    // The first open adds the newer columns to the existing tables.
    EXPECT_TRUE(columns(*conn, "people").contains("sex"));
    EXPECT_TRUE(columns(*conn, "people").contains("preferred_birth_fact_id"));
    EXPECT_TRUE(columns(*conn, "changes").contains("subjects_json"));
    EXPECT_TRUE(columns(*conn, "attachments").contains("content_type"));
    EXPECT_TRUE(columns(*conn, "attachments").contains("created_at"));
    auto tables = schema_objects(*conn, "table");
    for (const char* name : {"issue_suggestions", "birthplace_resolutions", "reviewed_issues",
                             "intentional_disconnected_groups", "place_overrides", "place_resolutions"}) {
      EXPECT_TRUE(tables.contains(name)) << name;
    }
    auto indexes = schema_objects(*conn, "index");
    // After upgrade the tree has exactly these three indexes, a different set from the seven a new
    // tree is made with.
    EXPECT_EQ(indexes, (std::set<std::string>{"idx_names_person", "idx_attachments_person", "idx_facts_person_kind"}));
    EXPECT_EQ(*db::query_text(*conn, "SELECT sex FROM people WHERE id='p1'"), "");
    // Added columns take defaults on existing rows: `sex` is the empty text and the preferred
    // birth fact is NULL.
    EXPECT_EQ(*db::query_int(*conn, "SELECT preferred_birth_fact_id IS NULL FROM people WHERE id='p1'"), 1);
    // "|" shows both attachment columns hold the empty text; a NULL in either would make the whole
    // concatenation NULL.
    EXPECT_EQ(*db::query_text(*conn, "SELECT content_type||'|'||created_at FROM attachments"), "|");
    after_first = schema_text(*conn);
  }
  auto again = t.store.tree(id);
  ASSERT_TRUE(again);
  EXPECT_EQ(schema_text(*again), after_first);
}

// Twelve calls open a tree that no open has upgraded yet, while the tree list is read beside them:
// every open succeeds and the list never shows the tree as empty.
TEST(StoreTree, ParallelOpensOfAnOldTreeAllSucceed) {
  TestStore t;
  std::string id = add_raw_tree(t.store);
  fs::path file = t.store.trees_dir() / id / "tree.sqlite";
  // Four rounds, each starting from a fresh early-schema database with its WAL and shared-memory
  // files removed, so every round races the same upgrade.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    ASSERT_TRUE(db::open_connection(file)->exec(kEarlySchema));

    constexpr int kOpens = 12;
    constexpr int kLists = 3;
    // The latch counts all fifteen threads, so no call starts until every thread is ready, pushing
    // the opens and list reads to overlap.
    std::latch start(kOpens + kLists);
    std::vector<std::string> open_errors(kOpens);
    std::vector<std::string> list_outcomes(kLists);
    std::vector<std::thread> calls;
    for (int i = 0; i < kOpens; ++i) {
      // `i` is captured by value so each thread writes only its own slot, and the vectors are
      // sized before any thread starts, so no locking is needed.
      calls.emplace_back([&, i] {
        start.arrive_and_wait();
        auto conn = t.store.tree(id);
        if (!conn) open_errors[i] = conn.error();
      });
    }
    for (int i = 0; i < kLists; ++i) {
      calls.emplace_back([&, i] {
        start.arrive_and_wait();
        auto trees = db::list_trees(t.store);
        if (!trees) {
          list_outcomes[i] = trees.error();
        } else {
          // "1" is the early schema's single person; a list read taken mid-upgrade must still
          // count that person, and any other size or failure is recorded.
          list_outcomes[i] = trees->size() == 1 ? std::to_string((*trees)[0].people_count) : "wrong size";
        }
      });
    }
    for (auto& call : calls) call.join();
    // Every open must succeed with no error text, and after the threads finish, the upgrade must
    // be in place.
    for (const auto& error : open_errors) EXPECT_EQ(error, "");
    for (const auto& outcome : list_outcomes) EXPECT_EQ(outcome, "1");
    auto conn = t.store.tree(id);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_TRUE(columns(*conn, "people").contains("sex"));
  }
}

// A tree folder whose database was gone answered "no such table: people" and left an empty
// database in its place; one whose database was cut short or overwritten answered in SQLite's words
// ("file is not a database"). Each is told in a sentence, nothing is made, and the tree stays listed
// so that it can be deleted.
TEST(StoreTree, AMissingOrDamagedDatabaseIsToldAsSuchAndMakesNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* answer;
  };
  // Missing gives `kMissingTree`; every other damage, from an empty file to one cut inside its
  // data, gives `kDamagedTree`.
  const std::vector<Case> cases = {
      {"missing", [](const fs::path& file) { fs::remove(file); }, db::kMissingTree},
      {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }, db::kDamagedTree},
      {"overwritten", [](const fs::path& file) { write_text(file, std::string(8192, 'z')); }, db::kDamagedTree},
      {"cut short in its schema", [](const fs::path& file) { fs::resize_file(file, 4096 + 100); }, db::kDamagedTree},
      {"cut short in its people", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) * 3 / 4); },
       db::kDamagedTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestStore t;
    auto tree = db::create_tree_with_state(t.store, "Hale family", "ready");
    ASSERT_TRUE(tree) << tree.error();
    std::string names;
    // 400 people with 200-character names, about 80000 bytes of names, so the file is large enough
    // that cutting it to three quarters lands inside the people rows, not the schema.
    for (int i = 0; i < 400; ++i)
      names += (i ? "," : "") + ("('p" + std::to_string(i) + "','" + std::string(200, 'n') + "')");
    ASSERT_TRUE(t.store.tree(tree->id)->exec("INSERT INTO people(id,name) VALUES" + names));
    fs::path file = t.store.trees_dir() / tree->id / "tree.sqlite";
    c.damage(file);
    // Whether the file was there before the read; a read must never create a database where there
    // was none.
    bool existed = fs::exists(file);

    // Whichever read meets the damage first tells it.
    auto read = [&]() -> Result<int64_t> {
      auto conn = t.store.tree(tree->id);
      if (!conn) return fail(conn.error());
      return db::query_int(*conn, "SELECT sum(length(name)) FROM people");
    };
    auto answer = read();
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(fs::exists(file), existed);
    // For a missing database no WAL or shared-memory file may appear either.
    for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(file.string() + suffix) && !existed);

    // The tree stays listed with zero people, and deleting it removes its folder.
    auto trees = db::list_trees(t.store);
    ASSERT_TRUE(trees) << trees.error();
    ASSERT_EQ(trees->size(), 1u);
    EXPECT_EQ((*trees)[0].people_count, 0);
    ASSERT_TRUE(db::delete_tree(t.store, tree->id));
    EXPECT_FALSE(fs::exists(t.store.trees_dir() / tree->id));
  }
}

TEST(Ids, NewIdsAreLowerCaseVersionFour) {
  // One at a time, and a run made for rows written in one go: the same kind of id, the run's in
  // ascending order and a fresh id once it is used up.
  base::AscendingIds run(1000);
  std::vector<std::string> from_run;
  for (int i = 0; i < 1003; ++i) from_run.push_back(run.next());
  EXPECT_TRUE(std::is_sorted(from_run.begin(), from_run.begin() + 1000));
  std::vector<std::string> one_by_one;
  for (int i = 0; i < 1000; ++i) one_by_one.push_back(base::id());
  for (const auto* ids : {&one_by_one, &from_run}) {
    std::set<std::string> seen;
    for (const std::string& id : *ids) {
      // Each id is 36 characters with hyphens at 8, 13, 18 and 23, version digit '4' at 14, one of
      // "89ab" at 19, and only lower-case hex otherwise.
      ASSERT_EQ(id.size(), 36u);
      EXPECT_EQ(id[8], '-');
      EXPECT_EQ(id[13], '-');
      EXPECT_EQ(id[18], '-');
      EXPECT_EQ(id[23], '-');
      EXPECT_EQ(id[14], '4');
      EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
      for (char c : id) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f')) << id;
      EXPECT_TRUE(base::is_uuid(id));
      seen.insert(id);
    }
    // A set of the same size as the vector means no id repeats.
    EXPECT_EQ(seen.size(), ids->size());
  }
  // The run's ids are spread over the whole range, as random ones are.
  EXPECT_LT(from_run.front().substr(0, 2), "08");
  EXPECT_GT(from_run[999].substr(0, 2), "f7");
}

TEST(Ids, UuidTextForms) {
  // `is_uuid` accepts upper case, no hyphens, braces and a "urn:uuid:" prefix, and rejects a short
  // id, a wrong separator, a non-hex digit and the empty text.
  const std::pair<const char*, bool> cases[] = {
      {"0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d", true},
      {"0B4A8C6E-2F1D-4C3B-9A7E-5D6F7A8B9C0D", true},
      {"0b4a8c6e2f1d4c3b9a7e5d6f7a8b9c0d", true},
      {"{0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d}", true},
      {"urn:uuid:0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d", true},
      {"0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0", false},
      {"0b4a8c6e_2f1d-4c3b-9a7e-5d6f7a8b9c0d", false},
      {"0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0g", false},
      {"", false},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(base::is_uuid(text), ok) << text;
}

TEST(Now, FractionDigitsFollowTheClock) {
  using namespace std::chrono;
  // 14:05:07 on 2024-03-09; each case adds a fraction to it.
  auto base = sys_days{year{2024} / 3 / 9} + hours{14} + minutes{5} + seconds{7};
  // The fraction is written in the fewest of 3, 6 or 9 digits that hold it exactly: 120 ms gives
  // ".120", 120450 µs ".120450", 5 ns ".000000005", and none at all for zero.
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds{0}, "2024-03-09T14:05:07+00:00"},
      {milliseconds{120}, "2024-03-09T14:05:07.120+00:00"},
      {microseconds{120450}, "2024-03-09T14:05:07.120450+00:00"},
      {nanoseconds{120450001}, "2024-03-09T14:05:07.120450001+00:00"},
      {nanoseconds{5}, "2024-03-09T14:05:07.000000005+00:00"},
  };
  for (auto [offset, expected] : cases) {
    EXPECT_EQ(base::format_time(
                  system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + offset))),
              expected);
  }
  std::string now = base::now({});
  // At least 25 characters: "YYYY-MM-DDTHH:MM:SS" is 19 and "+00:00" adds 6.
  EXPECT_TRUE(now.ends_with("+00:00"));
  EXPECT_GE(now.size(), 25u);
}

TEST(StoreClock, TreesAndTheChangeLogAreStampedByTheStoresClock) {
  TempDir dir;
  // 570 minutes after midnight is 09:30, so every stamp must read "2026-03-01T09:30:00+00:00".
  const auto instant = std::chrono::sys_days{std::chrono::March / 1 / 2026} + std::chrono::minutes(570);
  auto store = Store::create(dir.path() / "data", base::Clock{[instant] { return instant; }});
  ASSERT_TRUE(store) << store.error();
  auto tree = db::create_tree_with_state(*store, "Clocked", "ready");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->created_at, "2026-03-01T09:30:00+00:00");
  ASSERT_TRUE(db::rename_tree(*store, tree->id, "Clocked again"));
  auto changes = db::list_changes(*store, tree->id);
  ASSERT_TRUE(changes) << changes.error();
  // Two entries: one for making the tree and one for the rename, both stamped by the fixed clock.
  ASSERT_EQ(changes->size(), 2u);
  for (const auto& change : *changes) EXPECT_EQ(change.created_at, "2026-03-01T09:30:00+00:00") << change.summary;
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Ada  ", "Ada"},
      {"\t\n Ada Lovelace\r\n", "Ada Lovelace"},
      {"\xC2\xA0"
       "Ada\xE3\x80\x80",
       "Ada"},                                       // no-break space, ideographic space
      {"\xE2\x80\x83\xE2\x80\xA8 x \xC2\x85", "x"},  // em space, line separator, next line
      {"\xE2\x80\x8B"
       "Ada",
       "\xE2\x80\x8B"
       "Ada"},  // zero-width space is not white space
      {"Zoë ", "Zoë"},
      {"   ", ""},
      {"", ""},
  };
  // Only white space is trimmed, including non-ASCII spaces and separators; a zero-width space
  // stays, as does an accented letter at the end.
  for (auto [in, out] : cases) EXPECT_EQ(base::trim(in), out) << in;
  // `is_blank` treats the no-break space and tab as blank, so text of only these counts as empty.
  EXPECT_TRUE(base::is_blank(" \xC2\xA0\t"));
  EXPECT_FALSE(base::is_blank(" a "));
}

TEST(OpenConnection, SchemaTableCannotBeRewrittenThroughTheProgramsConnections) {
  TempDir dir;
  auto conn = db::open_connection(dir.path() / "outside.sqlite");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE t(x);"));
  // Defensive mode: a restored database cannot be used to corrupt itself through its schema table.
  EXPECT_FALSE(conn->exec("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='' WHERE name='t';"));
  // The failed statement left the stored table definition as it was.
  EXPECT_EQ(*db::query_text(*conn, "SELECT sql FROM sqlite_schema WHERE name='t'"), "CREATE TABLE t(x)");
}
