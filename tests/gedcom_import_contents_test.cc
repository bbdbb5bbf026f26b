// What an import leaves behind, whole: every row of every table, the schema, the files beside the
// database, the issue list, the preview and the progress messages, for the sample files, a
// generated tree and a file with local media. Each is held against a fingerprint of what the import
// wrote before its writing was made faster, so that no speed-up changes what a user gets.
//
// On a mismatch the full dump is written next to the test's binary for a diff against a build of
// the earlier import: the fingerprints are only the memory of that dump.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/store.h"
#include "gedcom/import.h"
#include "gedcom/preview.h"
#include "gedcom_generator.h"
#include "gedcom_test_files.h"
#include "issues/list_issues.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestStore;

const fs::path kSamples = WENDRAKE_SAMPLES_DIR;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// True when a lower-case hyphenated UUID starts at `at`.
bool uuid_at(const std::string& text, size_t at) {
  if (at + 36 > text.size()) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = text[at + i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !is_hex(c)) return false;
  }
  return true;
}

// Ids are random, so each stands in the dump as the row that holds it ("facts#12": the twelfth row
// written into facts); an id that no row holds is numbered by where it first appears.
class IdLabels {
 public:
  void add(const std::string& id, std::string label) { labels_.emplace(id, std::move(label)); }

  std::string replace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      if (uuid_at(text, i)) {
        std::string id = text.substr(i, 36);
        auto found = labels_.find(id);
        if (found == labels_.end()) found = labels_.emplace(id, "other#" + std::to_string(++others_)).first;
        out += '<' + found->second + '>';
        i += 36;
      } else {
        out += text[i++];
      }
    }
    return out;
  }

 private:
  std::map<std::string, std::string> labels_;
  size_t others_ = 0;
};

std::vector<std::vector<std::string>> rows_of(const db::Connection& conn, const std::string& sql) {
  auto statement = conn.prepare(sql);
  EXPECT_TRUE(statement) << sql << ": " << statement.error();
  std::vector<std::vector<std::string>> rows;
  if (!statement) return rows;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row) << row.error();
    if (!row || !*row) break;
    std::vector<std::string> values;
    for (int c = 0; c < sqlite3_column_count(statement->get()); ++c) {
      values.push_back(statement->is_null(c) ? "NULL" : "'" + statement->text(c) + "'");
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

// The tree as text: catalogue row, settings of the database file, schema, each table's rows in the
// order they were written, whether each table's ids ascend in that order, the files of the tree's
// folder and the issue list.
std::string dump_tree(const Store& store, const std::string& tree_id) {
  std::string out;
  IdLabels labels;
  labels.add(tree_id, "tree");
  {
    auto catalog = store.catalog();
    for (const auto& row : rows_of(*catalog, "SELECT name,state,created_at FROM trees WHERE id='" + tree_id + "'")) {
      out += "catalogue";
      for (const auto& value : row) out += ' ' + value;
      out += '\n';
    }
  }
  auto conn = store.tree(tree_id);
  EXPECT_TRUE(conn) << conn.error();
  if (!conn) return out;
  for (const char* pragma : {"page_size", "journal_mode", "user_version", "application_id", "auto_vacuum", "encoding",
                             "integrity_check", "foreign_key_check"}) {
    out += std::string("pragma ") + pragma + ":";
    for (const auto& row : rows_of(*conn, std::string("PRAGMA ") + pragma)) {
      for (const auto& value : row) out += ' ' + value;
    }
    out += '\n';
  }
  std::vector<std::string> tables;
  for (const auto& row : rows_of(*conn, "SELECT type,name,tbl_name,sql FROM sqlite_schema ORDER BY type,name")) {
    out += "schema";
    for (const auto& value : row) out += ' ' + value;
    out += '\n';
    if (row[0] == "'table'") tables.push_back(row[1].substr(1, row[1].size() - 2));
  }
  for (const auto& table : tables) {
    if (rows_of(*conn, "SELECT 1 FROM pragma_table_info('" + table + "') WHERE name='id'").empty()) continue;
    size_t n = 0;
    std::string previous;
    bool ascending = true;
    for (const auto& row : rows_of(*conn, "SELECT id FROM " + table + " ORDER BY rowid")) {
      labels.add(row[0].substr(1, row[0].size() - 2), table + "#" + std::to_string(++n));
      ascending = ascending && previous < row[0];
      previous = row[0];
    }
    // The import hands these tables' ids out in ascending order; the others' are plain random ids.
    static const std::set<std::string> kAscending = {"people", "names", "sources", "facts", "relationships"};
    if (kAscending.contains(table)) out += "ids of " + table + (ascending ? " ascend\n" : " do not ascend\n");
  }
  // The name the tree keeps of its own is the catalogue's, written by the store whatever the import
  // does: it stays out of the dump, which is held to what the import wrote before the tree kept one.
  EXPECT_EQ(rows_of(*conn, "SELECT value FROM meta WHERE key='name'"),
            rows_of(*store.catalog(), "SELECT name FROM trees WHERE id='" + tree_id + "'"));
  for (const auto& table : tables) {
    out += "table " + table + "\n";
    const std::string kept = table == "meta" ? " WHERE key<>'name'" : "";
    for (const auto& row : rows_of(*conn, "SELECT * FROM " + table + kept + " ORDER BY rowid")) {
      std::string line;
      for (const auto& value : row) line += (line.empty() ? "" : "|") + value;
      out += labels.replace(line) + '\n';
    }
  }
  auto folder = store.tree_dir(tree_id);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(*folder)) {
    std::string name = fs::relative(entry.path(), *folder).string();
    if (name.starts_with("tree.sqlite")) continue;
    files.push_back(labels.replace(name) + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "/"));
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) out += "file " + file + '\n';
  auto issues = issues::list_issues_json(store, tree_id);
  EXPECT_TRUE(issues) << issues.error();
  if (issues) out += "issues " + labels.replace(*issues) + '\n';
  return out;
}

