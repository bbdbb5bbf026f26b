/*
 * Tests how db records are written to JSON and read back: the order of keys, compact text, escapes
 * that match the JSON library's own dump, round trips that give equal records, lenient reading of
 * absent or unknown keys, and exact error sentences with a line and column. The helpers parse a
 * whole text and hand its root to one record's reader, as a stored record would be read.
 * sample_person and sample_fact give fixed records that carry quotes, a newline, a null source and
 * a set source.
 */
#include <gtest/gtest.h>

#include "db/records.h"

using db::ordered_json;

namespace {

// Whole texts read with a record's own reader, as a stored record would be.
template <class T, class Reader>
Result<T> read_whole(std::string_view text, Reader read) {
  // The reader is given the parsed root node; parse errors and reader errors both come back in the
  // Result's error text.
  return base::json::read_text<T>(text, read);
}
Result<db::Person> parse_person(std::string_view text) { return read_whole<db::Person>(text, db::read_person); }
Result<db::ChangeSubject> parse_change_subject(std::string_view text) {
  return read_whole<db::ChangeSubject>(text, db::read_change_subject);
}
Result<db::PersonInput> parse_person_input(std::string_view text) {
  return read_whole<db::PersonInput>(text, db::read_person_input);
}
template <class T, class Reader>
Result<std::vector<T>> parse_list(std::string_view text, Reader read) {
  // The lambda captures `read` by reference, which is sound only because read_text calls it before
  // parse_list returns; read_list applies `read` to each item.
  return read_whole<std::vector<T>>(text, [&](const base::json::Node& n) { return base::json::read_list<T>(n, read); });
}

// Aggregate order follows the declared fields, so the last value is the source id, left empty here
// so it is written as null.
db::Fact sample_fact() { return db::Fact{"f1", "p1", "birth", "1850", "Leeds", "", "user", std::nullopt}; }

db::Person sample_person() {
  db::Person p;
  p.id = "p1";
  // A quote and a newline in the name make every round trip below pass through the writer's
  // escapes.
  p.name = "Ada \"Byron\"\n";
  p.variants = {"Ada King"};
  p.notes = "";
  p.living_status = "deceased";
  p.sex = "F";
  p.version = 3;
  p.preferred_birth_fact_id = "f1";
  // The second fact has provenance "gedcom" and a set source, so both forms of sourceId are round
  // tripped.
  p.facts = {sample_fact(), db::Fact{"f2", "p1", "death", "1852", "", "", "gedcom", "s1"}};
  return p;
}

// ordered_json keeps keys in insertion order, so this list shows the order in which a record's
// conversion inserts them.
std::vector<std::string> keys(const ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

TEST(RecordJson, KeysComeInDeclaredOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(ordered_json(db::Tree{"t", "n", "c", 4})), (V{"id", "name", "createdAt", "peopleCount"}));
  EXPECT_EQ(keys(ordered_json(sample_person())),
            (V{"id", "name", "variants", "notes", "livingStatus", "sex", "version", "preferredBirthFactId", "facts"}));
  EXPECT_EQ(keys(ordered_json(sample_fact())),
            (V{"id", "personId", "kind", "dateText", "place", "detail", "provenance", "sourceId"}));
  // Default-built records still write every key, so the key set does not depend on which fields
  // hold values.
  EXPECT_EQ(keys(ordered_json(db::Relationship{})), (V{"id", "fromId", "toId", "kind", "provenance", "sourceId"}));
  EXPECT_EQ(keys(ordered_json(db::Source{})), (V{"id", "title", "url", "citation", "notes"}));
  EXPECT_EQ(keys(ordered_json(db::Attachment{})),
            (V{"id", "personId", "name", "relativePath", "contentType", "createdAt"}));
  EXPECT_EQ(keys(ordered_json(db::Portrait{})), (V{"personId", "attachmentId", "dataUrl"}));
  EXPECT_EQ(keys(ordered_json(db::CleanupDependency{})),
            (V{"personId", "name", "relationships", "facts", "attachments"}));
  EXPECT_EQ(keys(ordered_json(db::Change{})), (V{"id", "createdAt", "summary", "kind", "canUndo", "subjects"}));
  EXPECT_EQ(keys(ordered_json(db::TreeCore{})), (V{"people", "relationships", "homePersonId"}));
}

TEST(RecordJson, CompactTextWithNullsNumbersAndEmptyLists) {
  EXPECT_EQ(db::to_json_text(db::Tree{"t1", "Ünïcode", "2024-01-01T00:00:00+00:00", 0}),
            R"({"id":"t1","name":"Ünïcode","createdAt":"2024-01-01T00:00:00+00:00","peopleCount":0})");
  EXPECT_EQ(
      db::to_json_text(sample_fact()),
      R"({"id":"f1","personId":"p1","kind":"birth","dateText":"1850","place":"Leeds","detail":"","provenance":"user","sourceId":null})");
  // In a default Person, version is 1 and preferredBirthFactId is empty, so they are written as 1
  // and null.
  db::Person empty;
  empty.id = "p";
  EXPECT_EQ(
      db::to_json_text(empty),
      R"({"id":"p","name":"","variants":[],"notes":"","livingStatus":"","sex":"","version":1,"preferredBirthFactId":null,"facts":[]})");
  EXPECT_EQ(db::to_json_text(db::CleanupDependency{"p", "Ada", 2, 3, 1}),
            R"({"personId":"p","name":"Ada","relationships":2,"facts":3,"attachments":1})");
  EXPECT_EQ(db::to_json_text(db::TreeCore{}), R"({"people":[],"relationships":[],"homePersonId":null})");
  EXPECT_EQ(db::to_json_text(db::Change{"c", "t", "Created tree", "manual", false, {}}),
            R"({"id":"c","createdAt":"t","summary":"Created tree","kind":"manual","canUndo":false,"subjects":[]})");
}

// The writer's escapes are those of a JSON library reading the text back and writing it again.
TEST(RecordJson, WrittenTextIsCanonicalJson) {
  db::Person person = sample_person();
  // The NUL is appended with std::string(1, '\0') because a string literal would end at it; DEL,
  // the bell and the multibyte characters test which bytes get escaped.
  person.notes = std::string("tab\t quote\" back\\ bell\x07 nul") + std::string(1, '\0') + " del\x7f é 漢 😀";
  // The NUL sits at index 27: 3 bytes for "tab", then 1 for the tab, 7 for " quote\"", 6 for "
  // back\\", 5 for " bell", 1 for the bell byte and 4 for " nul" make 27.
  ASSERT_EQ(person.notes.find('\0'), 27u);
  EXPECT_NE(db::to_json_text(person).find(R"(nul\u0000 del)"), std::string::npos) << db::to_json_text(person);
  db::TreeCore core{{person, person}, {db::Relationship{"r", "a", "b", "spouse", "user", "s"}}, "p1"};
  // db::dump of ordered_json serves as the canonical text that the direct writer must match byte
  // for byte.
  EXPECT_EQ(db::to_json_text(core), db::dump(ordered_json(core)));
  std::vector<db::Change> changes = {
      db::Change{"c",
                 "t",
                 "s",
                 "merge",
                 true,
                 {db::ChangeSubject::person_with_role("a", "A", "Kept"), db::ChangeSubject::context("tree", "T")}}};
  EXPECT_EQ(db::to_json_text(changes), db::dump(ordered_json(changes)));
  // A negative count and a fully default Tree are covered by the same comparison.
  std::vector<db::Tree> trees = {db::Tree{"t", "n", "c", -4}, db::Tree{}};
  EXPECT_EQ(db::to_json_text(trees), db::dump(ordered_json(trees)));
  for (const auto& [a, b] :
       {std::pair{db::to_json_text(db::Source{"i", "t", "u", "c", "n"}),
                  db::dump(ordered_json(db::Source{"i", "t", "u", "c", "n"}))},
        {db::to_json_text(db::Attachment{"i", "p", "n", "r", "c", "t"}),
         db::dump(ordered_json(db::Attachment{"i", "p", "n", "r", "c", "t"}))},
        {db::to_json_text(db::Portrait{"p", "a", "d"}), db::dump(ordered_json(db::Portrait{"p", "a", "d"}))},
        {db::to_json_text(db::CleanupDependency{"p", "n", 1, 2, 3}),
         db::dump(ordered_json(db::CleanupDependency{"p", "n", 1, 2, 3}))}}) {
    EXPECT_EQ(a, b);
  }
  // Text that is not UTF-8 is written with a replacement character instead of failing.
  EXPECT_EQ(db::to_json_text(db::Source{"\xff", "a\xc3", "", "", ""}),
            "{\"id\":\"\xEF\xBF\xBD\",\"title\":\"a\xEF\xBF\xBD\",\"url\":\"\",\"citation\":\"\",\"notes\":\"\"}");
}

TEST(RecordJson, SubjectsCarryRoleOnlyForMergedPeople) {
  // Only person_with_role writes a role key, and it sets the kind to the role in lower case
  // ("Kept" gives "kept"); context writes a null id.
  const std::pair<db::ChangeSubject, const char*> cases[] = {
      {db::ChangeSubject::context("tree", "Family"), R"({"kind":"tree","id":null,"label":"Family"})"},
      {db::ChangeSubject::person("p1", "Ada"), R"({"kind":"person","id":"p1","label":"Ada"})"},
      {db::ChangeSubject::person_with_role("p1", "Ada", "Kept"),
       R"({"kind":"kept","id":"p1","label":"Ada","role":"Kept"})"},
      {db::ChangeSubject::person_with_role("p2", "Ann", "Merged"),
       R"({"kind":"merged","id":"p2","label":"Ann","role":"Merged"})"},
  };
  for (const auto& [subject, text] : cases) {
    EXPECT_EQ(db::to_json_text(subject), text);
    // Reading each text back must give an equal subject, so kind, id, label and role all survive.
    auto back = parse_change_subject(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, subject);
  }
}

TEST(RecordJson, WrittenRecordsReadBackEqual) {
  db::Person person = sample_person();
  auto p = parse_person(db::to_json_text(person));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, person);

