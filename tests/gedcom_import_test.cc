// Importing GEDCOM files into new trees: the rows, the links, the files, the progress messages and
// the tree that disappears again when an import fails.

#include "gedcom/import.h"

#include <gtest/gtest.h>

#include <set>

#include "db/trees.h"
#include "gedcom/parser.h"
#include "gedcom/preview.h"
#include "gedcom/media.h"
#include "gedcom_test_files.h"
#include "support/odd_files.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using gedcom::ImportProgress;
using gedcom_test::ged;
using gedcom_test::write_file;
using gedcom_test::write_zip;
using testing_support::TempDir;
using testing_support::TestStore;
using Rows = std::vector<std::vector<std::string>>;

const fs::path kSamples = WENDRAKE_SAMPLES_DIR;

// The outcome of one import, together with every progress message its callback received, in the
// order they came.
struct Imported {
  Result<std::string> id;
  std::vector<ImportProgress> messages;
};

Imported import_file(const Store& store, const fs::path& file, std::string_view name = "Imported") {
  // id holds a failure until the import returns and overwrites it. The callback appends to
  // out.messages by reference, so the messages are complete once import_with_progress has
  // returned.
  Imported out{fail("not run"), {}};
  out.id = gedcom::import_with_progress(store, file.string(), name,
                                        [&](const ImportProgress& p) { out.messages.push_back(p); });
  return out;
}

// Every row of a query, each column as text ("NULL" for a null).
Rows query(const Store& store, const std::string& tree_id, const std::string& sql) {
  // Each call opens its own connection to the tree. A failed open or prepare is reported as a test
  // failure and yields no rows.
  auto conn = store.tree(tree_id);
  EXPECT_TRUE(conn) << conn.error();
  if (!conn) return {};
  auto statement = conn->prepare(sql);
  EXPECT_TRUE(statement) << statement.error();
  Rows rows;
  // Stops at the first step that reports no further row.
  while (statement && *statement->step()) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(statement->get()); ++c) {
      row.push_back(statement->is_null(c) ? "NULL" : statement->text(c));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The trees of the catalogue in any state, and the folders under `trees`.
size_t catalogue_size(const Store& store) {
  auto catalog = store.catalog();
  // Counts every catalogue row whatever its state, so a tree left half-made by a failed import
  // would still be counted.
  return static_cast<size_t>(*db::query_int(*catalog, "SELECT count(*) FROM trees"));
}
size_t tree_folders(const Store& store) {
  // Before the first tree is made, the trees folder may not exist yet; that counts as no folders
  // at all.
  if (!fs::exists(store.trees_dir())) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(store.trees_dir()), fs::directory_iterator()));
}

