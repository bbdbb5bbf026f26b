/*
 * Exercises the person functions of the db layer against a real tree store: searching and reading
 * people, the tree core summaries, saving with its checks and cleaning, fact edits, and deletion
 * with its preview. Each test gets a fresh tree from PeopleFixture and plants rows with raw SQL
 * where it needs states a save would not produce. It then checks the returned values, the change
 * log and the tree's revision counter. Failures are compared by their exact message text, so a
 * reworded message breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/changes.h"
#include "db/home_person.h"
#include "db/people.h"
#include "support/support.h"

using testing_support::add_raw_tree;
using testing_support::TestStore;

namespace {

// An id that no tree in the fixture's store has; calls given it are expected to fail with "Tree
// not found" unless an earlier check refuses them first.
const char* kUnknownTree = "0b4a8c6e-2f1d-4c3b-9a7e-5d6f7a8b9c0d";

// Keeps the list order, so comparing the result checks the order people come back in as well as
// who is there.
std::vector<std::string> names_of(const std::vector<db::Person>& people) {
  std::vector<std::string> out;
  for (const auto& p : people) out.push_back(p.name);
  return out;
}

// No id is set, so save_person creates a new person; "unknown" is a living status the successful
// saves below show save accepts.
db::PersonInput input(std::string name, std::vector<db::FactInput> facts = {}) {
  db::PersonInput in;
  in.name = std::move(name);
  in.living_status = "unknown";
  in.facts = std::move(facts);
  return in;
}

// The fact has no id, so a save adds it as new, and no source; the braces follow the field order
// id, kind, date, place, detail, source id, as the edit helper further down fills them.
db::FactInput new_fact(std::string kind, std::string date, std::string place = "", std::string detail = "") {
  return db::FactInput{std::nullopt,     std::move(kind),   std::move(date),
                       std::move(place), std::move(detail), std::nullopt};
}

// Each test gets its own store with one tree. conn() opens a fresh connection per call and
// dereferences it unchecked; revision() reads the tree's counter, which the tests use to see
// whether a save or delete was written. A failed ASSERT inside exec only returns from exec.
struct PeopleFixture : ::testing::Test {
  TestStore t;
  std::string tree = add_raw_tree(t.store);
  db::Connection conn() { return *t.store.tree(tree); }
  int64_t revision() { return *db::revision(conn()); }
  void exec(const char* sql) { ASSERT_TRUE(conn().exec(sql)) << sql; }
};

}  // namespace

TEST_F(PeopleFixture, SearchMatchesNamesAndVariantsWithLiteralWildcards) {
  exec(R"SQL(
    INSERT INTO people(id,name) VALUES('1','Ada Lovelace'),('2','adam'),('3','Zoë'),('4','ZOË'),('5','100% Smith'),
      ('6','Mary_Ann'),('7','MaryXAnn'),('8','Back\slash'),('9','Bob');
    INSERT INTO names(id,person_id,value) VALUES('n1','9','Robert Lovelace'),('n2','9','Bobby'),('n3','1','Ada King');
    INSERT INTO facts(id,person_id,kind,date_text,provenance) VALUES('f1','9','birth','1850','user'),('f2','9','death','1900','user');
  )SQL");
  struct Case {
    std::optional<std::string> search;
    std::vector<std::string> expected;
  };
  // The unfiltered order is by bytes, uppercase before lowercase: "MaryXAnn" precedes "Mary_Ann"
  // because 'X' is 0x58 and '_' is 0x5F, and "ZOË" precedes "Zoë" because 'O' precedes 'o'.
  const std::vector<std::string> everyone = {"100% Smith", "Ada Lovelace", "Back\\slash", "Bob", "MaryXAnn",
                                             "Mary_Ann",   "ZOË",          "Zoë",         "adam"};
  // A missing, empty or all-blank search lists everyone, and a search is trimmed first. ASCII
  // letters match in either case ("ADA" finds "adam"), but "zoë" finds only "Zoë", so letters
  // beyond ASCII must match case exactly. '%', '_' and '\' match only themselves: "y_A" skips
  // "MaryXAnn". A variant can make the match, as "lovelace" finds Bob through "Robert Lovelace".
  const Case cases[] = {
      {std::nullopt, everyone},
      {"", everyone},
      {" \t ", everyone},
      {"  lovelace ", {"Ada Lovelace", "Bob"}},
      {"ADA", {"Ada Lovelace", "adam"}},
      {"zoë", {"Zoë"}},
      {"0%", {"100% Smith"}},
      {"y_A", {"Mary_Ann"}},
      {"k\\s", {"Back\\slash"}},
      {"k\\", {"Back\\slash"}},
      {"bob", {"Bob"}},
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    auto people = db::list_people(t.store, tree, c.search);
    ASSERT_TRUE(people) << people.error();
    EXPECT_EQ(names_of(*people), c.expected) << c.search.value_or("(none)");
  }
  // Bob is second because "Ada Lovelace" sorts first; his listed record carries sorted variants
  // and both facts and equals get_person's answer, so the list builds whole people, not summaries.
  auto bob = db::list_people(t.store, tree, "lovelace");
  ASSERT_EQ(bob->size(), 2u);
  EXPECT_EQ((*bob)[1].variants, (std::vector<std::string>{"Bobby", "Robert Lovelace"}));
  EXPECT_EQ((*bob)[1].facts.size(), 2u);
  EXPECT_EQ((*bob)[1], *db::get_person(t.store, tree, "9"));
  EXPECT_EQ(db::list_people(t.store, kUnknownTree, std::nullopt).error(), "Tree not found");
}

TEST_F(PeopleFixture, OnePersonInFull) {
  exec(R"SQL(
    INSERT INTO people(id,name,notes,living_status,sex,preferred_birth_fact_id,version) VALUES('p','Ada','n','deceased','F','f2',4);
    INSERT INTO names(id,person_id,value) VALUES('n1','p','b'),('n2','p','B'),('n3','p','a');
    INSERT INTO facts(id,person_id,kind,date_text,provenance,source_id) VALUES
      ('f1','p','death','1852','gedcom',NULL),('f2','p','birth','1849','user',NULL),('f3','p','birth','12 May 1850','user',NULL);
  )SQL");
  auto p = db::get_person(t.store, tree, "p");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->variants, (std::vector<std::string>{"B", "a", "b"}));
  std::vector<std::string> fact_ids;
  for (const auto& f : p->facts) fact_ids.push_back(f.id);
  // The expected fact order f3, f2, f1 is pinned here; it is not the order the rows were inserted.
  EXPECT_EQ(fact_ids, (std::vector<std::string>{"f3", "f2", "f1"}));
  EXPECT_EQ(p->preferred_birth_fact_id, "f2");
  EXPECT_EQ(p->version, 4);
  // A missing id surfaces the query layer's own message rather than a person-specific one.
  EXPECT_EQ(db::get_person(t.store, tree, "nobody").error(), "Query returned no rows");
}

TEST_F(PeopleFixture, TreeCoreSummaries) {
  auto empty = db::load_tree_core(t.store, tree);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(db::to_json_text(*empty), R"({"people":[],"relationships":[],"homePersonId":null})");

  exec(R"SQL(
    INSERT INTO people(id,name,notes,preferred_birth_fact_id) VALUES('a','Ann','notes','b2'),('b','Ben','',NULL),('c','Cat','',NULL),('d','Dan','',NULL);
    INSERT INTO names(id,person_id,value) VALUES('n','a','Annie');
    INSERT INTO facts(id,person_id,kind,date_text,place,provenance) VALUES
      ('b1','a','birth','1849','York','user'),('b2','a','birth','1851','Leeds','user'),
      ('b3','b','birth','1850','','user'),('b4','b','birth','','','user'),
      ('d1','c','death','1900','','user'),('x','d','residence','1880','','user');
    INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r','a','b','biological_parent','user');
    UPDATE meta SET value='c' WHERE key='home_person_id';
  )SQL");
  auto core = db::load_tree_core(t.store, tree);
  ASSERT_TRUE(core) << core.error();
  ASSERT_EQ(core->people.size(), 4u);
  const db::Person& ann = core->people[0];
  EXPECT_TRUE(ann.notes.empty());
  EXPECT_TRUE(ann.variants.empty());
  EXPECT_EQ(ann.preferred_birth_fact_id, "b2");
  // Ann keeps a single fact with only her id, kind and date filled; it is b1 from 1849 even though
  // the preferred birth is b2, and York is dropped. Her stored notes and variant are left out too.
  EXPECT_EQ(ann.facts, (std::vector{db::Fact{"", "a", "birth", "1849", "", "", "", std::nullopt}}));
  // Ben's first summary fact has an empty date, not b3's 1850.
  EXPECT_EQ(core->people[1].facts.at(0).date_text, "");
  EXPECT_EQ(core->people[2].facts, (std::vector{db::Fact{"", "c", "death", "1900", "", "", "", std::nullopt}}));
  // Dan's residence fact is not part of the summary, while Cat's death fact above is.
  EXPECT_TRUE(core->people[3].facts.empty());
  EXPECT_EQ(core->relationships.size(), 1u);
  EXPECT_EQ(core->home_person_id, "c");

  // Once the home person's row is gone, the core reports no home person rather than a dangling id.
  exec("DELETE FROM people WHERE id='c'");
  EXPECT_EQ(db::load_tree_core(t.store, tree)->home_person_id, std::nullopt);
}

TEST_F(PeopleFixture, SaveRefusesBeforeOpening) {
  // Every case uses the unknown tree, so the first three errors show the name and living status
  // are checked before the tree is opened. The name is trimmed before the blank check, and the
  // status must match exactly: "Living" and " living" are refused while "living" passes on to the
  // tree lookup.
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {kUnknownTree, "  ", "Living", "Enter a person's name"},
      {kUnknownTree, "Ada", "Living", "Invalid living status"},
      {kUnknownTree, "Ada", " living", "Invalid living status"},
      {kUnknownTree, "Ada", "living", "Tree not found"},
  };
  for (const auto& [tree_id, name, status, error] : cases) {
    auto in = input(name);
    in.living_status = status;
    EXPECT_EQ(db::save_person(t.store, tree_id, in).error(), error);
  }
}

// Every text is bounded in characters, not bytes; a text at its bound is saved, one character more
// is refused with the field's sentence.
TEST_F(PeopleFixture, SaveRefusesOverlongTexts) {
  // The two bounds: 500 characters for short texts such as name, variants, sex and a fact's kind,
  // date and place, and 100000 for notes and a fact's detail.
  const std::string short_max(500, 'a');
  const std::string short_over(501, 'a');
  const std::string long_max(100'000, 'a');
  const std::string long_over(100'001, 'a');
  std::string accented;
  // 500 copies of a two-byte character: 1000 bytes but 500 characters, so it must be accepted.
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* what;
    std::function<void(db::PersonInput&)> change;
    std::string error;
  };
  // An empty error means the save must succeed. The trimmed case shows spaces around a name are
  // not counted; the variant case shows one over-long entry refuses the save even beside a short
  // one.
  const Case cases[] = {
      {"name at the bound", [&](auto& in) { in.name = short_max; }, ""},
      {"name of 500 two-byte characters", [&](auto& in) { in.name = accented; }, ""},
      {"name at the bound once trimmed", [&](auto& in) { in.name = "  " + short_max + "  "; }, ""},
      {"name", [&](auto& in) { in.name = short_over; }, "A name can be at most 500 characters long"},
      {"name of 501 two-byte characters", [&](auto& in) { in.name = accented + "\xC3\xA9"; },
       "A name can be at most 500 characters long"},
      {"variant",
       [&](auto& in) {
         in.variants = {"Bo", short_over};
       },
       "A name variant can be at most 500 characters long"},
      {"sex", [&](auto& in) { in.sex = short_over; }, "Sex can be at most 500 characters long"},
      {"notes at the bound", [&](auto& in) { in.notes = long_max; }, ""},
      {"notes", [&](auto& in) { in.notes = long_over; }, "Notes can be at most 100000 characters long"},
      {"kind", [&](auto& in) { in.facts = {new_fact(short_over, "1900")}; },
       "A fact's kind can be at most 500 characters long"},
      {"date", [&](auto& in) { in.facts = {new_fact("birth", short_over)}; },
       "A fact's date can be at most 500 characters long"},
      {"place", [&](auto& in) { in.facts = {new_fact("birth", "", short_over)}; },
       "A fact's place can be at most 500 characters long"},
      {"detail at the bound", [&](auto& in) { in.facts = {new_fact("birth", "", "", long_max)}; }, ""},
      {"detail", [&](auto& in) { in.facts = {new_fact("birth", "", "", long_over)}; },
       "A fact's detail can be at most 100000 characters long"},
  };
  for (const auto& c : cases) {
    auto in = input("Ada");
    c.change(in);
    auto saved = db::save_person(t.store, tree, in);
    EXPECT_EQ(saved ? "" : saved.error(), c.error) << c.what;
  }
}

// A person stored with texts over the limits (by an earlier version, or brought back from a backup)
// can still be edited: the texts the edit leaves as they are stay whole, and those it changes must
// fit. Before, such a person could not be saved at all until every text was cut.
TEST_F(PeopleFixture, APersonAlreadyOverTheLimitsIsSavedOnceTheEditBringsItsChangesWithin) {
  auto created = db::save_person(t.store, tree, input("Wilhelmina", {new_fact("birth", "1800", "York")}));
  ASSERT_TRUE(created) << created.error();
  // Lengths far past both bounds, written with raw SQL below because save_person would refuse
  // them.
  const std::string long_name = "Wilhelmina " + std::string(3'000'000, 'x');
  const std::string long_notes(10'000'000, 'n');
  const std::string long_place(600, 'p');
  const std::string long_variant(700, 'v');
  {
    auto conn = t.store.tree(tree);
    ASSERT_TRUE(
        db::execute(*conn, "UPDATE people SET name=?1,notes=?2 WHERE id=?3", long_name, long_notes, created->id));
    ASSERT_TRUE(db::execute(*conn, "UPDATE facts SET place=?1 WHERE person_id=?2", long_place, created->id));
    ASSERT_TRUE(
        db::execute(*conn, "INSERT INTO names(id,person_id,value) VALUES('v1',?1,?2)", created->id, long_variant));
  }
  auto stored = db::get_person(t.store, tree, created->id);
  ASSERT_TRUE(stored) << stored.error();
  // Builds an input repeating the stored person field for field, so any text left unchanged equals
  // what is stored. It reads `stored` when called, so after `stored = saved` each edit starts from
  // the shortened name.
  auto edit = [&] {
    db::PersonInput in = input(stored->name);
    in.id = stored->id;
    in.notes = stored->notes;
    in.variants = stored->variants;
    for (const auto& fact : stored->facts)
      in.facts.push_back(db::FactInput{fact.id, fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id});
    return in;
  };

  // The name shortened, everything else as it was: saved, and the long notes, place and variant kept.
  auto shortened = edit();
  shortened.name = "Wilhelmina Ab";
  auto saved = db::save_person(t.store, tree, shortened);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->name, "Wilhelmina Ab");
  EXPECT_EQ(saved->notes.size(), long_notes.size());
  EXPECT_EQ(saved->facts.at(0).place, long_place);
  EXPECT_EQ(saved->variants, std::vector<std::string>{long_variant});
  // From here the stored name is "Wilhelmina Ab", so edits that keep the name leave it within the
  // bound.
  stored = saved;

  // An edit that changes a long text must bring it within.
  const std::pair<const char*, std::function<void(db::PersonInput&)>> changes[] = {
      {"Notes can be at most 100000 characters long", [](db::PersonInput& in) { in.notes += "!"; }},
      {"A fact's place can be at most 500 characters long", [](db::PersonInput& in) { in.facts[0].place += "!"; }},
      {"A name variant can be at most 500 characters long", [](db::PersonInput& in) { in.variants[0] += "!"; }},
      {"A name can be at most 500 characters long", [&](db::PersonInput& in) { in.name = long_name; }},
  };
  // Each change alters exactly one long text and the refusal names that field; setting long_name
  // counts as a change because it differs from the stored short name.
  for (const auto& [refusal, change] : changes) {
    auto in = edit();
    change(in);
    EXPECT_EQ(db::save_person(t.store, tree, in).error(), refusal);
  }
  // Brought within, each is saved.
  auto within = edit();
  within.notes = "Diary";
  within.facts[0].place = "York";
  within.variants = {"Mina"};
  auto cut = db::save_person(t.store, tree, within);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->notes, "Diary");
  EXPECT_EQ(cut->facts.at(0).place, "York");
  // A new person may not take another's long texts.
  auto copy = within;
  copy.id.reset();
  copy.notes = long_notes;
  EXPECT_EQ(db::save_person(t.store, tree, copy).error(), "Notes can be at most 100000 characters long");
}

// Names are stored as they read: control characters become blanks and the characters that turn
// text around (which made a name display mirrored) are dropped.
TEST_F(PeopleFixture, SaveCleansNamesAndVariants) {
  // The tab becomes a blank, the trailing newline becomes a blank that trimming removes, and the
  // direction characters vanish, giving "Ann Lee".
  auto in = input("\u202EAnn\tLee\u202C\n");
  // "\x01" is only a control character, so it cleans to nothing and that variant is dropped.
  in.variants = {"Nan\u2067cy\u2069", "\x01", "Ann\u200FLee"};
  auto saved = db::save_person(t.store, tree, in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->name, "Ann Lee");
  // U+200F inside a variant is kept as is, and the two surviving variants come back sorted.
  EXPECT_EQ(saved->variants, (std::vector<std::string>{"Ann\u200FLee", "Nancy"}));
  // A name made only of dropped and control characters is blank after cleaning and refused like an
  // empty one.
  EXPECT_EQ(db::save_person(t.store, tree, input("\u202E\u202C\t")).error(), "Enter a person's name");
}

TEST_F(PeopleFixture, SaveCreatesThenUpdates) {
  // Of the four facts, the birth with a blank date and the one with a blank kind are dropped; the
  // death with only a place is kept.
  auto in = input("  Ada Lovelace ", {new_fact("birth", " 1850 "), new_fact("birth", " ", "", ""),
                                      new_fact(" ", "1900", "York", ""), new_fact("death", "", "London")});
  // The empty variant is dropped and " Bob " is trimmed; the resulting second "Bob" is kept, not
  // merged.
  in.variants = {"", " Bob ", "Bob", "Ada King"};
  in.sex = "F";
  auto created = db::save_person(t.store, tree, in);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->id.size(), 36u);
  EXPECT_EQ(created->name, "Ada Lovelace");
  EXPECT_EQ(created->version, 1);
  EXPECT_EQ(created->variants, (std::vector<std::string>{"Ada King", "Bob", "Bob"}));
  ASSERT_EQ(created->facts.size(), 2u);
  // The date is stored as typed, spaces included, unlike names; a new fact's provenance is "user".
  EXPECT_EQ(created->facts[0].date_text, " 1850 ");
  EXPECT_EQ(created->facts[0].provenance, "user");
  EXPECT_EQ(created->facts[1].kind, "death");
  EXPECT_EQ(revision(), 1);
  auto change = db::list_changes(t.store, tree)->front();
  EXPECT_EQ(change.summary, "Added person");
  EXPECT_EQ(change.subjects, std::vector{db::ChangeSubject::person(created->id, "Ada Lovelace")});

  // Saving under an existing id updates: the version rises to 2, and because this input lists no
  // variants or facts, the stored ones are removed.
  db::PersonInput again = input("Ada Lovelace");
  again.id = created->id;
  auto updated = db::save_person(t.store, tree, again);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->version, 2);
  EXPECT_TRUE(updated->variants.empty());
  EXPECT_TRUE(updated->facts.empty());
  EXPECT_EQ(db::list_changes(t.store, tree)->front().summary, "Updated person");

  // An id no person has yet creates a person under that id, logged as an addition; one revision
  // per save gives 3.
  db::PersonInput chosen = input("Given id");
  chosen.id = "my-own-id";
  auto made = db::save_person(t.store, tree, chosen);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, "my-own-id");
  EXPECT_EQ(db::list_changes(t.store, tree)->front().summary, "Added person");
  EXPECT_EQ(revision(), 3);
}

TEST_F(PeopleFixture, SaveEditsListedFactsAndKeepsTheirProvenance) {
  exec(R"SQL(
    INSERT INTO people(id,name,preferred_birth_fact_id) VALUES('p','Ada','b1'),('q','Other',NULL);
    INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance) VALUES
      ('b1','p','birth','1850','York','d','gedcom'),('k','p','occupation','1870','','clerk','gedcom'),
      ('gone','p','burial','1900','','','user'),('q1','q','birth','1800','','','user');
  )SQL");
  auto base = input("Ada");
  base.id = "p";
  // The blank-kind edit of `k` keeps the stored fact as it was; `b1` is edited twice, the later wins.
  base.facts = {db::FactInput{"b1", "birth", "1851", "York", "d", std::nullopt},
                db::FactInput{"k", "  ", "", "", "", std::nullopt},
                db::FactInput{"b1", "birth", "1852", "", "", std::nullopt}};
  auto saved = db::save_person(t.store, tree, base);
  ASSERT_TRUE(saved) << saved.error();
  // b1 and k remain; "gone" was not listed, so it was deleted.
  EXPECT_EQ(saved->facts.size(), 2u);
  auto c = conn();
  // The later listing of b1 won, clearing its place, yet provenance stayed "gedcom". k, inserted
  // the same way, still reads version 1, so b1's version of 3 shows it was written once per
  // listing.
  EXPECT_EQ(*db::query_text(c, "SELECT date_text||'|'||place||'|'||provenance||'|'||version FROM facts WHERE id='b1'"),
            "1852||gedcom|3");
  // A listed fact whose kind is blank is neither changed nor deleted.
  EXPECT_EQ(*db::query_text(c, "SELECT kind||'|'||detail||'|'||version FROM facts WHERE id='k'"), "occupation|clerk|1");
  EXPECT_EQ(*db::query_int(c, "SELECT count(*) FROM facts WHERE id='gone'"), 0);
  EXPECT_EQ(saved->preferred_birth_fact_id, "b1");

  int64_t before = revision();
  auto foreign = base;
  foreign.facts = {db::FactInput{"q1", "birth", "1801", "", "", std::nullopt}};
  EXPECT_EQ(db::save_person(t.store, tree, foreign).error(), "Fact does not belong to this person");
  auto bad_source = base;
  bad_source.facts = {new_fact("birth", "1850")};
  bad_source.facts[0].source_id = "no-such-source";
  // A source id with no row fails the database's foreign key check, and that message is passed
  // through.
  EXPECT_EQ(db::save_person(t.store, tree, bad_source).error(), "FOREIGN KEY constraint failed");
  // Neither refused save left a trace: the revision, q1's date and p's facts are unchanged.
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(*db::query_text(c, "SELECT date_text FROM facts WHERE id='q1'"), "1800");
  EXPECT_EQ(db::get_person(t.store, tree, "p")->facts.size(), 2u);
}

TEST_F(PeopleFixture, SaveClearsAPreferredBirthThatIsNoLongerABirth) {
  exec(R"SQL(
    INSERT INTO people(id,name,preferred_birth_fact_id) VALUES('p','Ada','b1');
    INSERT INTO facts(id,person_id,kind,date_text,provenance) VALUES('b1','p','birth','1850','user');
  )SQL");
  struct Case {
    const char* what;
    std::vector<db::FactInput> facts;
    bool kept;
  };
  // The preferred birth survives only while the fact exists and its kind is exactly "birth";
  // "Birth" counts as another kind.
  const Case cases[] = {
      {"date edited", {{"b1", "birth", "1849", "", "", std::nullopt}}, true},
      {"kind made Birth", {{"b1", "Birth", "1849", "", "", std::nullopt}}, false},
      {"kind made death", {{"b1", "death", "1849", "", "", std::nullopt}}, false},
      {"fact deleted", {}, false},
  };
  for (const auto& c : cases) {
    // The previous case may have renamed or deleted b1, so these statements restore the preferred
    // id, the row and its kind before each save.
    exec("UPDATE people SET preferred_birth_fact_id='b1' WHERE id='p'");
    exec("INSERT OR IGNORE INTO facts(id,person_id,kind,date_text,provenance) VALUES('b1','p','birth','1850','user')");
    exec("UPDATE facts SET kind='birth' WHERE id='b1'");
    auto in = input("Ada", c.facts);
    in.id = "p";
    auto saved = db::save_person(t.store, tree, in);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->preferred_birth_fact_id.has_value(), c.kept) << c.what;
  }
}

TEST_F(PeopleFixture, DeletionPreviewAndDelete) {
  exec(R"SQL(
    INSERT INTO people(id,name) VALUES('a','Ada'),('b','Bob'),('c','Cy');
    INSERT INTO sources(id,title) VALUES('s','Census');
    INSERT INTO facts(id,person_id,kind,date_text,provenance,source_id) VALUES
      ('f1','a','birth','1850','user','s'),('f2','a','death','1900','user',NULL),('f3','a','burial','','user',NULL);
    INSERT INTO names(id,person_id,value) VALUES('n','a','Addy');
    INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES('r1','a','b','spouse','user'),('r2','c','a','biological_parent','user');
    INSERT INTO attachments(id,person_id,name,relative_path) VALUES('m','a','scan.png','media/m.png');
    INSERT INTO place_resolutions(fact_id,status,created_at) VALUES('f1','approved','2024');
    INSERT INTO birthplace_resolutions VALUES('a','fp','f1','[]','2024');
    UPDATE meta SET value='a' WHERE key='home_person_id';
  )SQL");
  // The preview answers once per requested id, repeats included, so "a" appears twice.
  auto preview = db::preview_people_deletion(t.store, tree, {"a", "b", "a"});
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->size(), 3u);
  // Ada's 2 and 3 match her two relationships (r1 from her, r2 to her) and three facts; Bob has
  // one relationship and nothing else.
  EXPECT_EQ((*preview)[0], (db::CleanupDependency{"a", "Ada", 2, 3, 1}));
  EXPECT_EQ((*preview)[1], (db::CleanupDependency{"b", "Bob", 1, 0, 0}));
  EXPECT_TRUE(db::preview_people_deletion(t.store, tree, {})->empty());

  // An empty selection is refused before the tree is looked up, even for an unknown tree, whereas
  // the preview above returns an empty list for it.
  EXPECT_EQ(db::delete_people(t.store, kUnknownTree, {}).error(), "Select at least one person to delete");
  // One unknown id refuses the whole delete: the revision stays 0 and all three people remain.
  EXPECT_EQ(db::delete_people(t.store, tree, {"a", "ghost"}).error(), "A selected person was not found");
  EXPECT_EQ(db::preview_people_deletion(t.store, tree, {"ghost"}).error(), "A selected person was not found");
  EXPECT_EQ(revision(), 0);
  EXPECT_EQ(*db::query_int(conn(), "SELECT count(*) FROM people"), 3);

  // With "a" listed twice the delete succeeds and the summary counts ids as given: 2 records, Ada
  // named twice.
  ASSERT_TRUE(db::delete_people(t.store, tree, {"a", "a"}));
  auto change = db::list_changes(t.store, tree)->front();
  EXPECT_EQ(change.summary, "Deleted 2 cleanup records");
  EXPECT_EQ(change.kind, "cleanup");
  EXPECT_EQ(change.subjects,
            (std::vector{db::ChangeSubject::person("a", "Ada"), db::ChangeSubject::person("a", "Ada")}));
  auto c = conn();
  // Every row tied to Ada is gone, including the relationship where she is the target and the
  // resolutions keyed by her fact or by her; the cited source stays.
  for (const char* table :
       {"facts", "names", "relationships", "attachments", "place_resolutions", "birthplace_resolutions"}) {
    EXPECT_EQ(*db::query_int(c, std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(*db::query_int(c, "SELECT count(*) FROM sources"), 1);
  EXPECT_EQ(*db::home_person_id_from(c), std::nullopt);

  // One person gets the singular summary, and each delete call raised the revision by one.
  ASSERT_TRUE(db::delete_people(t.store, tree, {"b"}));
  EXPECT_EQ(db::list_changes(t.store, tree)->front().summary, "Deleted 1 cleanup record");
  EXPECT_EQ(revision(), 2);
}
