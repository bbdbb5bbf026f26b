// What keeps the user's data whole and theirs: file modes in the data folder, a full disk during a
// restore, backups aimed at the program's own files, restored trees without their settings, a tree
// that another connection holds, and calls that lose a race with the deletion of their tree.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/attachments.h"
#include "db/leftovers.h"
#include "db/people.h"
#include "db/trees.h"
#include "gedcom/backup.h"
#include "gedcom/import.h"
#include "gedcom/restore.h"
#include "gedcom_test_files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using gedcom_test::read_bytes;
using gedcom_test::write_file;
using testing_support::TempDir;
using testing_support::TestStore;

// Every item under a folder (the folder itself too) with its permission bits, links left out.
std::vector<std::pair<fs::path, unsigned>> modes_under(const fs::path& top) {
  std::vector<std::pair<fs::path, unsigned>> out;
  struct stat info {};
  ::lstat(top.c_str(), &info);
  out.emplace_back(top, info.st_mode & 07777);
  for (const auto& item : fs::recursive_directory_iterator(top)) {
    ::lstat(item.path().c_str(), &info);
    if (S_ISLNK(info.st_mode)) continue;
    out.emplace_back(item.path(), info.st_mode & 07777);
  }
  return out;
}

void expect_private(const fs::path& top) {
  size_t files = 0;
  for (const auto& [item, mode] : modes_under(top)) {
    bool folder = fs::is_directory(fs::symlink_status(item));
    files += !folder;
    EXPECT_EQ(mode, folder ? 0700u : 0600u) << item;
  }
  EXPECT_GT(files, 0u);
}

// Sets the process's file-creation mask for one test and puts the old one back.
struct Umask {
  mode_t saved;
  explicit Umask(mode_t mask) : saved(::umask(mask)) {}
  ~Umask() { ::umask(saved); }
};

std::string person_input_id(const Store& store, const std::string& tree_id, const std::string& name) {
  auto saved = db::save_person(store, tree_id, {std::nullopt, name, {}, "", "unknown", "", {}});
  EXPECT_TRUE(saved) << saved.error();
  return saved ? saved->id : std::string();
}

}  // namespace

// The data folder and everything the program puts in it were readable by every local user.
TEST(PrivateDataFolder, EverythingTheProgramMakesIsTheUsersAlone) {
  Umask everyone_may_read(022);
  TempDir outside;
  TestStore t;
  auto tree = db::create_tree_with_state(t.store, "Family", "ready");
  ASSERT_TRUE(tree) << tree.error();
  std::string ada = person_input_id(t.store, tree->id, "Ada");
  write_file(outside.path() / "portrait.png", "PNG bytes");
  ASSERT_TRUE(db::add_attachment(t.store, tree->id, ada, (outside.path() / "portrait.png").string()));

  // An import with a photo beside its file: the original's copy and the media copy.
  write_file(outside.path() / "photos" / "grandma.jpg", "JPEG bytes");
  write_file(outside.path() / "family.ged",
             "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Grandma /Hale/\n1 OBJE\n2 FILE photos/grandma.jpg\n0 TRLR\n");
  auto imported = gedcom::import_with_progress(t.store, (outside.path() / "family.ged").string(), "Imported",
                                               [](const gedcom::ImportProgress&) {});
  ASSERT_TRUE(imported) << imported.error();

  // A backup and its restore; the archive holds the whole tree wherever the user puts it, and was
  // written readable by everyone.
  fs::path archive = outside.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree->id, archive.string()));
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  ASSERT_TRUE(restored) << restored.error();
  auto scratch = db::begin_backup_scratch(t.store, outside.path(), outside.path());
  ASSERT_TRUE(scratch) << scratch.error();

  size_t media = 0;
  for (const auto& id : {tree->id, *imported, *restored}) {
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(t.store.trees_dir() / id / "media")) ++media;
  }
  EXPECT_EQ(media, 3u);
  EXPECT_TRUE(fs::exists(t.store.trees_dir() / *imported / "original-import.ged"));
  expect_private(t.store.data_dir);
  db::end_backup_scratch(t.store, *scratch);

  // What an earlier version left open to everyone is closed at the next start.
  for (const auto& [item, mode] : modes_under(t.store.data_dir)) {
    fs::permissions(item, fs::is_directory(item) ? fs::perms(0755) : fs::perms(0644));
  }
  ASSERT_TRUE(Store::create(t.store.data_dir));
  expect_private(t.store.data_dir);
}