TEST(GedcomImportTest, ProgressMessagesFollowThePhasesAndTheHundreds) {
  TestStore t;
  std::string text = "0 HEAD\n";
  // 250 people, each with one BIRT, so both the people phase and the facts phase total 250.
  for (int i = 1; i <= 250; ++i) {
    text += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Person " + std::to_string(i) + "\n1 BIRT\n";
  }
  for (int i = 1; i <= 200; ++i) text += "0 @S" + std::to_string(i) + "@ SOUR\n";
  // 99 families, each linking two people who exist: one short of a hundred.
  for (int i = 1; i <= 99; ++i) {
    text += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB @I" + std::to_string(2 * i) + "@\n1 WIFE @I" +
            std::to_string(2 * i + 1) + "@\n";
  }
  text += "0 TRLR\n";
  write_file(t.dir.path() / "many.ged", text);
  auto result = import_file(t.store, t.dir.path() / "many.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  // Within a phase, a message goes out at 0, at each full hundred completed, and at the total. 250
  // gives 0, 100, 200 and 250. 200 gives 0, 100 and 200 with no repeat at the end. 99 gives only 0
  // and 99.
  std::vector<ImportProgress> expected = {
      {"reading", 0, 0},     {"copying", 0, 0},        {"people", 0, 250},        {"people", 100, 250},
      {"people", 200, 250},  {"people", 250, 250},     {"sources", 0, 200},       {"sources", 100, 200},
      {"sources", 200, 200}, {"facts", 0, 250},        {"facts", 100, 250},       {"facts", 200, 250},
      {"facts", 250, 250},   {"relationships", 0, 99}, {"relationships", 99, 99}, {"finalizing", 0, 0},
  };
  EXPECT_EQ(result.messages, expected);
  // An ImportProgress converts to JSON with phase, completed and total, in that order.
  nlohmann::ordered_json json = result.messages[3];
  EXPECT_EQ(json.dump(), R"({"phase":"people","completed":100,"total":250})");
}

// One person and nothing else: people sends 0/1 and 1/1. Each phase with a total of 0 sends only
// its 0 of 0 message, not a second one at its total.
TEST(GedcomImportTest, PhasesWithoutItemsSendOnlyTheirFirstMessage) {
  TestStore t;
  write_file(t.dir.path() / "one.ged", ged({"0 HEAD", "0 @I1@ INDI", "0 TRLR"}));
  auto result = import_file(t.store, t.dir.path() / "one.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  std::vector<ImportProgress> expected = {
      {"reading", 0, 0}, {"copying", 0, 0}, {"people", 0, 1},        {"people", 1, 1},
      {"sources", 0, 0}, {"facts", 0, 0},   {"relationships", 0, 0}, {"finalizing", 0, 0},
  };
  EXPECT_EQ(result.messages, expected);
}

TEST(GedcomImportTest, FamiliesBecomeLinksOfTheirKind) {
  TestStore t;
  // Nine people with known ids, two children, and six FAM records that each test one rule for how
  // a family becomes links.
  write_file(t.dir.path() / "links.ged",
             ged({"0 HEAD", "0 @H1@ INDI", "1 NAME H1", "0 @W1@ INDI", "1 NAME W1", "0 @H2@ INDI", "1 NAME H2",
                  "0 @W2@ INDI", "1 NAME W2", "0 @H3@ INDI", "1 NAME H3", "0 @W3@ INDI", "1 NAME W3", "0 @H4@ INDI",
                  "1 NAME H4", "0 @W4@ INDI", "1 NAME W4", "0 @H5@ INDI", "1 NAME H5", "0 @C1@ INDI", "1 NAME C1",
                  "1 FAMC @F2@", "2 PEDI adopted", "0 @C2@ INDI", "1 NAME C2", "1 ADOP", "2 FAMC @F5@",
                  // Married: spouse whatever the letter case of _SREL says.
                  "0 @F1@ FAM", "1 HUSB @H1@", "1 WIFE @W1@", "1 MARR", "1 _SREL MARRIED", "1 CHIL @C1@",
                  // Another _SREL word makes partners, and so does a missing marriage.
                  "0 @F2@ FAM", "1 HUSB @H2@", "1 WIFE @W2@", "1 MARR", "1 _SREL Friends", "1 CHIL @C1@", "0 @F3@ FAM",
                  "1 HUSB @H3@", "1 WIFE @W3@", "1 ENGA", "1 _SREL married", "0 @F4@ FAM", "1 HUSB @H4@", "1 WIFE @W4@",
                  "1 MARR", "1 CHIL @X9@", "1 WIFE @W4@",
                  // A father alone, an unknown partner, and a family of one person twice.
                  "0 @F5@ FAM", "1 HUSB @H5@", "1 WIFE @Z1@", "1 CHIL @C2@", "0 @F6@ FAM", "1 HUSB @H5@", "1 WIFE @H5@",
                  "1 CHIL @H5@", "1 MARR", "0 TRLR"}));
  auto result = import_file(t.store, t.dir.path() / "links.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  // Links are joined to people's names because ids are random, and they are sorted so the order is
  // fixed.
  Rows links = query(t.store, *result.id,
                     "SELECT f.name, t.name, r.kind, r.provenance, ifnull(r.source_id,'NULL') FROM relationships r "
                     "JOIN people f ON f.id=r.from_id JOIN people t ON t.id=r.to_id ORDER BY f.name, t.name, r.kind");
  // How the six families turn into these nine links. F1 is married, so its couple are spouses; C1
  // is adopted into F2, not F1, so F1's parents are unknown_parent. F2's other _SREL word makes
  // partners, and its parents are adoptive. F3 has an ENGA but no MARR, so its couple are partners
  // despite "married". F4's unknown child gives no link, and its repeated WIFE gives one spouse
  // link. In F5, Z1 is unknown, and C2's ADOP makes H5 adoptive. F6 links H5 only to H5, so it
  // gives nothing.
  Rows expected = {
      {"H1", "C1", "unknown_parent", "gedcom", "NULL"},  {"H1", "W1", "spouse", "gedcom", "NULL"},
      {"H2", "C1", "adoptive_parent", "gedcom", "NULL"}, {"H2", "W2", "partner", "gedcom", "NULL"},
      {"H3", "W3", "partner", "gedcom", "NULL"},         {"H4", "W4", "spouse", "gedcom", "NULL"},
      {"H5", "C2", "adoptive_parent", "gedcom", "NULL"}, {"W1", "C1", "unknown_parent", "gedcom", "NULL"},
      {"W2", "C1", "adoptive_parent", "gedcom", "NULL"},
  };
  EXPECT_EQ(links, expected);
  // The relationships phase totals 6, one for each FAM record, even though nine links are written.
  // It is the last message but one because finalizing comes after it.
  EXPECT_EQ(result.messages.at(result.messages.size() - 2), (ImportProgress{"relationships", 6, 6}));
}

TEST(GedcomImportTest, PeopleSourcesAndFactsAreWrittenAsParsed) {
  TestStore t;
  write_file(t.dir.path() / "rows.ged", ged({"0 HEAD",
                                             "0 @R1@ REPO",
                                             "1 NAME County archive",
                                             "0 @R2@ REPO",
                                             "0 @S1@ SOUR",
                                             "1 TITL Parish book",
                                             "1 REPO @R1@",
                                             "0 @S2@ SOUR",
                                             "1 REPO @R2@",
                                             "0 @S3@ SOUR",
                                             "1 TITL Census",
                                             "1 REPO @R9@",
                                             "0 @S4@ SOUR",
                                             "1 TITL Plain",
                                             "0 @I1@ INDI",
                                             "1 NAME Ann /Lee/",
                                             "1 NAME Annie /Lee/",
                                             "1 NAME Ann /Lee/",
                                             "1 NAME //",
                                             "1 SEX F",
                                             "1 NOTE First",
                                             "1 NOTE Second",
                                             "1 BIRT",
                                             "2 DATE ABT 1850",
                                             "2 PLAC Leeds",
                                             "2 SOUR @S1@",
                                             "2 NOTE Born at home",
                                             "1 DEAT",
                                             "2 SOUR @S7@",
                                             "1 OCCU Weaver",
                                             "0 @I2@ INDI",
                                             "1 SEX  m ",
                                             "0 @F1@ FAM",
                                             "1 HUSB @I2@",
                                             "1 WIFE @I1@",
                                             "1 MARR",
                                             "2 DATE 1870",
                                             "0 TRLR"}));
  // The tree name is given with spaces around it; the catalogue and the change's label both hold
  // it trimmed.
  auto result = import_file(t.store, t.dir.path() / "rows.ged", "  Lee family  ");
  ASSERT_TRUE(result.id) << result.id.error();
  const std::string& id = *result.id;

  Rows people =
      query(t.store, id,
            "SELECT name, notes, living_status, sex, ifnull(preferred_birth_fact_id,'NULL') FROM people ORDER BY name");
  // I1's two NOTE lines are joined with a newline. I2 has no NAME, so it is named "Unknown person"
  // with empty notes, and its SEX " m " is stored exactly as written. preferred_birth_fact_id
  // stays NULL even though Ann has a birth.
  EXPECT_EQ(people, (Rows{{"Ann Lee", "First\nSecond", "unknown", "F", "NULL"},
                          {"Unknown person", "", "unknown", " m ", "NULL"}}));
  // names holds only the NAME lines after the first, in file order. That gives "Annie Lee", then
  // the repeat of "Ann Lee", which is not dropped, then "" from "//".
  EXPECT_EQ(query(t.store, id, "SELECT value FROM names ORDER BY rowid"), (Rows{{"Annie Lee"}, {"Ann Lee"}, {""}}));

  Rows sources = query(t.store, id, "SELECT citation, title, url, notes FROM sources ORDER BY citation");
  // S2 has no TITL, so it gets the title "Imported GEDCOM source". A repository with a NAME is
  // written as "Repository: <name> (<pointer>)". A repository without one, or a pointer to no
  // record such as @R9@, gives the pointer alone. With no REPO, the notes are empty.
  EXPECT_EQ(sources, (Rows{{"@S1@", "Parish book", "", "Repository: County archive (@R1@)"},
                           {"@S2@", "Imported GEDCOM source", "", "Repository: @R2@"},
                           {"@S3@", "Census", "", "Repository: @R9@"},
                           {"@S4@", "Plain", "", ""}}));

  Rows facts = query(t.store, id,
                     "SELECT p.name, f.kind, f.date_text, f.place, f.detail, f.provenance, ifnull(s.citation,'NULL') "
                     "FROM facts f JOIN people p ON p.id=f.person_id LEFT JOIN sources s ON s.id=f.source_id "
                     "ORDER BY p.name, f.rowid");
  // The birth keeps its date, place, source and NOTE, and the note becomes its detail. The death's
  // @S7@ names no record, so its source is NULL. OCCU's value becomes the detail. The family's
  // MARR becomes a marriage fact on each spouse.
  EXPECT_EQ(facts, (Rows{{"Ann Lee", "birth", "ABT 1850", "Leeds", "Born at home", "gedcom", "@S1@"},
                         {"Ann Lee", "death", "", "", "", "gedcom", "NULL"},
                         {"Ann Lee", "occupation", "", "", "Weaver", "gedcom", "NULL"},
                         {"Ann Lee", "marriage", "1870", "", "", "gedcom", "NULL"},
                         {"Unknown person", "marriage", "1870", "", "", "gedcom", "NULL"}}));

  Rows changes = query(t.store, id,
                       "SELECT summary, kind, subjects_json, ifnull(inverse_json,'NULL') FROM changes ORDER BY rowid");
  // The tree gets two changes: its creation, then the import. The import change has no inverse and
  // a single subject, the tree, labelled with the trimmed name.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0][0], "Created tree");
  EXPECT_EQ(changes[1][0], "Imported GEDCOM");
  EXPECT_EQ(changes[1][1], "import");
  EXPECT_EQ(changes[1][3], "NULL");
  auto subjects = nlohmann::json::parse(changes[1][2]);
  ASSERT_EQ(subjects.size(), 1u);
  EXPECT_EQ(subjects[0]["kind"], "tree");
  EXPECT_EQ(subjects[0]["label"], "Lee family");
  auto trees = db::list_trees(t.store);
  ASSERT_TRUE(trees) << trees.error();
  ASSERT_EQ(trees->size(), 1u);
  EXPECT_EQ((*trees)[0].id, id);
  EXPECT_EQ((*trees)[0].name, "Lee family");
  EXPECT_EQ((*trees)[0].people_count, 2);
}

// An event's citation written out in words, as some exports give every one, reaches the person's
// notes; a pointer still links the fact to its source.
TEST(GedcomImportTest, EventCitationsInWordsReachThePeoplesNotes) {
  TestStore t;
  write_file(t.dir.path() / "words.ged", ged({"0 HEAD",
                                              "0 @S1@ SOUR",
                                              "1 TITL Parish book",
                                              "0 @I1@ INDI",
                                              "1 NAME Ana /Silva/",
                                              "1 NOTE Own",
                                              "1 BIRT",
                                              "2 DATE 26 JAN 1948",
                                              "2 SOUR Registro 451 da imagem 177 no link",
                                              "3 CONC  https://www.familysearch.org/ark:/61903/3:1:939",
                                              "1 BAPM",
                                              "2 SOUR @S1@",
                                              "2 SOUR Parish book, folio 3",
                                              "0 @I2@ INDI",
                                              "1 NAME Rui /Costa/",
                                              "0 @F1@ FAM",
                                              "1 HUSB @I2@",
                                              "1 WIFE @I1@",
                                              "1 MARR",
                                              "2 SOUR Civil record 1970",
                                              "0 TRLR"}));
  auto result = import_file(t.store, t.dir.path() / "words.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  // A citation given in words is added to the person's notes after their own notes, prefixed
  // "GEDCOM source reference: ", and its CONC text joins it on one line. A worded citation on a
  // family event goes to both spouses with "Family note: " before it.
  EXPECT_EQ(query(t.store, *result.id, "SELECT name, notes FROM people ORDER BY name"),
            (Rows{{"Ana Silva",
                   "Own\n"
                   "GEDCOM source reference: Registro 451 da imagem 177 no link "
                   "https://www.familysearch.org/ark:/61903/3:1:939\n"
                   "GEDCOM source reference: Parish book, folio 3\n"
                   "Family note: GEDCOM source reference: Civil record 1970"},
                  {"Rui Costa", "Family note: GEDCOM source reference: Civil record 1970"}}));
  // Worded citations never make a source link. The birth keeps NULL. The baptism keeps @S1@ from
  // its pointer, even though a worded citation follows it.
  EXPECT_EQ(query(t.store, *result.id,
                  "SELECT p.name, f.kind, f.date_text, ifnull(s.citation,'NULL') FROM facts f "
                  "JOIN people p ON p.id=f.person_id LEFT JOIN sources s ON s.id=f.source_id ORDER BY p.name, f.rowid"),
            (Rows{{"Ana Silva", "birth", "26 JAN 1948", "NULL"},
                  {"Ana Silva", "baptism", "", "@S1@"},
                  {"Ana Silva", "marriage", "", "NULL"},
                  {"Rui Costa", "marriage", "", "NULL"}}));
}

// The copy in the tree folder is named "original-import" followed by the picked file's extension
// in its own case. A file without an extension gets ".ged", and a ZIP is kept whole as ".zip".
TEST(GedcomImportTest, TheOriginalFileIsKeptUnderItsExtension) {
  TestStore t;
  const std::string text = ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "0 TRLR"});
  write_file(t.dir.path() / "in" / "Family.GED", text);
  write_file(t.dir.path() / "in" / "noextension", text);
  write_zip(t.dir.path() / "in" / "export.zip", {{"readme.txt", "hello"}, {"tree.ged", text}});
  struct Case {
    std::string file;
    std::string kept;
  } cases[] = {
      {"Family.GED", "original-import.GED"},
      {"noextension", "original-import.ged"},
      {"export.zip", "original-import.zip"},
  };
  for (const auto& c : cases) {
    auto result = import_file(t.store, t.dir.path() / "in" / c.file);
    ASSERT_TRUE(result.id) << c.file << ": " << result.id.error();
    fs::path folder = t.store.trees_dir() / *result.id;
    EXPECT_EQ(testing_support::read_file(folder / c.kept), testing_support::read_file(t.dir.path() / "in" / c.file))
        << c.file;
  }
}

TEST(GedcomImportTest, LocalMediaAreCopiedIntoTheTree) {
  TestStore t;
  fs::path in = t.dir.path() / "in";
  write_file(in / "photos" / "grandma.jpg", "grandma");
  write_file(in / "scan.PDF", "scan");
  write_file(in / "family.ged", ged({"0 HEAD",
                                     "0 @M1@ OBJE",
                                     "1 FILE photos/grandma.jpg",
                                     "1 TITL Record title",
                                     "0 @I1@ INDI",
                                     "1 NAME A",
                                     "1 OBJE",
                                     "2 FILE photos\\grandma.jpg",
                                     "2 TITL  Grandma ",
                                     "1 OBJE",
                                     "2 FILE photos/grandma.jpg",
                                     "2 TITL   ",
                                     "1 OBJE",
                                     "2 FILE scan.PDF",
                                     "1 OBJE",
                                     "2 FILE https://example.org/x.jpg",
                                     "1 OBJE",
                                     "2 FILE missing.jpg",
                                     "0 @I2@ INDI",
                                     "1 NAME B",
                                     "1 OBJE @M1@",
                                     "0 TRLR"}));
  // Four references resolve: the backslash path, scan.PDF, the slash path with a blank title, and
  // @M1@ from I2. The https address and missing.jpg do not. The parser reports these counts before
  // the import runs.
  auto preview_warnings = gedcom::parse((in / "family.ged").string())->warnings;
  EXPECT_EQ(preview_warnings,
            (std::vector<std::string>{
                "4 locally available media file(s) will be copied into this tree.",
                "2 media reference(s) could not be resolved locally and will remain in the original GEDCOM."}));
  auto result = import_file(t.store, in / "family.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  Rows rows = query(t.store, *result.id,
                    "SELECT p.name, a.name, a.content_type, a.relative_path, a.id, a.created_at FROM attachments a "
                    "JOIN people p ON p.id=a.person_id ORDER BY a.rowid");
  // There is one attachment row for each resolved reference, in the order written.
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::array<std::string, 3>> seen;
  std::set<std::string> files;
  for (const auto& row : rows) {
    seen.push_back({row[0], row[1], row[2]});
    // Each stored file is "media/" followed by the attachment's own id. Two references to the same
    // photo therefore get two files, and files ends with four distinct paths.
    EXPECT_EQ(row[3], "media/" + row[4]);
    EXPECT_FALSE(row[5].empty());
    files.insert(row[3]);
  }
  // The name is the title as written, spaces kept. A blank title falls back to the file's name. A
  // record's TITL reaches the person who points to the record. The content type follows the
  // extension whatever its case.
  EXPECT_EQ(seen, (std::vector<std::array<std::string, 3>>{{"A", " Grandma ", "image/jpeg"},
                                                           {"A", "grandma.jpg", "image/jpeg"},
                                                           {"A", "scan.PDF", "application/pdf"},
                                                           {"B", "Record title", "image/jpeg"}}));
  EXPECT_EQ(files.size(), 4u);
  fs::path folder = t.store.trees_dir() / *result.id;
  EXPECT_EQ(testing_support::read_file(folder / rows[0][3]), "grandma");
  EXPECT_EQ(testing_support::read_file(folder / rows[2][3]), "scan");
  EXPECT_EQ(testing_support::read_file(folder / rows[3][3]), "grandma");
}

TEST(GedcomImportTest, MediaInsideTheArchiveAreCopied) {
  TestStore t;
  fs::path archive = t.dir.path() / "export.zip";
  write_zip(archive, {{"tree.ged", ged({"0 HEAD", "0 @I1@ INDI", "1 OBJE", "2 FILE photos\\a.png", "0 TRLR"})},
                      {"photos/a.png", "png bytes"}});
  auto result = import_file(t.store, archive);
  ASSERT_TRUE(result.id) << result.id.error();
  // A backslash in an archive reference also finds the entry stored under a forward-slash path.
  Rows rows = query(t.store, *result.id, "SELECT name, content_type, relative_path FROM attachments");
  ASSERT_EQ(rows.size(), 1u);
  // The name's path is split at forward slashes only, as the reference wrote it.
  EXPECT_EQ(rows[0][0], "photos\\a.png");
  EXPECT_EQ(rows[0][1], "image/png");
  EXPECT_EQ(testing_support::read_file(t.store.trees_dir() / *result.id / rows[0][2]), "png bytes");
}

// One entry named by twenty people was once inflated and written twenty times. Each person still
// gets an attachment row and a file of their own, but the entry is read once and the other files
// are further names of the first copy: removing one of them leaves the others whole.
TEST(GedcomImportTest, AnEntryReferencedByManyPeopleIsReadOnce) {
  TestStore t;
  std::vector<std::string_view> lines = {"0 HEAD"};
  std::vector<std::string> people;
  for (int i = 0; i < 20; ++i) people.push_back("0 @I" + std::to_string(i) + "@ INDI");
  for (const auto& person : people) {
    lines.push_back(person);
    lines.push_back("1 OBJE");
    lines.push_back("2 FILE photos/family.jpg");
  }
  lines.push_back("0 TRLR");
  std::string text;
  for (auto line : lines) text += std::string(line) + "\n";
  fs::path archive = t.dir.path() / "export.zip";
  write_zip(archive, {{"tree.ged", text}, {"photos/family.jpg", "family photo"}});

  auto result = import_file(t.store, archive);
  ASSERT_TRUE(result.id) << result.id.error();
  // DISTINCT leaves one row for each pair of person and file. Twenty rows with twenty people and
  // twenty paths means each person has a single file of their own.
  Rows rows = query(t.store, *result.id, "SELECT DISTINCT person_id, relative_path FROM attachments");
  ASSERT_EQ(rows.size(), 20u);
  fs::path folder = t.store.trees_dir() / *result.id;
  std::set<std::string> people_with_one;
  std::set<std::string> paths;
  for (const auto& row : rows) {
    people_with_one.insert(row[0]);
    paths.insert(row[1]);
    EXPECT_EQ(testing_support::read_file(folder / row[1]), "family photo");
  }
  EXPECT_EQ(people_with_one.size(), 20u);
  EXPECT_EQ(paths.size(), 20u);
  // A link count of 20 shows that all twenty paths name one copy of the bytes on disk.
  EXPECT_EQ(fs::hard_link_count(folder / rows[0][1]), 20u) << "one copy on disk";
  fs::remove(folder / rows[0][1]);
  // Removing one name of the file leaves the bytes readable through the others.
  EXPECT_EQ(testing_support::read_file(folder / rows[1][1]), "family photo");
}

// The preview once said an entry past its limit would stay unresolved, and then the import refused
// the whole file for it. Now both leave it in the original GEDCOM, and the preview says why before
// the import; nothing of it is inflated. Entries that together declare more than an import takes
// are refused by both, with the same sentence.
TEST(GedcomImportTest, PreviewAndImportAgreeOnMediaEntriesPastTheirLimits) {
  TestStore t;
  fs::path archive = t.dir.path() / "export.zip";
  write_zip(archive,
            {{"tree.ged", ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 OBJE", "2 FILE video.mp4", "1 OBJE",
                               "2 FILE photo.jpg", "0 @I2@ INDI", "1 NAME B", "1 OBJE", "2 FILE video.mp4", "0 TRLR"})},
             {"photo.jpg", "photo"},
             {"video.mp4", "video"}});
  // video.mp4 now declares a size above the 200 MB entry limit, though its stored bytes are tiny.
  // The warning counts references, so the two people pointing at it give "2".
  gedcom_test::set_declared_size(archive, "video.mp4", 256u << 20);
  auto preview = gedcom::preview(archive.string());
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->warnings,
            (std::vector<std::string>{
                "1 locally available media file(s) will be copied into this tree.",
                "2 media file(s) in the ZIP exceed the 200 MB media limit and will remain in the original GEDCOM."}));
  auto result = import_file(t.store, archive);
  ASSERT_TRUE(result.id) << result.id.error();
  Rows rows =
      query(t.store, *result.id, "SELECT p.name, a.relative_path FROM attachments a JOIN people p ON p.id=a.person_id");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "A");
  fs::path folder = t.store.trees_dir() / *result.id;
  EXPECT_EQ(testing_support::read_file(folder / rows[0][1]), "photo");
  // Only the photo reaches the media folder. Nothing of the video is written.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "media"), fs::directory_iterator()), 1);

  // Fifty-one entries of 200 MB each, as declared: more than the 10 GB an import copies.
  std::vector<gedcom_test::ZipEntry> entries = {{"tree.ged", ""}};
  std::string text = "0 HEAD\n0 @I1@ INDI\n1 NAME A\n";
  for (int i = 0; i < 51; ++i) {
    std::string name = "scan" + std::to_string(i) + ".jpg";
    text += "1 OBJE\n2 FILE " + name + "\n";
    entries.push_back({name, "scan"});
  }
  // A fifty-second reference repeats scan0.jpg. The refusal rests on the entries' declared sizes
  // added up, which preview and import both check before copying anything.
  entries.front().content = text + "1 OBJE\n2 FILE scan0.jpg\n0 TRLR\n";
  fs::path many = t.dir.path() / "many.zip";
  write_zip(many, entries);
  for (int i = 0; i < 51; ++i) {
    gedcom_test::set_declared_size(many, "scan" + std::to_string(i) + ".jpg", gedcom::kMediaEntryLimit);
  }
  const std::string over = "Media files in the ZIP exceed the 10 GB import limit";
  EXPECT_EQ(gedcom::preview(many.string()).error(), over);
  auto refused = import_file(t.store, many);
  ASSERT_FALSE(refused.id);
  EXPECT_EQ(refused.id.error(), over);
  // The refused import leaves the earlier tree as the only one, in the catalogue and on disk.
  EXPECT_EQ(catalogue_size(t.store), 1u);
  EXPECT_EQ(tree_folders(t.store), 1u);
}

