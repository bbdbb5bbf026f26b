// Backup archives of a tree and their restore into a new tree, with archives that are damaged,
// lie about their sizes or try to write outside the tree's folder.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "base/ids.h"
#include "commands/dispatch.h"
#include "db/attachments.h"
#include "db/changes.h"
#include "db/home_person.h"
#include "db/leftovers.h"
#include "db/people.h"
#include "db/relationships.h"
#include "db/sources.h"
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
using gedcom_test::write_zip;
using gedcom_test::ZipEntry;
using testing_support::TempDir;
using testing_support::TestStore;

// One central directory record, read from the archive's bytes.
struct RawEntry {
  std::string name;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t system = 0;
  uint32_t attributes = 0;
};

std::vector<RawEntry> central_directory(const fs::path& file) {
  std::string bytes = read_bytes(file);
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16); };
  size_t end = bytes.rfind("PK\x05\x06");
  EXPECT_NE(end, std::string::npos);
  if (end == std::string::npos) return {};
  std::vector<RawEntry> entries;
  size_t at = u32(end + 16);
  for (uint16_t i = 0; i < u16(end + 10); ++i) {
    EXPECT_EQ(bytes.compare(at, 4, "PK\x01\x02"), 0);
    RawEntry entry;
    entry.system = static_cast<uint8_t>(bytes[at + 5]);
    entry.method = u16(at + 10);
    entry.time = u16(at + 12);
    entry.date = u16(at + 14);
    entry.attributes = u32(at + 38);
    entry.name = bytes.substr(at + 46, u16(at + 28));
    entries.push_back(entry);
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return entries;
}

// The inflated content of one entry of an archive.
std::string entry_content(const fs::path& file, const std::string& name) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr);
  if (!archive) return {};
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string content;
  if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
    zip_file_t* entry = zip_fopen(archive, name.c_str(), 0);
    content.resize(stat.size);
    EXPECT_EQ(zip_fread(entry, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
    zip_fclose(entry);
  } else {
    ADD_FAILURE() << "no entry " << name;
  }
  zip_discard(archive);
  return content;
}

// Every row of every table, each value with its type, by table name; but the name the tree keeps
// in `meta`, which is the catalogue's and so changes with a restore.
std::map<std::string, std::vector<std::string>> all_rows(const db::Connection& conn) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> tables;
  auto names = conn.prepare("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name");
  while (*names->step()) tables.push_back(names->text(0));
  for (const auto& table : tables) {
    auto rows = conn.prepare("SELECT * FROM \"" + table + "\"" + (table == "meta" ? " WHERE key<>'name'" : "") +
                             " ORDER BY rowid");
    auto& dump = out[table];
    while (*rows->step()) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(rows->get()); ++i) {
        row += std::to_string(sqlite3_column_type(rows->get(), i)) + ":" + rows->text(i) + "|";
      }
      dump.push_back(row);
    }
  }
  return out;
}

// The regular files directly in a tree's media folder, by name.
std::map<std::string, std::string> media_files(const fs::path& tree_folder) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::directory_iterator(tree_folder / "media")) {
    if (fs::is_regular_file(item.symlink_status())) out[item.path().filename().string()] = read_bytes(item.path());
  }
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  // Temporary database copies go to a folder of this test, so that a copy left behind is seen.
  TempDir temp;
  std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  TestStore t;
  std::string tree_id;
  fs::path folder;

  void SetUp() override { setenv("TMPDIR", temp.path().c_str(), 1); }
  void TearDown() override {
    if (saved_tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    }
  }

  // A tree with everything a backup must carry: people with variants and facts, a fact with its
  // source, a link, an attachment, a home person, a history, the imported file's copy, a media
  // file nobody refers to, and folder items that stay out of the archive.
  void make_family() {
    auto tree = db::create_tree_with_state(t.store, "Family", "ready");
    ASSERT_TRUE(tree) << tree.error();
    tree_id = tree->id;
    folder = *t.store.tree_dir(tree_id);
    auto source = db::add_source(t.store, tree_id, "Parish register", "https://example.org/r", "p. 12", "copy");
    ASSERT_TRUE(source) << source.error();
    db::PersonInput ada{std::nullopt,
                        "Ada Lind",
                        {"Ada Lindqvist"},
                        "notes",
                        "deceased",
                        "F",
                        {{std::nullopt, "birth", "1 JAN 1850", "Uppsala", "", source->id}}};
    auto mother = db::save_person(t.store, tree_id, ada);
    ASSERT_TRUE(mother) << mother.error();
    auto child = db::save_person(t.store, tree_id,
                                 {std::nullopt,
                                  "Karl Lind",
                                  {},
                                  "",
                                  "unknown",
                                  "M",
                                  {{std::nullopt, "death", "1920", "Stockholm", "detail", std::nullopt}}});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(db::add_relationship(t.store, tree_id, mother->id, child->id, "biological_parent", source->id));
    write_file(temp.path() / "portrait.png", "PNG bytes");
    auto attached = db::add_attachment(t.store, tree_id, mother->id, (temp.path() / "portrait.png").string());
    ASSERT_TRUE(attached) << attached.error();
    ASSERT_TRUE(db::set_home_person_id(t.store, tree_id, child->id));
    write_file(folder / "original-import.GED", "0 HEAD\n0 TRLR\n");
    write_file(folder / "media" / "orphan", "left from a merge");
    write_file(folder / "media" / "sub" / "inner", "not carried");
    write_file(folder / "notes.txt", "not carried");
    fs::create_symlink(folder / "media" / "orphan", folder / "media" / "link");
  }

  // Every tree of the catalogue, whatever its state.
  int64_t tree_rows() {
    auto catalog = t.store.catalog();
    return *db::query_int(*catalog, "SELECT count(*) FROM trees");
  }

  size_t tree_folders() {
    size_t count = 0;
    if (!fs::exists(t.store.trees_dir())) return 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(t.store.trees_dir())) ++count;
    return count;
  }

  std::string tree_name(const std::string& id) {
    auto catalog = t.store.catalog();
    return *db::query_text(*catalog, "SELECT name FROM trees WHERE id=?1", id);
  }

  // Unfinished archives beside a destination, and notes of backups under way.
  std::vector<std::string> scratch_left() {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(temp.path())) {
      std::string name = item.path().filename().string();
      if (name.starts_with(".wendrake-backup-")) found.push_back(name);
    }
    if (fs::exists(db::backup_notes_dir(t.store))) {
      for (const auto& item : fs::directory_iterator(db::backup_notes_dir(t.store))) {
        found.push_back(item.path().filename().string());
      }
    }
    return found;
  }

  bool temp_copy_left() {
    for (const auto& item : fs::directory_iterator(temp.path())) {
      if (item.path().filename().string().starts_with("vantrel-backup-")) return true;
    }
    return false;
  }
};