// A 3 MB file system of its own for a test to fill, taken away when the test ends; `why_not` says
// why there is none (mounting needs root and a kernel that lets this process mount).
struct SmallDisk {
  fs::path at;
  std::string why_not;
  explicit SmallDisk(fs::path folder) : at(std::move(folder)) {
    if (::geteuid() != 0) {
      why_not = "mounting a small file system needs root; as another user, run this test under `unshare -Urm`";
      return;
    }
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=3m,mode=0700") != 0) {
      why_not = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (why_not.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
};

// A restore that ran out of space once had to write to the catalogue before it could remove its
// partial tree; that failed too, the partial tree stayed and filled the disk, and the next start
// failed with "disk I/O error".
TEST(FullDisk, AFailedRestoreLeavesNothingAndTheNextStartListsTheTrees) {
  TempDir dir;
  SmallDisk disk(dir.path() / "small");
  if (!disk.why_not.empty()) GTEST_SKIP() << disk.why_not;
  const fs::path& small = disk.at;

  // The archive is made in a roomy store elsewhere: a tree with one photo larger than the disk.
  TestStore roomy;
  auto source = db::create_tree_with_state(roomy.store, "Big", "ready");
  ASSERT_TRUE(source) << source.error();
  std::string ada = person_input_id(roomy.store, source->id, "Ada");
  std::string photo(4 << 20, '\0');
  std::mt19937 random(7);
  for (auto& c : photo) c = static_cast<char>(random());
  write_file(dir.path() / "photo.jpg", photo);
  ASSERT_TRUE(db::add_attachment(roomy.store, source->id, ada, (dir.path() / "photo.jpg").string()));
  fs::path archive = dir.path() / "big.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(roomy.store, source->id, archive.string()));

  auto store = Store::create(small / "data");
  ASSERT_TRUE(store) << store.error();
  auto kept = db::create_tree_with_state(*store, "Kept", "ready");
  ASSERT_TRUE(kept) << kept.error();
  person_input_id(*store, kept->id, "Bo");

  for (int attempt = 0; attempt < 2; ++attempt) {
    auto restored = gedcom::restore_tree_inner(*store, archive.string());
    ASSERT_FALSE(restored) << "restored on a 3 MB disk as " << *restored;
    std::vector<std::string> folders;
    for (const auto& item : fs::directory_iterator(store->trees_dir())) folders.push_back(item.path().filename());
    EXPECT_EQ(folders, std::vector<std::string>{kept->id}) << restored.error();
    auto catalog = store->catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(*db::query_int(*catalog, "SELECT count(*) FROM trees"), 1);
  }
  auto again = Store::create(small / "data");
  ASSERT_TRUE(again) << again.error();
  auto trees = db::list_trees(*again);
  ASSERT_TRUE(trees) << trees.error();
  ASSERT_EQ(trees->size(), 1u);
  EXPECT_EQ((*trees)[0].name, "Kept");
  EXPECT_EQ((*trees)[0].people_count, 1);
}

// A backup could be written over a tree's database, the catalogue or a tree's media.
TEST(BackupDestination, InsideTheDataFolderIsRefusedHoweverItIsNamed) {
  TempDir outside;
  TestStore t;
  auto tree = db::create_tree_with_state(t.store, "Family", "ready");
  ASSERT_TRUE(tree) << tree.error();
  person_input_id(t.store, tree->id, "Ada");
  fs::path folder = t.store.trees_dir() / tree->id;
  std::string database = read_bytes(folder / "tree.sqlite");
  std::string catalogue = read_bytes(t.store.data_dir / "catalog.sqlite");
  fs::create_symlink(t.store.data_dir / "catalog.sqlite", outside.path() / "link.zip");
  fs::create_directory_symlink(folder / "media", outside.path() / "linked-folder");
  fs::create_directory_symlink(t.store.data_dir.parent_path(), outside.path() / "linked-parent");

  for (const fs::path& destination :
       {folder / "tree.sqlite", t.store.data_dir / "catalog.sqlite", folder / "media" / "backup.zip",
        t.store.data_dir / "backup.zip", outside.path() / "link.zip", outside.path() / "linked-folder" / "b.zip",
        outside.path() / "linked-parent" / t.store.data_dir.filename() / "trees" / ".." / "b.zip",
        fs::path(t.store.data_dir.string() + "/./trees/../catalog.sqlite")}) {
    auto written = gedcom::backup_tree_inner(t.store, tree->id, destination.string());
    ASSERT_FALSE(written) << destination;
    EXPECT_EQ(written.error(), gedcom::kInsideDataFolder) << destination;
  }
  EXPECT_EQ(read_bytes(folder / "tree.sqlite"), database);
  EXPECT_EQ(read_bytes(t.store.data_dir / "catalog.sqlite"), catalogue);
  EXPECT_TRUE(fs::is_empty(folder / "media"));
  EXPECT_FALSE(fs::exists(t.store.data_dir / "backup.zip"));

  // A folder beside the data folder whose name merely begins the same way is the user's.
  fs::path beside = t.store.data_dir.string() + "-backups";
  fs::create_directories(beside);
  EXPECT_TRUE(gedcom::backup_tree_inner(t.store, tree->id, (beside / "family.zip").string()));
  ASSERT_TRUE(db::list_trees(t.store));
}

// A tree whose settings rows were missing restored, and then Review answered "Query returned no
// rows" for it for good.
TEST(RestoreSettings, ATreeWithoutItsSettingsRowsIsRefused) {
  TempDir outside;
  TestStore t;
  auto source = db::create_tree_with_state(t.store, "Family", "ready");
  ASSERT_TRUE(source) << source.error();
  for (const char* removal :
       {"DELETE FROM meta", "DELETE FROM meta WHERE key='revision'", "DELETE FROM meta WHERE key='home_person_id'"}) {
    SCOPED_TRACE(removal);
    auto copy = db::create_tree_with_state(t.store, "Copy", "ready");
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_TRUE(t.store.tree(copy->id)->exec(removal));
    fs::path archive = outside.path() / "copy.zip";
    ASSERT_TRUE(gedcom::backup_tree_inner(t.store, copy->id, archive.string()));
    ASSERT_TRUE(db::delete_tree(t.store, copy->id));
    auto restored = gedcom::restore_tree_inner(t.store, archive.string());
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "Backup database is not a tree of this program");
    EXPECT_EQ(*db::query_int(*t.store.catalog(), "SELECT count(*) FROM trees"), 1);
  }
  fs::path whole = outside.path() / "whole.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, source->id, whole.string()));
  EXPECT_TRUE(gedcom::restore_tree_inner(t.store, whole.string()));
}

// While another connection held an old tree's write lock, the list waited 8 seconds and then
// failed whole with "database is locked".
TEST(ListTrees, ATreeAnotherConnectionHoldsHidesNoOtherTree) {
  TestStore t;
  auto held = db::create_tree_with_state(t.store, "Held", "ready");
  auto free = db::create_tree_with_state(t.store, "Free", "ready");
  ASSERT_TRUE(held && free);
  person_input_id(t.store, held->id, "Ada");
  person_input_id(t.store, free->id, "Bo");
  person_input_id(t.store, free->id, "Cy");
  // An older tree: opening it adds an index, which needs the write lock.
  auto holder = db::open_connection(t.store.trees_dir() / held->id / "tree.sqlite");
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->exec("DROP INDEX idx_facts_person_kind"));
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE; INSERT INTO people(id,name) VALUES('uncommitted','Dee')"));