// An entry that declares 5 bytes and inflates past 200 MB was counted by the preview as a file to
// copy, and then the import refused the whole file for it. Its stored bytes are far more than 5
// bytes can take: the preview says it is damaged, and the import leaves it in the original GEDCOM
// as the preview said, without inflating it. The photo beside it is copied.
TEST(GedcomImportTest, AnEntryThatInflatesPastWhatItDeclaresIsLeftOutByPreviewAndImportAlike) {
  TestStore t;
  fs::path zeros = t.dir.path() / "zeros";
  std::ofstream(zeros).flush();
  // The file is all zeros and deflates to very little, so the archive stays small while its entry
  // inflates to 201 MB.
  fs::resize_file(zeros, 201'000'000);  // a file of holes: no room on the disk, 201 MB to compress
  const std::string text =
      ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 OBJE", "2 FILE bomb.jpg", "1 OBJE", "2 FILE photo.jpg", "0 TRLR"});
  fs::path archive = t.dir.path() / "export.zip";
  {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr) << error;
    ASSERT_GE(zip_file_add(zip, "tree.ged", zip_source_buffer(zip, text.data(), text.size(), 0), 0), 0);
    ASSERT_GE(zip_file_add(zip, "photo.jpg", zip_source_buffer(zip, "photo", 5, 0), 0), 0);
    zip_int64_t bomb = zip_file_add(zip, "bomb.jpg", zip_source_file(zip, zeros.c_str(), 0, -1), 0);
    ASSERT_GE(bomb, 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(bomb), ZIP_CM_DEFLATE, 1), 0);
    ASSERT_EQ(zip_close(zip), 0);
  }
  fs::remove(zeros);
  // The declared size is rewritten after the archive is closed, so the stored bytes no longer fit
  // what the entry claims.
  gedcom_test::set_declared_size(archive, "bomb.jpg", 5);

  auto preview = gedcom::preview(archive.string());
  ASSERT_TRUE(preview) << preview.error();
  // The preview calls the entry damaged without inflating it, and the import below leaves it out
  // in the same way.
  EXPECT_EQ(preview->warnings, (std::vector<std::string>{
                                   "1 locally available media file(s) will be copied into this tree.",
                                   "1 media file(s) in the ZIP are damaged and will remain in the original GEDCOM."}));
  auto result = import_file(t.store, archive);
  ASSERT_TRUE(result.id) << result.id.error();
  Rows rows = query(t.store, *result.id, "SELECT a.name FROM attachments a");
  EXPECT_EQ(rows, (Rows{{"photo.jpg"}}));
  fs::path folder = t.store.trees_dir() / *result.id;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "media"), fs::directory_iterator()), 1);
}