TEST_F(BackupTest, RestoreBringsBackTheWholeTreeUnderANewId) {
  make_family();
  fs::path archive = temp.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  EXPECT_FALSE(temp_copy_left());

  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_NE(*restored, tree_id);
  EXPECT_EQ(tree_name(*restored), "Family (restored)");

  EXPECT_EQ(db::list_people(t.store, *restored, std::nullopt), db::list_people(t.store, tree_id, std::nullopt));
  EXPECT_EQ(db::list_sources(t.store, *restored), db::list_sources(t.store, tree_id));
  EXPECT_EQ(db::load_tree_core(t.store, *restored), db::load_tree_core(t.store, tree_id));
  // The history is the archive's own: no change of the restore, no second "Created tree".
  auto history = db::list_changes(t.store, *restored);
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, *db::list_changes(t.store, tree_id));
  auto people = *db::list_people(t.store, tree_id, std::nullopt);
  for (const auto& person : people) {
    EXPECT_EQ(db::list_attachments(t.store, *restored, person.id), db::list_attachments(t.store, tree_id, person.id));
  }

  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(read_bytes(copy / "original-import.GED"), "0 HEAD\n0 TRLR\n");
  EXPECT_EQ(read_bytes(copy / "media" / "orphan"), "left from a merge");
  auto attachment = db::list_attachments(t.store, tree_id, people[0].name == "Ada Lind" ? people[0].id : people[1].id);
  ASSERT_EQ(attachment->size(), 1u);
  EXPECT_EQ(read_bytes(copy / (*attachment)[0].relative_path), "PNG bytes");
  EXPECT_FALSE(fs::exists(copy / "media" / "sub"));
  EXPECT_FALSE(fs::exists(copy / "notes.txt"));
  // Every table row for row, and every media file byte for byte; each tree keeps its own name.
  EXPECT_EQ(all_rows(*t.store.tree(*restored)), all_rows(*t.store.tree(tree_id)));
  EXPECT_EQ(media_files(copy), media_files(folder));
  EXPECT_EQ(*db::query_text(*t.store.tree(*restored), "SELECT value FROM meta WHERE key='name'"), "Family (restored)");
  EXPECT_EQ(*db::query_text(*t.store.tree(tree_id), "SELECT value FROM meta WHERE key='name'"), "Family");

  // The same archive again is a separate tree of the same name; both are listed.
  auto again = gedcom::restore_tree_inner(t.store, archive.string());
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(*again, *restored);
  EXPECT_EQ(tree_name(*again), "Family (restored)");
  EXPECT_EQ(db::list_trees(t.store)->size(), 3u);
}

TEST_F(BackupTest, ArchiveHoldsItsEntriesInOrderWithFixedSettings) {
  make_family();
  fs::path archive = temp.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));

  auto entries = central_directory(archive);
  ASSERT_GE(entries.size(), 3u);
  std::vector<std::string> head;
  std::set<std::string> media;
  for (const auto& entry : entries) {
    if (entry.name.starts_with("media/")) {
      media.insert(entry.name);
    } else {
      EXPECT_TRUE(media.empty()) << entry.name << " after the media files";
      head.push_back(entry.name);
    }
    EXPECT_EQ(entry.method, 8) << entry.name;
    EXPECT_EQ(entry.date, 0x0021) << entry.name;
    EXPECT_EQ(entry.time, 0) << entry.name;
    EXPECT_EQ(entry.system, 3) << entry.name;
    EXPECT_EQ(entry.attributes, 0100644u << 16) << entry.name;
  }
  EXPECT_EQ(head, (std::vector<std::string>{"tree.sqlite", "manifest.json", "original-import.GED"}));
  std::set<std::string> expected_media;
  for (const auto& item : fs::directory_iterator(folder / "media")) {
    if (fs::is_regular_file(item.symlink_status())) expected_media.insert("media/" + item.path().filename().string());
  }
  EXPECT_EQ(media, expected_media);
  EXPECT_EQ(media.size(), 2u);  // the attachment and the orphan; no link, no subfolder

  std::string manifest = entry_content(archive, "manifest.json");
  EXPECT_TRUE(std::regex_match(
      manifest,
      std::regex(R"(\{"createdAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00","name":"Family","version":1\})")))
      << manifest;
}

TEST_F(BackupTest, ACreatedTreeCarriesOnlyItsDatabaseManifestAndMedia) {
  auto tree = db::create_tree_with_state(t.store, "Plain", "ready");
  ASSERT_TRUE(tree);
  fs::path archive = temp.path() / "plain.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree->id, archive.string()));
  std::vector<std::string> names;
  for (const auto& entry : central_directory(archive)) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"tree.sqlite", "manifest.json"}));
}

// The log of a tree that another connection keeps open holds the latest rows; copying the file
// alone would lose them.
TEST_F(BackupTest, TheDatabaseCopyIncludesRowsStillInTheWriteAheadLog) {
  make_family();
  auto holder = t.store.tree(tree_id);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(db::save_person(t.store, tree_id, {std::nullopt, "Late Entry", {}, "", "unknown", "", {}}));
  ASSERT_GT(fs::file_size(folder / "tree.sqlite-wal"), 0u);
  ASSERT_EQ(read_bytes(folder / "tree.sqlite").find("Late Entry"), std::string::npos);

  fs::path archive = temp.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  write_file(temp.path() / "copy.sqlite", entry_content(archive, "tree.sqlite"));
  auto copy = db::open_connection(temp.path() / "copy.sqlite");
  ASSERT_TRUE(copy);
  EXPECT_EQ(*db::query_int(*copy, "SELECT count(*) FROM people WHERE name='Late Entry'"), 1);
  EXPECT_EQ(*db::query_int(*copy, "SELECT count(*) FROM people"), 3);
}

TEST_F(BackupTest, AFailedBackupKeepsTheEarlierFileAndLeavesNothingBehind) {
  make_family();
  fs::path archive = temp.path() / "existing.zip";
  write_file(archive, "an older file");

  EXPECT_EQ(gedcom::backup_tree_inner(t.store, "nope", archive.string()).error(), "Invalid tree ID");
  EXPECT_EQ(gedcom::backup_tree_inner(t.store, "2f7d2c1e-8a4b-4c1d-9e2f-0a1b2c3d4e5f", archive.string()).error(),
            "Tree not found");
  EXPECT_EQ(read_bytes(archive), "an older file");  // refused before the destination was touched

  EXPECT_EQ(gedcom::backup_tree_inner(t.store, tree_id, (temp.path() / "missing" / "x.zip").string()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(gedcom::backup_tree_inner(t.store, tree_id, temp.path().string()).error(), "Is a directory (os error 21)");

  // The backup fails after the copy was made and the archive begun: the earlier file is whole.
  fs::remove_all(folder / "media");
  EXPECT_EQ(gedcom::backup_tree_inner(t.store, tree_id, archive.string()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_bytes(archive), "an older file");
  EXPECT_FALSE(temp_copy_left());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

// A destination that is a link ("latest.zip" pointing at a dated archive): a failed backup leaves
// the target whole; a good one replaces the target's content and the link stays a link.
TEST_F(BackupTest, ABackupThroughALinkWritesItsTargetAndNeverEmptiesIt) {
  make_family();
  fs::path target = temp.path() / "2025.zip";
  fs::path link = temp.path() / "latest.zip";
  write_file(target, "last year's archive");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("2025.zip", link);

  fs::rename(folder / "media", temp.path() / "media-away");
  EXPECT_EQ(gedcom::backup_tree_inner(t.store, tree_id, link.string()).error(),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(target), "last year's archive");
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});

  fs::rename(temp.path() / "media-away", folder / "media");
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "2025.zip");
  EXPECT_NE(entry_content(target, "manifest.json").find("\"name\":\"Family\""), std::string::npos);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(temp_copy_left());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});

  // A link whose target is not there yet gets that target made.
  fs::create_symlink("new/next.zip", temp.path() / "next.zip");
  fs::create_directory(temp.path() / "new");
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, (temp.path() / "next.zip").string()));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "next.zip"));
  EXPECT_NE(entry_content(temp.path() / "new" / "next.zip", "manifest.json").find("Family"), std::string::npos);
  // A new file holds the whole tree and is the user's alone, as the data folder is; it was readable
  // by everyone under the usual mask.
  mode_t mask = ::umask(022);
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, (temp.path() / "new" / "other.zip").string()));
  ::umask(mask);
  for (const char* name : {"next.zip", "other.zip"}) {
    struct stat made;
    ASSERT_EQ(::stat((temp.path() / "new" / name).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u) << name;
  }
}