  auto started = std::chrono::steady_clock::now();
  auto trees = db::list_trees(t.store);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(trees) << trees.error();
  ASSERT_EQ(trees->size(), 2u);
  EXPECT_EQ((*trees)[0].name, "Free");
  EXPECT_EQ((*trees)[0].people_count, 2);
  EXPECT_EQ((*trees)[1].name, "Held");
  EXPECT_EQ((*trees)[1].people_count, 1);
  EXPECT_LT(took, std::chrono::seconds(5));

  ASSERT_TRUE(holder->exec("COMMIT"));
  trees = db::list_trees(t.store);
  ASSERT_TRUE(trees) << trees.error();
  EXPECT_EQ((*trees)[1].people_count, 2);
  EXPECT_EQ(
      *db::query_int(*t.store.tree(held->id), "SELECT count(*) FROM sqlite_schema WHERE name='idx_facts_person_kind'"),
      1);
}

// Calls that ran while their tree was being deleted answered with the file system's or SQLite's
// words for a file that went away.
TEST(DeletedTree, CallsThatLoseTheRaceAnswerTreeNotFound) {
  TestStore t;
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{}, nullptr}};
  auto call = [&](const std::string& name, const commands::Json& args) {
    return commands::call_and_wait(dispatcher, name, args);
  };
  auto created = call("create_tree", {{"name", "Family"}});
  ASSERT_TRUE(created) << created.error();
  std::string tree_id = (*created)["id"];
  std::string person = person_input_id(t.store, tree_id, "Ada");
  // A call on another tree that fails keeps its own words.
  auto other = call("get_person", {{"treeId", tree_id}, {"personId", "nobody"}});
  ASSERT_FALSE(other);
  EXPECT_NE(other.error(), "Tree not found");

  // The deletion has moved the folder aside and not yet removed the catalogue row.
  fs::rename(t.store.trees_dir() / tree_id, t.store.trees_dir() / db::deleting_folder_name(base::id()));
  const commands::Json person_input = {{"name", "Bo"}, {"variants", commands::Json::array()},
                                       {"notes", ""},  {"livingStatus", "unknown"},
                                       {"sex", ""},    {"facts", commands::Json::array()}};
  for (const auto& [name, args] : std::vector<std::pair<std::string, commands::Json>>{
           {"get_person", {{"treeId", tree_id}, {"personId", person}}},
           {"list_people", {{"treeId", tree_id}, {"search", ""}}},
           {"load_tree_core", {{"treeId", tree_id}}},
           {"save_person", {{"treeId", tree_id}, {"input", person_input}}},
           {"rename_tree", {{"treeId", tree_id}, {"name", "Renamed"}}},
           {"list_changes", {{"treeId", tree_id}}},
       }) {
    auto answer = call(name, args);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "Tree not found") << name;
  }
  EXPECT_TRUE(call("delete_tree", {{"treeId", tree_id}}));
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / tree_id));
}