// A GEDCOM in a home folder once copied the user's private key into the tree and every later
// backup. A reference through a hidden file or folder stays unresolved like a missing file, in the
// preview and in the import.
TEST(GedcomImportTest, HiddenFilesBesideTheGedcomStayWhereTheyAre) {
  TestStore t;
  fs::path home = t.dir.path() / "home";
  write_file(home / ".ssh" / "id_rsa", "PRIVATE KEY");
  write_file(home / ".bashrc", "settings");
  write_file(home / "photos" / "a.jpg", "photo");
  write_file(home / "family.ged",
             ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 OBJE", "2 FILE .ssh/id_rsa", "1 OBJE", "2 FILE .bashrc",
                  "1 OBJE", "2 FILE photos/../.ssh/id_rsa", "1 OBJE", "2 FILE ./photos/a.jpg", "0 TRLR"}));
  auto preview = gedcom::preview((home / "family.ged").string());
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->warnings,
            (std::vector<std::string>{
                "1 locally available media file(s) will be copied into this tree.",
                "3 media reference(s) could not be resolved locally and will remain in the original GEDCOM."}));
  auto result = import_file(t.store, home / "family.ged");
  ASSERT_TRUE(result.id) << result.id.error();
  Rows rows = query(t.store, *result.id, "SELECT relative_path FROM attachments");
  ASSERT_EQ(rows.size(), 1u);
  fs::path folder = t.store.trees_dir() / *result.id;
  EXPECT_EQ(testing_support::read_file(folder / rows[0][0]), "photo");
  // No file copied into media holds the key's text.
  for (const auto& item : fs::directory_iterator(folder / "media")) {
    EXPECT_NE(testing_support::read_file(item.path()), "PRIVATE KEY");
  }
}