  db::Person copy = person;  // deep: the copy owns its facts
  copy.facts[0].place = "York";
  EXPECT_EQ(person.facts[0].place, "Leeds");

  std::vector<db::Relationship> rels = {{"r1", "a", "b", "spouse", "user", std::nullopt},
                                        {"r2", "a", "c", "biological_parent", "gedcom", "s"}};
  // Lists are written through ordered_json and read with the per-item reader, which checks the
  // read side apart from to_json_text.
  auto r = parse_list<db::Relationship>(db::dump(ordered_json(rels)), db::read_relationship);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, rels);

  std::vector<db::Attachment> atts = {{"a1", "p1", "scan.png", "media/a1.png", "image/png", "2024"}};
  auto a = parse_list<db::Attachment>(db::dump(ordered_json(atts)), db::read_attachment);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, atts);

  // A MergeUndo holds a kind, the revision it follows and a snapshot of the two people with their
  // relationships and attachments.
  db::MergeUndo undo{"merge_people", 7, db::MergeSnapshot{person, person, rels, atts}};
  std::string undo_text = db::to_json_text(undo);
  EXPECT_EQ(undo_text, db::dump(ordered_json(undo)));
  // The undo record uses snake_case keys, unlike the camelCase of the other records, and puts
  // survivor first inside the snapshot.
  EXPECT_TRUE(undo_text.starts_with(R"({"kind":"merge_people","after_revision":7,"snapshot":{"survivor":)"));
  auto u = db::parse_merge_undo(undo_text);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(*u, undo);
}