// Fills a file system to its last block with a file of its own.
void fill_up(const fs::path& filler) {
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

// A disk filled by something else: every command answered "disk I/O error", the tree list and
// reading included, no tree could be deleted to make room, and a start showed a sentence in place of
// the trees (the write-ahead log's shared index could not be made). Reading and deleting need no
// room; every write says the disk is full, on a tree another connection holds open (SQLite's
// "database or disk is full") as on one opened afresh.
TEST(FullDisk, TreesListOpenAndDeleteWhileWritesSayTheDiskIsFull) {
  TempDir dir;
  SmallDisk disk(dir.path() / "small");
  if (!disk.why_not.empty()) GTEST_SKIP() << disk.why_not;
  const fs::path& small = disk.at;
  const fs::path data = small / "data";
  std::string held, spare, bo;
  {
    auto store = Store::create(data);
    ASSERT_TRUE(store) << store.error();
    auto tree = db::create_tree_with_state(*store, "Held", "ready");
    ASSERT_TRUE(tree) << tree.error();
    held = tree->id;
    bo = person_input_id(*store, held, "Bo");
    tree = db::create_tree_with_state(*store, "Spare", "ready");
    ASSERT_TRUE(tree) << tree.error();
    spare = tree->id;
    person_input_id(*store, spare, "Cy");
  }
  auto holder = db::open_connection(data / "trees" / held / "tree.sqlite");
  ASSERT_TRUE(holder) << holder.error();
  fill_up(small / "filler");

  // A new data folder on the full disk has no list of trees to read, and no room to make one.
  auto refused = Store::create(small / "other" / "data");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(db::kFullDiskAtStart)) << refused.error();
  EXPECT_NE(refused.error().find((small / "other" / "data").string()), std::string::npos) << refused.error();

  auto store = Store::create(data);
  ASSERT_TRUE(store) << store.error();
  commands::Dispatcher dispatcher{commands::Services{*store, Gazetteer{}, nullptr}};
  auto call = [&](const std::string& name, const commands::Json& args) {
    return commands::call_and_wait(dispatcher, name, args);
  };
  auto listed = [&] {
    std::vector<std::string> names;
    auto trees = call("list_trees", commands::Json::object());
    EXPECT_TRUE(trees) << trees.error();
    if (trees) {
      for (const auto& tree : *trees)
        names.push_back(tree["name"].get<std::string>() + "|" + tree["peopleCount"].dump());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"Held|1", "Spare|1"}));
  for (const auto& tree_id : {held, spare}) {
    SCOPED_TRACE(tree_id == held ? "held" : "spare");
    auto core = call("load_tree_core", {{"treeId", tree_id}});
    ASSERT_TRUE(core) << core.error();
    EXPECT_EQ((*core)["people"].size(), 1u);
    auto people = call("list_people", {{"treeId", tree_id}, {"search", nullptr}});
    ASSERT_TRUE(people) << people.error();
    EXPECT_TRUE(call("list_changes", {{"treeId", tree_id}})) << "history";

    const commands::Json dee = {{"name", "Dee"}, {"variants", commands::Json::array()},
                                {"notes", ""},   {"livingStatus", "unknown"},
                                {"sex", ""},     {"facts", commands::Json::array()}};
    for (const auto& [name, args] : std::vector<std::pair<std::string, commands::Json>>{
             {"save_person", {{"treeId", tree_id}, {"input", dee}}},
             {"add_source", {{"treeId", tree_id}, {"title", "Register"}, {"url", ""}, {"citation", ""}, {"notes", ""}}},
             {"rename_tree", {{"treeId", tree_id}, {"name", "Renamed"}}},
             {"set_last_opened_tree", {{"treeId", tree_id}}},
         }) {
      auto answer = call(name, args);
      ASSERT_FALSE(answer) << name;
      EXPECT_EQ(answer.error(), kDiskFull) << name;
    }
  }
  auto person = call("get_person", {{"treeId", held}, {"personId", bo}});
  ASSERT_TRUE(person) << person.error();
  EXPECT_EQ((*person)["name"], "Bo");
  auto created = call("create_tree", {{"name", "Third"}});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), kDiskFull);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Held|1", "Spare|1"})) << "nothing of a refused write is left";

  ASSERT_TRUE(call("delete_tree", {{"treeId", spare}}));
  EXPECT_EQ(listed(), std::vector<std::string>{"Held|1"});
  EXPECT_FALSE(fs::exists(data / "trees" / spare));

  // Once there is room again, everything writes as before.
  holder = db::Connection();
  fs::remove(small / "filler");
  EXPECT_TRUE(call("rename_tree", {{"treeId", held}, {"name", "Renamed"}}));
  EXPECT_TRUE(db::save_person(*store, held, {std::nullopt, "Dee", {}, "", "unknown", "", {}}));
  EXPECT_EQ(listed(), std::vector<std::string>{"Renamed|2"});
}