// A named pipe, whether picked as the GEDCOM or named by it beside the file, is refused or skipped
// at once instead of waiting forever for a writer; so is a path or reference holding a NUL.
TEST(GedcomImportTest, OddFilesAreRefusedWithoutWaiting) {
  TestStore t;
  fs::path in = t.dir.path() / "in";
  write_file(in / "a.png", "png");
  testing_support::make_fifo(in / "pipe.jpg");
  testing_support::make_fifo(in / "pipe.ged");
  // The second reference holds a NUL after "a.png", so its 17 bytes are given with an explicit
  // length.
  write_file(in / "family.ged", ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 OBJE", "2 FILE pipe.jpg", "1 OBJE",
                                     std::string_view("2 FILE a.png\0.exe", 17), "0 TRLR"}));
  // within_a_minute runs all three imports and is handed the two pipes. It yields nothing if the
  // imports do not finish in time, and that fails the assertion below.
  auto imported = testing_support::within_a_minute(
      [&] {
        return std::vector<Imported>{import_file(t.store, in / "family.ged"), import_file(t.store, in / "pipe.ged"),
                                     import_file(t.store, (in / "a.png").string() + std::string("\0.ged", 5))};
      },
      {in / "pipe.jpg", in / "pipe.ged"});
  ASSERT_TRUE(imported) << "the import waited on a named pipe";
  const auto& family = (*imported)[0];
  ASSERT_TRUE(family.id) << family.id.error();
  // Neither the pipe nor the reference holding a NUL gives an attachment, yet the import of
  // family.ged still succeeds.
  EXPECT_TRUE(query(t.store, *family.id, "SELECT id FROM attachments").empty());
  // A pipe picked as the GEDCOM and a path holding a NUL are both refused with the same sentence.
  EXPECT_EQ((*imported)[1].id.error(), "Select a local file");
  EXPECT_EQ((*imported)[2].id.error(), "Select a local file");
  // Only family.ged made a tree; the two refusals left no catalogue row.
  EXPECT_EQ(catalogue_size(t.store), 1u);
}