// A backup killed while it writes its archive (here by the file-size limit, at a point that does not
// depend on timing) leaves its scratch files behind; the next start removes them, and only them.
TEST_F(BackupTest, WhatAKilledBackupLeftIsSweptAtTheNextStart) {
  make_family();
  // Media that does not compress, so that the archive outgrows the limit while it is written.
  std::string noise(1 << 20, '\0');
  std::mt19937 generator(7);
  for (auto& c : noise) c = static_cast<char>(generator());
  write_file(folder / "media" / "film", noise);
  fs::path destination = temp.path() / "backups";
  fs::create_directory(destination);
  fs::path archive = destination / "family.zip";
  write_file(archive, "an older file");

  auto backup_under_limit = [&] {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    rlimit size{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &size);
    (void)gedcom::backup_tree_inner(t.store, tree_id, archive.string());
    std::_Exit(0);
  };
  EXPECT_EXIT(backup_under_limit(), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_TRUE(temp_copy_left());
  EXPECT_FALSE(scratch_left().empty());
  EXPECT_EQ(read_bytes(archive), "an older file");

  ASSERT_TRUE(Store::create(t.store.data_dir));
  EXPECT_FALSE(temp_copy_left());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
  std::vector<std::string> beside;
  for (const auto& item : fs::directory_iterator(destination)) beside.push_back(item.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"family.zip"});
  EXPECT_EQ(read_bytes(archive), "an older file");
}

class RestoreTest : public BackupTest {
 protected:
  std::string manifest = R"({"createdAt":"2026-01-01T00:00:00+00:00","name":"Kin","version":1})";

  fs::path zip_of(const std::vector<ZipEntry>& entries) {
    fs::path file = temp.path() / ("archive-" + std::to_string(++made_) + ".zip");
    write_zip(file, entries);
    return file;
  }

  // Restores an archive that must be refused, and checks that it left no tree behind.
  std::string refusal(const fs::path& archive) {
    auto restored = gedcom::restore_tree_inner(t.store, archive.string());
    EXPECT_FALSE(restored) << "restored as " << *restored;
    EXPECT_EQ(tree_rows(), 0);
    EXPECT_EQ(tree_folders(), 0u);
    return restored ? std::string() : restored.error();
  }

  // A sound database with the tree schema, as the bytes of an archive entry.
  std::string database_bytes() {
    auto tree = db::create_tree_with_state(t.store, "Source", "ready");
    EXPECT_TRUE(tree);
    std::string bytes = read_bytes(*t.store.tree_dir(tree->id) / "tree.sqlite");
    EXPECT_TRUE(db::delete_tree(t.store, tree->id));
    return bytes;
  }

 private:
  int made_ = 0;
};

TEST_F(RestoreTest, TheManifestDecidesTheVersionAndTheName) {
  struct Case {
    std::string manifest;
    std::string outcome;  // the tree's name, or the refusal
    bool restores;
  };
  std::vector<Case> cases = {
      {R"({"version":2,"name":"Kin"})", "Unsupported backup version", false},
      {R"({"version":1.0,"name":"Kin"})", "Unsupported backup version", false},
      {R"({"version":"1","name":"Kin"})", "Unsupported backup version", false},
      {R"({"name":"Kin"})", "Unsupported backup version", false},
      {R"([1])", "Unsupported backup version", false},
      {R"({"version":1)", "EOF while parsing an object at line 1 column 12", false},
      {"{\"version\":1,\"name\":\"\xff\"}", "stream did not contain valid UTF-8", false},
      {R"({"version":1,"name":"Kin"})", "Kin (restored)", true},
      {R"({"version":1})", "Restored tree (restored)", true},
      {R"({"version":1,"name":5})", "Restored tree (restored)", true},
      {R"({"version":1,"name":""})", "(restored)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    fs::path archive = zip_of({{"manifest.json", c.manifest}});
    if (!c.restores) {
      EXPECT_EQ(refusal(archive), c.outcome);
      continue;
    }
    auto restored = gedcom::restore_tree_inner(t.store, archive.string());
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(tree_name(*restored), c.outcome);
    // Without a database entry the fresh one stays: only its "Created tree".
    auto history = db::list_changes(t.store, *restored);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ((*history)[0].summary, "Created tree");
    ASSERT_TRUE(db::delete_tree(t.store, *restored));
  }
}

TEST_F(RestoreTest, AnArchiveWithoutAReadableManifestIsRefused) {
  EXPECT_EQ(refusal(zip_of({{"tree.sqlite", database_bytes()}})), "Backup manifest missing");
  EXPECT_EQ(refusal(zip_of({{"Manifest.json", manifest}})), "Backup manifest missing");
  if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
    EXPECT_EQ(refusal(zip_of({{"manifest.json", manifest, true}})), "Backup manifest missing");
  }
  write_file(temp.path() / "not.zip", "plain text");
  EXPECT_EQ(refusal(temp.path() / "not.zip"), "Not a zip archive");
  EXPECT_EQ(refusal(temp.path() / "absent.zip"), "No such file or directory (os error 2)");
}

TEST_F(RestoreTest, EntryNamesThatLeaveTheFolderOrAreNotPartOfABackupAreRefused) {
  struct Case {
    std::string name;
    std::string refusal;
  };
  std::vector<Case> cases = {
      {"../tree.sqlite", "Unsafe backup path"},      {"/tmp/x", "Unsafe backup path"},
      {"media/../../escape", "Unsafe backup path"},  {"media\\..\\..\\escape", "Unsafe backup path"},
      {"C:/escape", "Unsafe backup path"},           {"notes.txt", "Unexpected backup file"},
      {"tree.sqlite-wal", "Unexpected backup file"}, {"media/../tree.sqlite-wal", "Unexpected backup file"},
      {"media/..", "Unexpected backup file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A sound entry comes first: what was already written goes with the deleted tree, and nothing
    // lands beside the tree folders (the refusal checks that the trees folder is empty).
    EXPECT_EQ(refusal(zip_of({{"manifest.json", manifest}, {"media/first", "x"}, {c.name, "bytes"}})), c.refusal);
  }
}

TEST_F(RestoreTest, ALinkEntryIsRefused) {
  fs::path archive = zip_of({{"manifest.json", manifest}, {"media/link", "/etc/passwd"}});
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), 0, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_file_set_external_attributes(zip, 1, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16), 0);
  ASSERT_EQ(zip_close(zip), 0);
  EXPECT_EQ(refusal(archive), "Unsafe backup path");
}