// The preview, the import's messages and the tree it made, as one text.
std::string import_and_dump(const Store& store, const fs::path& file) {
  std::string out;
  auto preview = gedcom::preview(file.string());
  if (preview) {
    out += "preview " + nlohmann::ordered_json(*preview).dump() + '\n';
  } else {
    out += "preview fails: " + preview.error() + '\n';
  }
  std::string messages;
  auto id = gedcom::import_with_progress(store, file.string(), "Imported", [&](const gedcom::ImportProgress& p) {
    messages += nlohmann::ordered_json(p).dump() + '\n';
  });
  out += messages;
  if (!id) return out + "import fails: " + id.error() + '\n';
  return out + dump_tree(store, *id);
}

// 64-bit FNV-1a: a stable fingerprint of a dump, the same on every machine and build.
std::string fingerprint(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

void expect_dump(const Store& store, const fs::path& file, const std::string& expected) {
  SCOPED_TRACE(file.filename().string());
  std::string dump = import_and_dump(store, file);
  std::string got = fingerprint(dump);
  if (got != expected) {
    fs::path kept = fs::path(WENDRAKE_BUILD_DIR) / ("import-dump-" + file.filename().string() + ".txt");
    std::ofstream(kept, std::ios::binary) << dump;
    ADD_FAILURE() << "fingerprint " << got << ", expected " << expected << "; the dump is in " << kept;
  }
}

std::chrono::system_clock::time_point fixed_instant() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
}

struct Case {
  const char* file;
  const char* fingerprint;
};

TEST(GedcomImportContentsTest, EverySampleGivesWhatItGaveBefore) {
  const Case kCases[] = {
      {"555SAMPLE.GED", "953c1583c62b416c"},     {"555SAMPLE16BE.GED", "7f40e7a10436e245"},
      {"555SAMPLE16LE.GED", "3d1c3d9e36769d6f"}, {"MINIMAL555.GED", "1dfd35f982652f30"},
      {"REMARR.GED", "96718023902fa55f"},        {"SSMARR.GED", "a137c8f26f702220"},
      {"bronte.ged", "bbc154ef0f521ae5"},        {"kennedy.ged", "a0abd736bef93f23"},
      {"royal92.ged", "ab7ddcb52b7be007"},       {"pres2020.ged", "446b44f0fa1ccd74"},
  };
  TestStore t;
  t.store.clock.read = fixed_instant;
  for (const auto& c : kCases) expect_dump(t.store, kSamples / c.file, c.fingerprint);
}

TEST(GedcomImportContentsTest, AGeneratedTreeGivesWhatItGaveBefore) {
  TestStore t;
  t.store.clock.read = fixed_instant;
  fs::path file = t.dir.path() / "generated.ged";
  gedcom_test::write_file(file, gedcom_bench::generate_gedcom({.people = 5'000, .seed = 7}));
  expect_dump(t.store, file, "0f266c4bae67be4f");
}

TEST(GedcomImportContentsTest, LocalMediaGiveWhatTheyGaveBefore) {
  TestStore t;
  t.store.clock.read = fixed_instant;
  fs::path folder = t.dir.path() / "with-media";
  gedcom_test::write_file(folder / "photos" / "anna.jpg", std::string("\xFF\xD8\xFF\xE0 not much of a picture", 25));
  gedcom_test::write_file(folder / "census.pdf", "%PDF-1.4 a page");
  gedcom_test::write_file(folder / "tree.ged",
                          "0 HEAD\n1 CHAR UTF-8\n"
                          "0 @I1@ INDI\n1 NAME Anna /Berg/\n1 OBJE\n2 FILE photos/anna.jpg\n2 TITL Anna at ten\n"
                          "1 OBJE @M1@\n1 OBJE\n2 FILE missing.png\n"
                          "0 @I2@ INDI\n1 NAME Nils /Berg/\n1 OBJE @M1@\n1 FAMS @F1@\n"
                          "0 @I3@ INDI\n1 NAME Eva /Lind/\n1 FAMS @F1@\n"
                          "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I3@\n1 CHIL @I1@\n1 MARR\n2 DATE 1901\n"
                          "0 @M1@ OBJE\n1 FILE census.pdf\n"
                          "0 TRLR\n");
  expect_dump(t.store, folder / "tree.ged", "9fe377bb634032ff");
}

}  // namespace