TEST(GedcomImportTest, FailuresLeaveNoTreeBehind) {
  TestStore t;
  write_file(t.dir.path() / "headless.ged", "0 @I1@ INDI\n0 TRLR\n");
  write_file(t.dir.path() / "good.ged", ged({"0 HEAD", "0 @I1@ INDI", "0 TRLR"}));

  auto parse_failure = import_file(t.store, t.dir.path() / "headless.ged");
  ASSERT_FALSE(parse_failure.id);
  EXPECT_EQ(parse_failure.id.error(), "Not a complete GEDCOM: HEAD or TRLR is missing");
  // A file without HEAD fails while it is read, so "reading" is the only message sent.
  EXPECT_EQ(parse_failure.messages, (std::vector<ImportProgress>{{"reading", 0, 0}}));

  auto blank_name = import_file(t.store, t.dir.path() / "good.ged", " \t ");
  ASSERT_FALSE(blank_name.id);
  EXPECT_EQ(blank_name.id.error(), "Enter a tree name");
  // A name made only of spaces and tabs counts as blank. It is refused after the "copying"
  // message, so the check comes after the file is read.
  EXPECT_EQ(blank_name.messages, (std::vector<ImportProgress>{{"reading", 0, 0}, {"copying", 0, 0}}));

  // Neither failure leaves a catalogue row or a folder under trees.
  EXPECT_EQ(catalogue_size(t.store), 0u);
  EXPECT_EQ(tree_folders(t.store), 0u);
}