TEST_F(RestoreTest, PermittedEntriesLandInsideTheTreeFolder) {
  auto restored = gedcom::restore_tree_inner(t.store, zip_of({{"manifest.json", manifest},
                                                              {"./tree.sqlite", database_bytes()},
                                                              {"media/a/b.jpg", "deep"},
                                                              {"original-import.zip", "archive copy"}})
                                                          .string());
  ASSERT_TRUE(restored) << restored.error();
  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(read_bytes(copy / "media" / "a" / "b.jpg"), "deep");
  EXPECT_EQ(read_bytes(copy / "original-import.zip"), "archive copy");
}

// A tree restored as "Family (restored)" came back as "Family" once the catalogue was lost, beside
// the tree it was made from: its database held only that tree's history.
TEST_F(BackupTest, ARestoredTreeKeepsItsNameWhenTheCatalogueIsLost) {
  make_family();
  fs::path archive = temp.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  ASSERT_TRUE(restored) << restored.error();
  auto renamed = gedcom::restore_tree_inner(t.store, archive.string());
  ASSERT_TRUE(renamed) << renamed.error();
  ASSERT_TRUE(db::rename_tree(t.store, *renamed, "Lind line"));

  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(t.store.data_dir / (std::string("catalog.sqlite") + suffix));
  ASSERT_TRUE(Store::create(t.store.data_dir));
  auto trees = db::list_trees(t.store);
  ASSERT_TRUE(trees) << trees.error();
  std::map<std::string, std::string> names;
  for (const auto& tree : *trees) names[tree.id] = tree.name;
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                       {tree_id, "Family"}, {*restored, "Family (restored)"}, {*renamed, "Lind line"}}));
}

// A backup that lost the race with the deletion of its tree answered "Query returned no rows": it
// read the tree's name from the catalogue after it had copied the database.
TEST_F(BackupTest, ABackupRacingTheDeletionOfItsTreeAnswersTreeNotFound) {
  make_family();
  // Enough data that the copy is still under way when the deletion comes.
  ASSERT_TRUE(t.store.tree(tree_id)->exec(
      "CREATE TABLE ballast(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<96) "
      "INSERT INTO ballast SELECT zeroblob(1048576) FROM n;"));
  fs::path archive = temp.path() / "family.zip";
  Status outcome;
  std::atomic<bool> finished = false;
  std::thread backup([&] {
    outcome = gedcom::backup_tree_inner(t.store, tree_id, archive.string());
    finished = true;
  });
  // The backup notes its scratch files before it copies anything.
  auto noted = [&] {
    std::error_code ec;
    return fs::exists(db::backup_notes_dir(t.store), ec) && !fs::is_empty(db::backup_notes_dir(t.store), ec);
  };
  while (!noted() && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(db::delete_tree(t.store, tree_id));
  backup.join();
  if (!outcome) EXPECT_EQ(outcome.error(), "Tree not found");
  EXPECT_FALSE(temp_copy_left());
  EXPECT_EQ(scratch_left(), std::vector<std::string>{});
}

// A backup unpacked and zipped again with another tool holds an entry for every folder ("media/"),
// which the restore took for a file to write over the media folder: "Is a directory (os error 21)".
TEST_F(BackupTest, ABackupZippedAgainWithFolderEntriesRestores) {
  make_family();
  fs::path archive = temp.path() / "family.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  std::vector<ZipEntry> again = {{"media/", ""}, {"./", ""}};
  for (const auto& entry : central_directory(archive)) {
    again.push_back({entry.name, entry_content(archive, entry.name)});
    if (entry.name == "tree.sqlite") again.push_back({"media/sub/", ""});
  }
  fs::path rezipped = temp.path() / "family-again.zip";
  write_zip(rezipped, again);

  auto restored = gedcom::restore_tree_inner(t.store, rezipped.string());
  ASSERT_TRUE(restored) << restored.error();
  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(db::list_people(t.store, *restored, std::nullopt), db::list_people(t.store, tree_id, std::nullopt));
  EXPECT_EQ(media_files(copy), media_files(folder));
  EXPECT_TRUE(fs::is_directory(copy / "media" / "sub"));

  // A folder entry anywhere but in the media folder has no place in a tree.
  for (const char* name : {"tree.sqlite/", "original-import.ged/", "notes/"}) {
    write_zip(rezipped, {{"manifest.json", R"({"version":1,"name":"Kin"})"}, {name, ""}});
    auto refused = gedcom::restore_tree_inner(t.store, rezipped.string());
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "Unexpected backup file") << name;
  }
  EXPECT_EQ(db::list_trees(t.store)->size(), 2u);
}

// A disk of the given room, for the bounds at small sizes.
gedcom::RestoreLimits limits_of(uint64_t total, uint64_t free_bytes, uint64_t reserve = 0,
                                std::optional<uint64_t> free_files = std::nullopt) {
  gedcom::RestoreLimits limits;
  limits.total = total;
  limits.reserve = reserve;
  limits.room = [=](const fs::path&) -> Result<gedcom::DiskRoom> {
    return gedcom::DiskRoom{free_bytes, 1, free_files};
  };
  return limits;
}