TEST(RecordJson, LenientReadsOfOptionalAndUnknownKeys) {
  // The unknown keys "version" and "extra", with their nested values, are skipped; an absent
  // sourceId reads as empty.
  auto fact = db::parse_fact(
      R"({"id":"f","personId":"p","kind":"birth","dateText":"","place":"","detail":"","provenance":"user","version":4,"extra":{"a":[1,{"b":null}]}})");
  ASSERT_TRUE(fact) << fact.error();
  EXPECT_FALSE(fact->source_id);

  // A null preferredBirthFactId and an absent one read to equal people.
  const char* with_null =
      R"({"id":"p","name":"A","variants":[],"notes":"","livingStatus":"unknown","sex":"","version":1,"preferredBirthFactId":null,"facts":[]})";
  const char* without =
      R"({"id":"p","name":"A","variants":[],"notes":"","livingStatus":"unknown","sex":"","version":1,"facts":[]})";
  auto a = parse_person(with_null);
  auto b = parse_person(without);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);

  // Subjects are read with whitespace around the list, keys out of order and no id key.
  auto subjects = db::parse_change_subjects(R"( [ {"label":"x","kind":"tree"} ] )");
  ASSERT_TRUE(subjects) << subjects.error();
  EXPECT_EQ(subjects->size(), 1u);
}