TEST(GedcomImportTest, AFailureAfterTheTreeExistsDeletesIt) {
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "libzip built without AES";
  TestStore t;
  // The preview counts an unreadable media entry as unavailable; the import cannot copy it and stops.
  fs::path archive = t.dir.path() / "export.zip";
  // a.jpg is written with its third field set, and reading it fails for want of a password. The
  // preview does not stop on it.
  write_zip(archive,
            {{"tree.ged", ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 BIRT", "1 OBJE", "2 FILE a.jpg", "0 TRLR"})},
             {"a.jpg", "locked", true}});
  auto result = import_file(t.store, archive);
  ASSERT_FALSE(result.id);
  EXPECT_EQ(result.id.error(), "No password provided");
  ASSERT_GE(result.messages.size(), 4u);
  // The last message is people 1/1, so the import fails after the tree and its people were written
  // and before the sources phase. The tree and its folder are still removed.
  EXPECT_EQ(result.messages.back(), (ImportProgress{"people", 1, 1}));
  EXPECT_EQ(catalogue_size(t.store), 0u);
  EXPECT_EQ(tree_folders(t.store), 0u);
}

TEST(GedcomImportTest, EverySampleImports) {
  TestStore t;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    std::string ext = entry.path().extension().string();
    // Only files whose extension is ".ged" or ".GED" are imported; every other file in the samples
    // folder is skipped.
    if (ext != ".ged" && ext != ".GED") continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto parsed = gedcom::parse(entry.path().string());
    auto result = import_file(t.store, entry.path(), entry.path().stem().string());
    // When parsing alone fails, the import must fail with the very same error.
    if (!parsed) {
      // The smallest sample holds no person at all, which the import refuses like the preview.
      ASSERT_FALSE(result.id);
      EXPECT_EQ(result.id.error(), parsed.error());
      continue;
    }
    ASSERT_TRUE(result.id) << result.id.error();
    size_t fact_count = 0;
    // The expected fact count is every fact the parser gives each person, summed. Family events
    // count through the people they are attached to.
    for (const auto& p : parsed->people) fact_count += p.facts.size();
    Rows counts =
        query(t.store, *result.id,
              "SELECT (SELECT count(*) FROM people), (SELECT count(*) FROM sources), (SELECT count(*) FROM facts)");
    EXPECT_EQ(counts, (Rows{{std::to_string(parsed->people.size()), std::to_string(parsed->sources.size()),
                             std::to_string(fact_count)}}));
    // No sample may yield a relationship from a person to themselves.
    EXPECT_EQ(query(t.store, *result.id, "SELECT count(*) FROM relationships WHERE from_id=to_id"), (Rows{{"0"}}));
  }
}

}  // namespace
