/*
 * Exercises the tree catalog: creating trees with cleaned, length-limited names, listing them
 * newest first with importing trees hidden, renaming, deleting (also while other threads keep
 * opening the tree) and remembering the last opened tree. Each test builds its own TestStore, so
 * the catalog database and the trees folder start empty. Most tests read back through both the db
 * functions and raw SQL on the catalog, checking that what is returned and what is stored agree.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "db/changes.h"
#include "db/trees.h"
#include "support/support.h"

namespace fs = std::filesystem;
using testing_support::TestStore;

namespace {

// A well-formed id that names no tree, so calls pass the id check and fail at the lookup with
// "Tree not found" rather than "Invalid tree ID".
const char* kUnknownId = "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d";

// Reads the stored text directly rather than through last_opened_tree_id, so a test can see
// whether a read wrote the cleared value back.
std::string last_opened_value(const Store& store) {
  return *db::query_text(*store.catalog(), "SELECT value FROM catalog_meta WHERE key='last_opened_tree_id'");
}

}  // namespace

TEST(CreateTree, TrimsNameAndRecordsCreation) {
  TestStore t;
  // The blanks on both sides are trimmed, including the trailing two-byte sequence, so trimming is
  // not limited to ASCII whitespace.
  auto tree = db::create_tree_with_state(t.store, " \t Lovelace family\xC2\xA0", "ready");
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->name, "Lovelace family");
  EXPECT_EQ(tree->people_count, 0);
  EXPECT_EQ(tree->id.size(), 36u);
  EXPECT_TRUE(fs::is_directory(t.store.trees_dir() / tree->id / "media"));

  auto conn = t.store.tree(tree->id);
  ASSERT_TRUE(conn) << conn.error();
  // Creation itself is the first revision and the only entry in the change log.
  EXPECT_EQ(*db::revision(*conn), 1);
  auto changes = db::list_changes(t.store, tree->id);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].summary, "Created tree");
  EXPECT_EQ((*changes)[0].kind, "manual");
  EXPECT_EQ((*changes)[0].subjects, std::vector{db::ChangeSubject::context("tree", "Lovelace family")});
  // Joining three columns with '|' checks name, state and created_at in one query, and shows the
  // row's created_at is the one returned.
  EXPECT_EQ(*db::query_text(*t.store.catalog(), "SELECT name||'|'||state||'|'||created_at FROM trees"),
            "Lovelace family|ready|" + tree->created_at);
}

TEST(CreateTree, BlankNameCreatesNothing) {
  TestStore t;
  // Every one of these counts as blank, the last one including non-ASCII bytes.
  for (const char* name : {"", "   ", "\n\t\xE3\x80\x80"}) {
    auto tree = db::create_tree_with_state(t.store, name, "ready");
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), "Enter a tree name");
  }
  // A refusal happens before any disk work: not even the trees folder is made.
  EXPECT_FALSE(fs::exists(t.store.trees_dir()));
}

// A tree's name is a short text, cleaned as a person's name is; a name of megabytes froze the page
// wherever it showed it.
TEST(CreateTree, CleansTheNameAndRefusesOneOverItsLimit) {
  TestStore t;
  // The directional controls are dropped and the tab becomes a single space.
  auto cleaned = db::create_tree_with_state(t.store, "\u202ELee\tfamily\u202C", "ready");
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ(cleaned->name, "Lee family");
  // 500 characters is still accepted, so the limit is inclusive.
  ASSERT_TRUE(db::create_tree_with_state(t.store, std::string(500, 'a'), "ready"));
  const std::string huge(10'000'000, 'a');
  EXPECT_EQ(db::create_tree_with_state(t.store, huge, "ready").error(),
            "A tree name can be at most 500 characters long");
  EXPECT_EQ(db::rename_tree(t.store, cleaned->id, huge).error(), "A tree name can be at most 500 characters long");
  // Neither refusal created a tree: only the cleaned one and the 500-character one are listed.
  EXPECT_EQ(db::list_trees(t.store)->size(), 2u);
  // Renaming cleans the name the same way creation does.
  ASSERT_TRUE(db::rename_tree(t.store, cleaned->id, "Lee\u2066 family\n"));
  EXPECT_EQ(*db::query_text(*t.store.catalog(), "SELECT name FROM trees WHERE id=?1", cleaned->id), "Lee family");
  // A name stored longer by an earlier version is listed by its head, and kept.
  ASSERT_TRUE(db::execute(*t.store.catalog(), "UPDATE trees SET name=?1 WHERE id=?2", huge, cleaned->id));
  // Listing cuts the name to 500 characters, while the row below still holds all 10,000,000.
  for (const auto& tree : *db::list_trees(t.store)) EXPECT_EQ(tree.name.size(), 500u);
  EXPECT_EQ(*db::query_int(*t.store.catalog(), "SELECT length(name) FROM trees WHERE id=?1", cleaned->id), 10'000'000);
}

TEST(ListTrees, NewestFirstAndImportingHiddenUntilComplete) {
  TestStore t;
  auto older = db::create_tree_with_state(t.store, "Older", "ready");
  auto importing = db::create_tree_with_state(t.store, "Importing", "importing");
  auto newer = db::create_tree_with_state(t.store, "Newer", "ready");
  ASSERT_TRUE(older && importing && newer);
  {
    auto conn = t.store.tree(older->id);
    ASSERT_TRUE(conn->exec("INSERT INTO people(id,name) VALUES('a','A'),('b','B')"));
  }
  auto list = db::list_trees(t.store);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "Newer");
  // people_count comes from the tree's own database: 2 after inserting a and b, and the importing
  // tree is absent.
  EXPECT_EQ((*list)[1], (db::Tree{older->id, "Older", older->created_at, 2}));

  ASSERT_TRUE(db::complete_import_tree(t.store, importing->id));
  EXPECT_EQ(db::list_trees(t.store)->size(), 3u);
  // Completing a second time and completing an unknown id fail with the same message.
  for (const std::string& id : {importing->id, std::string(kUnknownId)}) {
    auto again = db::complete_import_tree(t.store, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Importing tree not found");
  }
}

TEST(ListTrees, BrokenTreeIsListedEmptyAndTheRestStayReachable) {
  TestStore t;
  auto broken = db::create_tree_with_state(t.store, "Broken", "ready");
  auto fine = db::create_tree_with_state(t.store, "Fine", "ready");
  ASSERT_TRUE(broken && fine);
  { ASSERT_TRUE(t.store.tree(fine->id)->exec("INSERT INTO people(id,name) VALUES('a','A')")); }
  auto garbled = db::create_tree_with_state(t.store, "Garbled", "ready");
  ASSERT_TRUE(garbled);
  // One tree loses its whole folder; another has its database and log files replaced by 4096 bytes
  // that are no database.
  fs::remove_all(t.store.trees_dir() / broken->id);
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(t.store.trees_dir() / garbled->id / (std::string("tree.sqlite") + suffix));
  { std::ofstream(t.store.trees_dir() / garbled->id / "tree.sqlite") << std::string(4096, 'x'); }
  // The garbled tree cannot be opened, yet listing below still succeeds.
  ASSERT_FALSE(t.store.tree(garbled->id));

  auto list = db::list_trees(t.store);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  // Newest first gives Garbled, Fine, Broken; each unreadable tree reads as 0 people.
  EXPECT_EQ((*list)[0].id, garbled->id);
  EXPECT_EQ((*list)[0].people_count, 0);
  EXPECT_EQ((*list)[1].people_count, 1);
  EXPECT_EQ((*list)[2].id, broken->id);
  EXPECT_EQ((*list)[2].people_count, 0);
  // A tree that cannot be opened can still be deleted.
  ASSERT_TRUE(db::delete_tree(t.store, garbled->id));
}

TEST(RenameTree, ChecksIdFirstAndRecordsEveryRename) {
  TestStore t;
  auto tree = db::create_tree_with_state(t.store, "Old", "ready");
  ASSERT_TRUE(tree);
  // The rows show the order of checks: "nonsense" with a blank name gets "Invalid tree ID", so the
  // id is checked before the name.
  const std::tuple<std::string, std::string, std::string> refusals[] = {
      {"nonsense", "", "Invalid tree ID"},
      {kUnknownId, "Name", "Tree not found"},
      {tree->id, " \t ", "Enter a tree name"},
  };
  for (const auto& [id, name, error] : refusals) EXPECT_EQ(db::rename_tree(t.store, id, name).error(), error);

  ASSERT_TRUE(db::rename_tree(t.store, tree->id, "  New  "));
  // Renaming to the name it already has still records a change: one creation plus two renames make
  // 3 changes and revision 3.
  ASSERT_TRUE(db::rename_tree(t.store, tree->id, "New"));
  EXPECT_EQ(db::list_trees(t.store)->front().name, "New");
  auto changes = db::list_changes(t.store, tree->id);
  ASSERT_EQ(changes->size(), 3u);
  int renamed = 0;
  for (const auto& c : *changes) {
    if (c.summary != "Renamed tree") continue;
    ++renamed;
    EXPECT_EQ(c.subjects, std::vector{db::ChangeSubject::context("tree", "New")});
  }
  EXPECT_EQ(renamed, 2);
  EXPECT_EQ(*db::revision(*t.store.tree(tree->id)), 3);
}

TEST(DeleteTree, RemovesFolderRowAndRememberedId) {
  TestStore t;
  auto kept = db::create_tree_with_state(t.store, "Kept", "ready");
  auto gone = db::create_tree_with_state(t.store, "Gone", "ready");
  ASSERT_TRUE(kept && gone);

  ASSERT_TRUE(db::set_last_opened_tree_id(t.store, kept->id));
  ASSERT_TRUE(db::delete_tree(t.store, gone->id));
  // Deleting another tree leaves the remembered id alone.
  EXPECT_EQ(last_opened_value(t.store), kept->id);
  EXPECT_FALSE(fs::exists(t.store.trees_dir() / gone->id));
  EXPECT_EQ(db::delete_tree(t.store, gone->id).error(), "Tree not found");

  ASSERT_TRUE(db::delete_tree(t.store, kept->id));
  // Deleting the remembered tree clears it to empty text.
  EXPECT_EQ(last_opened_value(t.store), "");
  EXPECT_TRUE(db::list_trees(t.store)->empty());
  // An id shaped like a path is refused before any folder is touched.
  EXPECT_EQ(db::delete_tree(t.store, "../x").error(), "Invalid tree ID");
}

TEST(DeleteTree, FolderAlreadyGoneStillRemovesTheEntry) {
  TestStore t;
  auto tree = db::create_tree_with_state(t.store, "Vanished", "ready");
  ASSERT_TRUE(tree);
  // The folder is removed behind the store's back; delete still succeeds and drops the row.
  fs::remove_all(t.store.trees_dir() / tree->id);
  ASSERT_TRUE(db::delete_tree(t.store, tree->id));
  EXPECT_EQ(*db::query_int(*t.store.catalog(), "SELECT count(*) FROM trees"), 0);
}

// Other calls open and close the tree while it is deleted, so its log files come and go under the
// removal. A delete that answers success has removed the whole folder; one that fails keeps the row.
TEST(DeleteTree, RacingCallsNeverLeaveADeletedTreeOnDisk) {
  TestStore t;
  // Repeated rounds give the race many chances to show itself.
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    auto tree = db::create_tree_with_state(t.store, "Busy", "ready");
    ASSERT_TRUE(tree);
    fs::path folder = t.store.trees_dir() / tree->id;
    std::atomic<bool> stop = false;
    std::atomic<int> opened = 0;
    std::vector<std::thread> callers;
    // Four threads keep opening and querying the tree until stop is set.
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        while (!stop) {
          if (auto conn = t.store.tree(tree->id)) {
            (void)db::query_int(*conn, "SELECT count(*) FROM people");
            ++opened;
          }
        }
      });
    }
    while (opened < 8) std::this_thread::yield();
    auto deleted = db::delete_tree(t.store, tree->id);
    stop = true;
    for (auto& caller : callers) caller.join();

    // Either outcome is allowed, but row and folder must agree: success leaves neither, failure
    // keeps the row and a retry after the callers stop succeeds.
    auto rows = *db::query_int(*t.store.catalog(), "SELECT count(*) FROM trees WHERE id=?1", tree->id);
    if (deleted) {
      EXPECT_FALSE(fs::exists(folder));
      EXPECT_EQ(rows, 0);
    } else {
      EXPECT_EQ(rows, 1) << deleted.error();
      ASSERT_TRUE(db::delete_tree(t.store, tree->id));
    }
  }
  // Nothing of the deleted trees is left in the trees folder.
  EXPECT_TRUE(fs::is_empty(t.store.trees_dir()));
}

TEST(LastOpenedTree, HealsWhenTheTreeIsGoneOrImporting) {
  TestStore t;
  // With nothing remembered the answer is nullopt, not an error.
  EXPECT_EQ(*db::last_opened_tree_id(t.store), std::nullopt);
  auto ready = db::create_tree_with_state(t.store, "Ready", "ready");
  auto importing = db::create_tree_with_state(t.store, "Importing", "importing");
  ASSERT_TRUE(ready && importing);

  ASSERT_TRUE(db::set_last_opened_tree_id(t.store, ready->id));
  EXPECT_EQ(*db::last_opened_tree_id(t.store), ready->id);

  // Setting an importing tree is accepted, but reading it answers none and clears the stored
  // value.
  ASSERT_TRUE(db::set_last_opened_tree_id(t.store, importing->id));
  EXPECT_EQ(*db::last_opened_tree_id(t.store), std::nullopt);
  EXPECT_EQ(last_opened_value(t.store), "");

  // Writing the unknown id straight into the catalog skips set_last_opened_tree_id's checks, to
  // show the read heals it too.
  ASSERT_TRUE(db::execute(*t.store.catalog(), "UPDATE catalog_meta SET value=?1 WHERE key='last_opened_tree_id'",
                          std::string(kUnknownId)));
  EXPECT_EQ(*db::last_opened_tree_id(t.store), std::nullopt);
  EXPECT_EQ(last_opened_value(t.store), "");

  // Setting checks the id's form first, then that the tree exists.
  EXPECT_EQ(db::set_last_opened_tree_id(t.store, "nope").error(), "Invalid tree ID");
  EXPECT_EQ(db::set_last_opened_tree_id(t.store, kUnknownId).error(), "Tree not found");
}