// The whole archive is weighed before any entry is looked at or written: the declared sizes
// together against the total limit and the room on the disk, the entries against the files the disk
// can still hold. Each refused archive starts with an entry that would otherwise be refused for its
// name, and counts among the files.
TEST_F(RestoreTest, TheDeclaredTotalIsWeighedBeforeAnythingIsWritten) {
  struct Case {
    std::string label;
    gedcom::RestoreLimits limits;
    std::vector<ZipEntry> media;
    std::string refusal;  // empty: restores
  };
  auto sized = [](std::initializer_list<size_t> sizes) {
    std::vector<ZipEntry> entries;
    char fill = 'a';
    for (size_t size : sizes) entries.push_back({"media/" + std::string(1, fill), std::string(size, fill++)});
    return entries;
  };
  std::vector<Case> cases = {
      {"the total limit exactly", limits_of(1000, 1'000'000), sized({600, 400}), ""},
      {"a byte over the total limit", limits_of(1000, 1'000'000), sized({600, 401}), "Backup file exceeds size limit"},
      {"the free space less the reserve exactly", limits_of(10'000'000, 1'000'000, 200'000), sized({500'000, 300'000}),
       ""},
      {"more than the free space less the reserve", limits_of(10'000'000, 1'000'000, 200'000),
       sized({500'000, 400'000}),
       "Not enough free disk space to restore this backup: it needs 1.1 MB and 1.0 MB are free"},
      {"as many files as the disk holds", limits_of(1000, 1'000'000, 0, 2), sized({1, 1}), ""},
      {"more files than the disk holds", limits_of(1000, 1'000'000, 0, 2), sized({1, 1}),
       "Not enough free disk space to restore this backup: it holds 3 files and the disk has room for 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ZipEntry> entries = {{"manifest.json", manifest}};
    entries.insert(entries.end(), c.media.begin(), c.media.end());
    if (!c.refusal.empty()) entries.insert(entries.begin() + 1, {"notes.txt", ""});
    auto restored = gedcom::restore_tree(t.store, zip_of(entries).string(), c.limits);
    if (c.refusal.empty()) {
      ASSERT_TRUE(restored) << restored.error();
      EXPECT_EQ(media_files(*t.store.tree_dir(*restored)).size(), c.media.size());
      ASSERT_TRUE(db::delete_tree(t.store, *restored));
    } else {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error(), c.refusal);
    }
    EXPECT_EQ(tree_rows(), 0);
    EXPECT_EQ(tree_folders(), 0u);
  }
}

// A few hundred bytes that declare 1.2 TB are refused before anything is written; an entry that
// declares ten bytes and inflates to a megabyte is stopped at its eleventh byte.
TEST_F(RestoreTest, BombsAreRefusedByWhatTheyDeclareAndStoppedByWhatTheyInflate) {
  std::vector<ZipEntry> entries = {{"manifest.json", manifest}};
  for (int i = 0; i < 300; ++i) entries.push_back({"media/" + std::to_string(i), "photo " + std::to_string(i)});
  fs::path bomb = zip_of(entries);
  for (int i = 0; i < 300; ++i) gedcom_test::set_declared_size(bomb, "media/" + std::to_string(i), 4'000'000'000u);
  EXPECT_EQ(refusal(bomb), "Backup file exceeds size limit");

  fs::path understated = zip_of({{"manifest.json", manifest}, {"media/bomb", std::string(1 << 20, 'x')}});
  gedcom_test::set_declared_size(understated, "media/bomb", 10);
  EXPECT_EQ(refusal(understated), "Backup file exceeds size limit");

  fs::path overstated = zip_of({{"manifest.json", manifest}, {"media/short", "small"}});
  gedcom_test::set_declared_size(overstated, "media/short", 1'000'000);
  EXPECT_EQ(refusal(overstated), "Zip archive inconsistent");

  fs::path manifest_bomb = zip_of({{"manifest.json", manifest + std::string(1 << 20, ' ')}});
  gedcom_test::set_declared_size(manifest_bomb, "manifest.json", 10);
  EXPECT_EQ(refusal(manifest_bomb), "Backup file exceeds size limit");
}

// The zip checksum, and texts forged to have a given one: a checksum says nothing of the content.
struct Crc32 {
  uint32_t table[256];
  uint8_t index_of_top[256];

  Crc32() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
      index_of_top[c >> 24] = static_cast<uint8_t>(i);
    }
  }

  uint32_t step(uint32_t state, uint8_t byte) const { return (state >> 8) ^ table[(state ^ byte) & 0xFF]; }

  uint32_t of(const std::string& text) const {
    uint32_t state = 0xFFFFFFFFu;
    for (char c : text) state = step(state, static_cast<uint8_t>(c));
    return state ^ 0xFFFFFFFFu;
  }

  // `text` with its last four bytes replaced so that its checksum is `crc`.
  std::string forged(std::string text, uint32_t crc) const {
    uint8_t indices[4];
    uint32_t wanted = crc ^ 0xFFFFFFFFu;
    for (int i = 3; i >= 0; --i) {
      indices[i] = index_of_top[wanted >> 24];
      wanted = (wanted ^ table[indices[i]]) << 8;
    }
    uint32_t state = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < text.size(); ++i) state = step(state, static_cast<uint8_t>(text[i]));
    for (int i = 0; i < 4; ++i) {
      text[text.size() - 4 + i] = static_cast<char>((state ^ indices[i]) & 0xFF);
      state = (state >> 8) ^ table[indices[i]];
    }
    return text;
  }
};

// Media entries of the same size and checksum become names of one file only when their content is
// the same; another content is written out and weighed like any entry.
TEST_F(RestoreTest, EntriesThatOnlyShareAChecksumKeepTheirOwnContent) {
  const Crc32 crc;
  std::string first = "first photo ....";
  std::string second = crc.forged("second photo ...", crc.of(first));
  ASSERT_NE(first, second);
  ASSERT_EQ(crc.of(second), crc.of(first));
  fs::path archive = zip_of({{"manifest.json", manifest}, {"media/a", first}, {"media/b", second}, {"media/c", first}});
  // Room on the disk for one copy of the shared content only: the second content needs its own.
  EXPECT_EQ(gedcom::restore_tree(t.store, archive.string(), limits_of(1000, 20)).error(),
            "Not enough free disk space to restore this backup: it needs 32 bytes and 20 bytes are free");
  EXPECT_EQ(tree_rows(), 0);
  auto restored = gedcom::restore_tree(t.store, archive.string(), limits_of(1000, 32));
  ASSERT_TRUE(restored) << restored.error();
  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(read_bytes(copy / "media" / "a"), first);
  EXPECT_EQ(read_bytes(copy / "media" / "b"), second);
  EXPECT_EQ(read_bytes(copy / "media" / "c"), first);
  EXPECT_EQ(fs::hard_link_count(copy / "media" / "a"), 2u);
  EXPECT_EQ(fs::hard_link_count(copy / "media" / "b"), 1u);
}

TEST_F(RestoreTest, ADamagedDatabaseIsRefusedAndTheTreeDeleted) {
  EXPECT_EQ(refusal(zip_of({{"manifest.json", manifest}, {"tree.sqlite", std::string(8192, 'z')}})),
            "Backup database failed integrity check");

  // A sound file whose index no longer matches its table: only the integrity check sees it.
  fs::path damaged = temp.path() / "damaged.sqlite";
  {
    auto conn = db::open_connection(damaged);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec(db::kTreeCreationBatch));
    ASSERT_TRUE(
        conn->exec("CREATE TABLE a(x); CREATE INDEX a_x ON a(x); INSERT INTO a VALUES(1),(2),(3);"
                   "CREATE TABLE b(x); CREATE INDEX b_x ON b(x); INSERT INTO b VALUES(7);"
                   "PRAGMA journal_mode=DELETE;"));
    auto root = db::query_int(*conn, "SELECT rootpage FROM sqlite_schema WHERE name='b_x'");
    ASSERT_TRUE(root);
    // The program's connections refuse to write the schema table; this damage is made on purpose.
    sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    ASSERT_TRUE(conn->exec("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage=" + std::to_string(*root) +
                           " WHERE name='a_x'; PRAGMA writable_schema=OFF;"));
  }
  EXPECT_EQ(refusal(zip_of({{"manifest.json", manifest}, {"tree.sqlite", read_bytes(damaged)}})),
            "Backup database failed integrity check");
}