// A program that ended without closing its trees (killed, or the machine lost power) leaves a
// write-ahead log and its shared index behind. On a full disk the next start reads such a tree from
// many calls at once (the tree, its people, the person shown): every one of them must answer, none
// "the disk is full" because another call was rebuilding the index when it opened.
TEST(FullDisk, ATreeLeftByACrashIsReadByManyCallsAtOnce) {
  TempDir dir;
  SmallDisk disk(dir.path() / "small");
  if (!disk.why_not.empty()) GTEST_SKIP() << disk.why_not;
  constexpr int kTrees = 6;
  constexpr int kCalls = 12;
  std::vector<fs::path> trees;
  {
    // The state a killed program leaves: copies of the database, its log and its index taken while
    // a connection still holds them, the log full of changes never written back.
    const fs::path live = dir.path() / "live.sqlite";
    auto conn = db::open_connection(live);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT);"));
    for (int batch = 0; batch < 4; ++batch) {
      std::string sql = "BEGIN;";
      for (int i = 0; i < 50; ++i) sql += "INSERT INTO people(name) VALUES('Person " + std::to_string(i) + "');";
      ASSERT_TRUE(conn->exec(sql + "COMMIT;"));
    }
    for (int t = 0; t < kTrees; ++t) {
      fs::path folder = disk.at / ("tree" + std::to_string(t));
      fs::create_directories(folder);
      for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::copy_file(live.string() + suffix, folder / (std::string("tree.sqlite") + suffix));
      }
      trees.push_back(folder / "tree.sqlite");
    }
  }
  fill_up(disk.at / "filler");

  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.string());
    std::vector<std::string> answers(kCalls);
    std::vector<std::thread> calls;
    for (int c = 0; c < kCalls; ++c) {
      calls.emplace_back([&, c] {
        auto conn = db::open_connection(tree, db::kBusyWaitMs, db::IfMissing::refuse);
        if (!conn) {
          answers[c] = "open: " + conn.error();
          return;
        }
        auto count = db::query_int(*conn, "SELECT count(*) FROM people");
        answers[c] = count ? std::to_string(*count) : "read: " + count.error();
      });
    }
    for (auto& call : calls) call.join();
    for (const auto& answer : answers) EXPECT_EQ(answer, "200");
  }
}