TEST(RecordJson, ReaderErrorTexts) {
  // The heads are shared so that the columns below can be worked out. fact_head is 65 characters,
  // so for "missing detail" the 20 characters of "provenance":"user"} end at column 85, the
  // closing brace where a missing-field error is reported.
  const std::string fact_head = R"({"id":"f","personId":"p","kind":"birth","dateText":"","place":"",)";
  const std::string person_head = R"({"id":"p","name":"A","variants":[],"notes":"","livingStatus":"unknown","sex":"",)";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
    // When set, the case is read with parse_person instead of db::parse_fact.
    bool person = false;
  };
  // A duplicate key is reported at the end of its second name: 65 + 12 + 17 + 16 + 10 = column
  // 120. A bad value is reported at its last character, so null after "detail": ends at column 78.
  const Case cases[] = {
      {"missing detail", fact_head + R"("provenance":"user"})", "missing field `detail` at line 1 column 85"},
      {"first missing in table order", R"({"kind":"x"})", "missing field `id` at line 1 column 12"},
      {"duplicate optional key", fact_head + R"("detail":"","provenance":"u","sourceId":null,"sourceId":"s"})",
       "duplicate field `sourceId` at line 1 column 120"},
      {"wrong record type", R"("fact")", "invalid type: string \"fact\", expected struct Fact at line 1 column 6"},
      {"null text", fact_head + R"("detail":null,"provenance":"u"})",
       "invalid type: null, expected a string at line 1 column 78"},
      {"position on a later line", "{\n  \"id\": \"f\"\n}", "missing field `personId` at line 3 column 1"},
      {"quoted version", person_head + R"("version":"1","facts":[]})",
       "invalid type: string \"1\", expected i64 at line 1 column 93", true},
      {"fractional version", person_head + R"("version":1.5,"facts":[]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 93", true},
      {"fact inside person lacks provenance",
       person_head +
           R"("version":1,"facts":[{"id":"f","personId":"p","kind":"k","dateText":"","place":"","detail":""}]})",
       "missing field `provenance` at line 1 column 174", true},
      {"person as array", "[]", "invalid type: sequence, expected struct Person at line 1 column 1", true},
      {"version beyond 64 bits", person_head + R"("version":18446744073709551615,"facts":[]})",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 110", true},
  };
  for (const auto& c : cases) {
    std::string error = c.person ? parse_person(c.text).error() : db::parse_fact(c.text).error();
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Malformed text and trailing text fail with a located sentence of the reader's own.
  for (const char* bad : {R"({"id":)", R"({"id":"f"} x)", "", "{'id':1}"}) {
    auto r = db::parse_fact(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
  auto list = db::parse_change_subjects("word");
  ASSERT_FALSE(list);
  // A single object where a list is expected is refused, not wrapped in a list.
  auto not_list = db::parse_change_subjects(R"({"kind":"tree","label":"x"})");
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence at line 1 column 1");
}

TEST(RecordJson, PersonInputReadingRules) {
  // Text is kept untrimmed, an absent sex reads as "", a fact's null id reads as absent, and the
  // extra "version" key is accepted.
  auto full = parse_person_input(
      R"({"name":" Ada ","variants":["A"],"notes":"n","livingStatus":"living","facts":[{"kind":"birth","dateText":" 1850 ","place":"","detail":"","id":null}],"version":9})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_FALSE(full->id);
  EXPECT_EQ(full->name, " Ada ");
  EXPECT_EQ(full->sex, "");
  ASSERT_EQ(full->facts.size(), 1u);
  EXPECT_EQ(full->facts[0].date_text, " 1850 ");
  EXPECT_FALSE(full->facts[0].source_id);

  // Only the start of each error is compared, because the column depends on each text; sex may be
  // absent but not null.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"A","notes":"","livingStatus":"living","facts":[]})", "missing field `variants`"},
      {R"({"name":"A","variants":[],"notes":"","livingStatus":"living"})", "missing field `facts`"},
      {R"({"name":"A","variants":[],"notes":"","livingStatus":"living","facts":[],"sex":null})",
       "invalid type: null, expected a string"},
      {R"({"name":"A","variants":[],"notes":"","livingStatus":"living","facts":[{"kind":"b","place":""}]})",
       "missing field `dateText`"},
      {R"({"name":"A","variants":[],"notes":"","livingStatus":"living","facts":[7]})",
       "invalid type: integer `7`, expected struct FactInput"},
      {R"(null)", "invalid type: null, expected struct PersonInput"},
  };
  for (const auto& [text, start] : refusals) {
    auto r = parse_person_input(text);
    ASSERT_FALSE(r) << text;
    // The error must be the given sentence followed directly by its location.
    EXPECT_TRUE(r.error().starts_with(start + " at line 1 column ")) << r.error();
  }
}