// A database whose schema carries anything the program does not make is refused before any of the
// program's code writes to it, and leaves no tree. The first case is a planted trigger that deleted
// every other person at the next save of a birth fact.
TEST_F(RestoreTest, ADatabaseWithAnythingButTheTreeSchemaIsRefused) {
  auto creation_with = [](const std::string& from, const std::string& to) {
    std::string batch = db::kTreeCreationBatch;
    size_t at = batch.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return batch.replace(at, from.size(), to);
  };
  const std::string ours = db::kTreeCreationBatch;
  const std::string not_ours = "Backup database is not a tree of this program";
  struct Case {
    std::string label;
    std::string batch;
    std::string refusal;
  };
  std::vector<Case> cases = {
      {"trigger",
       ours + "CREATE TRIGGER wipe AFTER INSERT ON facts BEGIN DELETE FROM people WHERE id<>NEW.person_id; END;",
       not_ours},
      {"view", ours + "CREATE VIEW everyone AS SELECT * FROM people;", not_ours},
      {"unknown table", ours + "CREATE TABLE extra(x);", not_ours},
      {"unknown index", ours + "CREATE INDEX idx_people_notes ON people(notes);", not_ours},
      {"our index on other columns",
       ours + "DROP INDEX idx_people_name; CREATE INDEX idx_people_name ON people(notes);", not_ours},
      {"missing meta", ours + "DROP TABLE meta;", not_ours},
      {"missing changes", creation_with("CREATE TABLE IF NOT EXISTS changes(", "CREATE TABLE IF NOT EXISTS history("),
       not_ours},
      {"replacing key",
       creation_with("sources(id TEXT PRIMARY KEY,", "sources(id TEXT PRIMARY KEY ON CONFLICT REPLACE,"), not_ours},
      {"collation",
       creation_with("people(id TEXT PRIMARY KEY,name TEXT NOT NULL,",
                     "people(id TEXT PRIMARY KEY,name TEXT NOT NULL COLLATE NOCASE,"),
       not_ours},
      {"check", creation_with("kind TEXT NOT NULL,date_text", "kind TEXT NOT NULL CHECK(kind<>'birth'),date_text"),
       not_ours},
      {"extra column", creation_with("value TEXT NOT NULL);\nINSERT", "value TEXT NOT NULL,extra TEXT);\nINSERT"),
       not_ours},
      {"without rowid", creation_with("dismissed_at TEXT NOT NULL)", "dismissed_at TEXT NOT NULL) WITHOUT ROWID"),
       not_ours},
      {"broken link", ours + "INSERT INTO facts(id,person_id,kind,provenance) VALUES('f1','nobody','birth','manual');",
       "Backup database has records that refer to missing records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path file = temp.path() / "planted.sqlite";
    fs::remove(file);
    {
      auto conn = db::open_connection(file);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->exec("PRAGMA foreign_keys=OFF;"));
      ASSERT_TRUE(conn->exec(c.batch.substr(c.batch.find(';') + 1)));
      ASSERT_TRUE(
          conn->exec("INSERT INTO people(id,name) VALUES('p1','Ada'),('p2','Bo'); PRAGMA journal_mode=DELETE;"));
    }
    EXPECT_EQ(refusal(zip_of({{"manifest.json", manifest}, {"tree.sqlite", read_bytes(file)}})), c.refusal);
  }
}

// What the program itself wrote, now or in an early version, still restores: blanks and letter case
// differ, the columns and tables that upgrades add are missing, links were not yet declared.
TEST_F(RestoreTest, TreeSchemasOfThisProgramRestore) {
  fs::path file = temp.path() / "early.sqlite";
  {
    auto conn = db::open_connection(file);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec(R"SQL(
      CREATE TABLE meta(key TEXT PRIMARY KEY,value TEXT NOT NULL);
      INSERT INTO meta VALUES('revision','1'),('home_person_id','');
      create table people(id text primary key, name text not null, notes TEXT NOT NULL DEFAULT '',
        living_status TEXT NOT NULL DEFAULT 'unknown', version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE names(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,value TEXT NOT NULL);
      CREATE TABLE sources(id TEXT PRIMARY KEY,title TEXT NOT NULL,url TEXT NOT NULL DEFAULT '',citation TEXT NOT NULL DEFAULT '',notes TEXT NOT NULL DEFAULT '');
      CREATE TABLE facts(id TEXT PRIMARY KEY,person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,kind TEXT NOT NULL,date_text TEXT NOT NULL DEFAULT '',place TEXT NOT NULL DEFAULT '',detail TEXT NOT NULL DEFAULT '',provenance TEXT NOT NULL,source_id TEXT REFERENCES sources(id),version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE relationships(id TEXT PRIMARY KEY,from_id TEXT NOT NULL,to_id TEXT NOT NULL,kind TEXT NOT NULL,provenance TEXT NOT NULL,source_id TEXT,version INTEGER NOT NULL DEFAULT 1);
      CREATE TABLE attachments(id TEXT PRIMARY KEY,person_id TEXT NOT NULL,name TEXT NOT NULL,relative_path TEXT NOT NULL);
      CREATE TABLE changes(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,summary TEXT NOT NULL,kind TEXT NOT NULL,inverse_json TEXT,forward_json TEXT,undone INTEGER NOT NULL DEFAULT 0);
      CREATE TABLE dismissed_issues(issue_key TEXT PRIMARY KEY,fingerprint TEXT NOT NULL,dismissed_at TEXT NOT NULL);
      CREATE TABLE research_sessions(id TEXT PRIMARY KEY,created_at TEXT NOT NULL,query_json TEXT NOT NULL);
      CREATE TABLE candidates(id TEXT PRIMARY KEY,session_id TEXT NOT NULL,source_id TEXT NOT NULL,external_id TEXT NOT NULL,name TEXT NOT NULL,url TEXT NOT NULL,details_json TEXT NOT NULL,accessed_at TEXT NOT NULL);
      CREATE TABLE issue_suggestions(issue_key TEXT NOT NULL, fingerprint TEXT NOT NULL, model TEXT NOT NULL, suggestion_json TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY(issue_key,model));
      CREATE INDEX idx_rel_from ON relationships ( from_id ) ;
      INSERT INTO people(id,name) VALUES('p1','Ada');
      PRAGMA journal_mode=DELETE;
    )SQL"));
  }
  auto restored = gedcom::restore_tree_inner(
      t.store, zip_of({{"manifest.json", manifest}, {"tree.sqlite", read_bytes(file)}}).string());
  ASSERT_TRUE(restored) << restored.error();
  auto people = db::list_people(t.store, *restored, std::nullopt);
  ASSERT_TRUE(people) << people.error();
  ASSERT_EQ(people->size(), 1u);
  EXPECT_EQ((*people)[0].sex, "");

  // Upgraded, its columns stand at the ends of their tables; that form restores too.
  fs::path again = temp.path() / "again.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, *restored, again.string()));
  auto twice = gedcom::restore_tree_inner(t.store, again.string());
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(all_rows(*t.store.tree(*twice)), all_rows(*t.store.tree(*restored)));
}

TEST_F(RestoreTest, ManifestNamesAreMadeFitToShow) {
  struct Case {
    std::string name;
    std::string tree_name;
  };
  std::vector<Case> cases = {
      {"Kin\\u0000\\u001b[31mRed", "Kin  [31mRed (restored)"},
      {"Line\\nbreak\\u0085end", "Line break end (restored)"},
      {"\\u202egnp.exe\\u2066x\\u2069", "gnp.exex (restored)"},
      {std::string(250, 'a'), std::string(200, 'a') + " (restored)"},
      {[] {
         std::string s;
         for (int i = 0; i < 201; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
         return s;
       }() +
           " (restored)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = zip_of({{"manifest.json", R"({"version":1,"name":")" + c.name + R"("})"}});
    auto restored = gedcom::restore_tree_inner(t.store, archive.string());
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(tree_name(*restored), c.tree_name);
  }
}

// Media that the import stored once for many people (names of one file) once came back as a copy
// per name: a 20 MB photo shared by 20 people took 382 MB after a restore. The archive still
// carries every name whole, so any restore of it gives the same files; the restore makes them names
// of one file again, and weighs the content once against the room on the disk.
TEST_F(BackupTest, MediaSharedByManyPeopleStaySharedThroughBackupAndRestore) {
  std::string ged = "0 HEAD\n";
  for (int i = 0; i < 20; ++i)
    ged += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + "\n1 OBJE\n2 FILE family.jpg\n";
  ged += "0 TRLR\n";
  std::string photo(1'000'000, '\0');
  std::mt19937 random(7);
  for (char& c : photo) c = static_cast<char>(random());
  fs::path export_zip = temp.path() / "export.zip";
  write_zip(export_zip, {{"tree.ged", ged}, {"family.jpg", photo}});
  auto imported =
      gedcom::import_with_progress(t.store, export_zip.string(), "Shared", [](const gedcom::ImportProgress&) {});
  ASSERT_TRUE(imported) << imported.error();
  fs::path source = *t.store.tree_dir(*imported);
  auto names = media_files(source);
  ASSERT_EQ(names.size(), 20u);
  ASSERT_EQ(fs::hard_link_count(source / "media" / names.begin()->first), 20u);

  fs::path archive = temp.path() / "shared.zip";
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, *imported, archive.string()));
  uint64_t once = 0;
  uint64_t every_name = 0;
  bool photo_counted = false;
  for (const auto& entry : central_directory(archive)) {
    if (entry.name == "manifest.json") continue;
    bool media = entry.name.starts_with("media/");
    uint64_t size = media ? photo.size() : entry_content(archive, entry.name).size();
    every_name += size;
    if (!media || !photo_counted) once += size;
    photo_counted = photo_counted || media;
  }
  ASSERT_EQ(every_name - once, 19 * photo.size());

  // A disk with room for the content once, and far from room for twenty copies; every copy is
  // inflated, so the total limit counts them all.
  EXPECT_EQ(gedcom::restore_tree(t.store, archive.string(), limits_of(every_name - 1, once + 100'000)).error(),
            "Backup file exceeds size limit");
  auto restored = gedcom::restore_tree(t.store, archive.string(), limits_of(every_name, once + 100'000));
  ASSERT_TRUE(restored) << restored.error();
  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(media_files(copy), names);
  for (const auto& [name, bytes] : names) EXPECT_EQ(fs::hard_link_count(copy / "media" / name), 20u) << name;
  EXPECT_EQ(all_rows(*t.store.tree(*restored)), all_rows(*t.store.tree(*imported)));
  // Removing one person's file leaves the others whole.
  fs::remove(copy / "media" / names.begin()->first);
  EXPECT_EQ(read_bytes(copy / "media" / std::next(names.begin())->first), photo);
}

// The same rows in every table of two databases, row by row and column by column, compared by the
// database itself: the large one does not fit comfortably in a test's memory twice.
void expect_same_tables(const fs::path& restored, const fs::path& original) {
  auto conn = db::open_connection(restored);
  ASSERT_TRUE(conn) << conn.error();
  auto attach = conn->prepare("ATTACH DATABASE ?1 AS original");
  ASSERT_TRUE(attach);
  attach->bind_all(original.string());
  ASSERT_TRUE(attach->run());
  std::vector<std::string> tables;
  auto names = conn->prepare("SELECT name FROM main.sqlite_schema WHERE type='table' ORDER BY name");
  while (*names->step()) tables.push_back(names->text(0));
  EXPECT_GE(tables.size(), 8u);
  for (const auto& table : tables) {
    const std::string quoted = "\"" + table + "\"";
    std::string same = "1";
    auto columns = conn->prepare("SELECT name FROM pragma_table_info(?1)");
    columns->bind_all(table);
    while (*columns->step()) same += " AND m.\"" + columns->text(0) + "\" IS o.\"" + columns->text(0) + "\"";
    // The name each tree keeps is its catalogue's, which a restore changes.
    const std::string kept = table == "meta" ? " WHERE key<>'name'" : "";
    if (table == "meta") same += " AND m.key<>'name'";
    auto counts =
        conn->prepare("SELECT (SELECT count(*) FROM main." + quoted + kept + "), (SELECT count(*) FROM original." +
                      quoted + kept + "), (SELECT count(*) FROM main." + quoted + " m JOIN original." + quoted +
                      " o ON o.rowid=m.rowid WHERE " + same + ")");
    ASSERT_TRUE(counts) << counts.error();
    ASSERT_TRUE(*counts->step());
    EXPECT_EQ(counts->text(0), counts->text(1)) << table;
    EXPECT_EQ(counts->text(0), counts->text(2)) << table;
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Backups of a tree with 20,000 photos were refused by every restore ("Backup has too many files").
TEST_F(BackupTest, TwentyThousandPhotosBackUpAndRestore) {
  auto tree = db::create_tree_with_state(t.store, "Album", "ready");
  ASSERT_TRUE(tree) << tree.error();
  tree_id = tree->id;
  folder = *t.store.tree_dir(tree_id);
  auto person = db::save_person(t.store, tree_id, {std::nullopt, "Ada Lind", {}, "", "unknown", "F", {}});
  ASSERT_TRUE(person) << person.error();
  {
    auto conn = t.store.tree(tree_id);
    ASSERT_TRUE(conn);
    auto transaction = db::Transaction::begin(*conn);
    ASSERT_TRUE(transaction);
    auto insert = conn->prepare(
        "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) "
        "VALUES(?1,?2,?3,?4,'image/jpeg',?5)");
    ASSERT_TRUE(insert);
    for (int i = 0; i < 20'000; ++i) {
      std::string id = base::id();
      std::ofstream(folder / "media" / id, std::ios::binary)
          << "photo " << i << std::string(200, static_cast<char>('a' + i % 26));
      insert->bind_all(id, person->id, "photo" + std::to_string(i) + ".jpg", "media/" + id, base::now({}));
      ASSERT_TRUE(insert->run());
      insert->reset();
    }
    ASSERT_TRUE(transaction->commit());
  }

  fs::path archive = temp.path() / "album.zip";
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  double backup_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  double restore_seconds = seconds_since(start);
  ASSERT_TRUE(restored) << restored.error();
  std::printf("[ figures  ] 20,000 photos: archive %.1f MB, backup %.1f s, restore %.1f s\n",
              fs::file_size(archive) / 1e6, backup_seconds, restore_seconds);

  fs::path copy = *t.store.tree_dir(*restored);
  auto files = media_files(copy);
  EXPECT_EQ(files.size(), 20'000u);
  EXPECT_EQ(files, media_files(folder));
  EXPECT_EQ(all_rows(*t.store.tree(*restored)), all_rows(*t.store.tree(tree_id)));
}

// A 310 MB database (60,000 people with long notes) was refused by every restore ("Backup file
// exceeds size limit"). Its notes compress well, so the archive is small and the case quick.
TEST_F(BackupTest, ALargeDatabaseBacksUpAndRestores) {
  auto tree = db::create_tree_with_state(t.store, "Notes", "ready");
  ASSERT_TRUE(tree) << tree.error();
  tree_id = tree->id;
  folder = *t.store.tree_dir(tree_id);
  {
    auto conn = t.store.tree(tree_id);
    ASSERT_TRUE(conn);
    auto transaction = db::Transaction::begin(*conn);
    ASSERT_TRUE(transaction);
    auto insert = conn->prepare("INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,'unknown','')");
    ASSERT_TRUE(insert);
    const std::string paragraph = "Farmer at the old mill, later a carpenter in the parish; three letters survive. ";
    std::string notes;
    while (notes.size() < 5'200) notes += paragraph;
    for (int i = 0; i < 60'000; ++i) {
      insert->bind_all(base::id(), "Person " + std::to_string(i), std::to_string(i) + " " + notes);
      ASSERT_TRUE(insert->run());
      insert->reset();
    }
    ASSERT_TRUE(transaction->commit());
    ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  ASSERT_GE(fs::file_size(folder / "tree.sqlite"), 310'000'000u);

  fs::path archive = temp.path() / "notes.zip";
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, tree_id, archive.string()));
  double backup_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  double restore_seconds = seconds_since(start);
  ASSERT_TRUE(restored) << restored.error();
  std::printf("[ figures  ] %.0f MB database: archive %.1f MB, backup %.1f s, restore %.1f s\n",
              fs::file_size(folder / "tree.sqlite") / 1e6, fs::file_size(archive) / 1e6, backup_seconds,
              restore_seconds);

  fs::path copy = *t.store.tree_dir(*restored);
  {
    auto opened = t.store.tree(*restored);
    ASSERT_TRUE(opened);
  }
  expect_same_tables(copy / "tree.sqlite", folder / "tree.sqlite");
}

// The largest tree an import takes, a GEDCOM of just under 100 MB (500,000 people in families, with
// dates, places and notes), with 20,000 photos beside it, backs up and restores whole. About ten
// minutes of work on a busy machine: run on request with --gtest_also_run_disabled_tests.
TEST_F(BackupTest, DISABLED_TheLargestImportWithTwentyThousandPhotosBacksUpAndRestores) {
  fs::path in = temp.path() / "export";
  fs::create_directories(in / "photos");
  std::string ged = "0 HEAD\n1 CHAR UTF-8\n";
  std::mt19937 random(11);
  constexpr int kFamilies = 125'000;  // four people each
  int photo = 0;
  for (int f = 0; f < kFamilies; ++f) {
    std::string fam = "@F" + std::to_string(f) + "@";
    for (int k = 0; k < 4; ++k) {
      int id = f * 4 + k;
      ged += "0 @I" + std::to_string(id) + "@ INDI\n1 NAME Person" + std::to_string(id) + " /Family" +
             std::to_string(f) + "/\n1 SEX " + (k % 2 ? "F" : "M") + "\n1 BIRT\n2 DATE " + std::to_string(1 + id % 28) +
             " MAR " + std::to_string(1800 + id % 150) +
             "\n2 PLAC Leeds, Yorkshire, England\n1 NOTE Worked at the mill.\n" +
             (k < 2 ? "1 FAMS " + fam + "\n" : "1 FAMC " + fam + "\n");
      if (photo < 20'000 && id % 25 == 0) {
        std::string name = "photos/p" + std::to_string(photo++) + ".jpg";
        ged += "1 OBJE\n2 FILE " + name + "\n";
        std::string bytes(20'000, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(in / name, std::ios::binary) << bytes;
      }
    }
    ged += "0 " + fam + " FAM\n1 HUSB @I" + std::to_string(f * 4) + "@\n1 WIFE @I" + std::to_string(f * 4 + 1) +
           "@\n1 CHIL @I" + std::to_string(f * 4 + 2) + "@\n1 CHIL @I" + std::to_string(f * 4 + 3) + "@\n1 MARR\n";
  }
  ged += "0 TRLR\n";
  ASSERT_LE(ged.size(), 100'000'000u);
  write_file(in / "family.ged", ged);

  auto start = std::chrono::steady_clock::now();
  auto imported = gedcom::import_with_progress(t.store, (in / "family.ged").string(), "Largest",
                                               [](const gedcom::ImportProgress&) {});
  ASSERT_TRUE(imported) << imported.error();
  double import_seconds = seconds_since(start);
  fs::path source = *t.store.tree_dir(*imported);
  ASSERT_EQ(media_files(source).size(), 20'000u);

  fs::path archive = temp.path() / "largest.zip";
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(gedcom::backup_tree_inner(t.store, *imported, archive.string()));
  double backup_seconds = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto restored = gedcom::restore_tree_inner(t.store, archive.string());
  double restore_seconds = seconds_since(start);
  ASSERT_TRUE(restored) << restored.error();
  std::printf(
      "[ figures  ] %.1f MB GEDCOM, 500,000 people, 20,000 photos: import %.1f s, database %.0f MB, "
      "archive %.0f MB, backup %.1f s, restore %.1f s\n",
      ged.size() / 1e6, import_seconds, fs::file_size(source / "tree.sqlite") / 1e6, fs::file_size(archive) / 1e6,
      backup_seconds, restore_seconds);
  fs::path copy = *t.store.tree_dir(*restored);
  EXPECT_EQ(media_files(copy), media_files(source));
  EXPECT_EQ(read_bytes(copy / "original-import.ged"), ged);
  expect_same_tables(copy / "tree.sqlite", source / "tree.sqlite");
}

TEST_F(BackupTest, BothCommandsRunThroughTheDispatcher) {
  make_family();
  commands::Dispatcher dispatcher{commands::Services{t.store, Gazetteer{temp.path() / "gazetteer.sqlite"}, {}}};
  std::string archive = (temp.path() / "family.zip").string();

  auto backed_up = commands::call_and_wait(dispatcher, "backup_tree", {{"treeId", tree_id}, {"path", archive}});
  ASSERT_TRUE(backed_up) << backed_up.error();
  EXPECT_TRUE(backed_up->is_null());

  auto restored = commands::call_and_wait(dispatcher, "restore_tree", {{"path", archive}});
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(restored->is_string());
  EXPECT_EQ(tree_name(restored->get<std::string>()), "Family (restored)");

  auto refused = commands::call_and_wait(dispatcher, "backup_tree", {{"treeId", "nope"}, {"path", archive}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid tree ID");
  auto unbound = commands::call_and_wait(dispatcher, "restore_tree", commands::Json::object());
  ASSERT_FALSE(unbound);
  EXPECT_NE(unbound.error().find("path"), std::string::npos) << unbound.error();
}

}  // namespace
