/*
 * Tests merging a duplicate person into a survivor, both directly through
 * merge_people_for_suggestion and through Review, and undoing the merge. The Pair fixture gives
 * two records of one woman with overlapping and distinct facts, name variants, links, attachments,
 * place decisions, birthplace reviews and the home person, so one merge exercises each rule. Equal
 * facts and links go with the duplicate, while distinct ones are re-pointed to the survivor.
 * tree_state renders each touched table as ordered text, so an undone tree can be compared with
 * its earlier state. Undo is refused after a later recorded change, but place decisions saved or
 * reverted since the merge are kept.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/changes.h"
#include "db/people.h"
#include "issues/list_issues.h"
#include "issues/merge.h"
#include "issues/repairs.h"
#include "issues/review_marks.h"
#include "issues/undo.h"
#include "places/decisions.h"
#include "issues_fixture.h"

using issues::MergePlanInput;
using issues_fixture::Tree;

namespace {

int64_t count(Tree& t, const std::string& sql) { return *db::query_int(t.conn, sql); }

// Collects the first column of every row as text, stepping until no row is left.
std::vector<std::string> column(Tree& t, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = t.conn.prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << stmt.error();
  while (*stmt->step()) out.push_back(stmt->text(0));
  return out;
}

// Everything a merge touches, as text, to compare before and after.
std::string tree_state(Tree& t) {
  // Each query joins a row's columns with ||. coalesce supplies '-' for nullable columns because
  // || with NULL yields NULL and would blank the whole row. Each table's section ends with "--",
  // so an empty table still shows.
  std::string out;
  for (const char* sql :
       {"SELECT id||name||notes||living_status||sex||coalesce(preferred_birth_fact_id,'-')||version FROM people ORDER "
        "BY id",
        "SELECT person_id||value FROM names ORDER BY person_id,value",
        "SELECT id||person_id||kind||date_text||place||detail||provenance||coalesce(source_id,'-') FROM facts ORDER BY "
        "id",
        "SELECT id||from_id||to_id||kind||provenance||coalesce(source_id,'-')||version FROM relationships ORDER BY id",
        "SELECT id||person_id||name||relative_path||content_type||created_at FROM attachments ORDER BY id",
        "SELECT fact_id||status||coalesce(gazetteer_id,'-')||label||coalesce(latitude,'-') FROM place_resolutions "
        "ORDER BY fact_id",
        "SELECT person_id||fingerprint||preferred_fact_id||alternatives_json||reviewed_at FROM birthplace_resolutions "
        "ORDER BY person_id",
        "SELECT value FROM meta WHERE key='home_person_id'"}) {
    for (const auto& row : column(t, sql)) out += row + "\n";
    out += "--\n";
  }
  return out;
}

// Two records of one woman with her parents, partner, sources, media, place decisions and reviews.
struct Pair : Tree {
  // s is the survivor and d the duplicate merged into it.
  std::string s, d, mother, father, partner, src1, src2;
  std::string s_birth, s_birth2, d_birth, d_same, d_prov, d_src, d_death;
  Pair() {
    src1 = source("Parish register");
    src2 = source("Census");
    mother = person("Mary Hale");
    father = person("John Hale");
    partner = person("Tom Reed");
    s = person("Ann Hale", "F", "Survivor notes");
    d = person("Anne Hale", "F", "Duplicate notes");
    // "ANNIE HALE" is case-equal to the survivor's variant and "  " is blank, so the merge adds
    // neither.
    variant(s, "Annie Hale");
    variant(d, "ANNIE HALE");
    variant(d, "  ");
    variant(d, "Nan Hale");
    s_birth = fact(s, "birth", "1850", "Hull", src1);
    s_birth2 = fact(s, "birth", "1850", "Kingston upon Hull");
    d_birth = fact(d, "birth", "ABT 1850", "York");
    // d_same's place decision is removed with it at merge time and comes back on undo.
    d_same = fact(d, "birth", "1850", "Hull", src1);          // equal to the survivor's: not moved
    d_prov = fact(d, "birth", "1850", "Kingston upon Hull");  // differs only in provenance below
    // d_prov differs from s_birth2 only in provenance, yet still counts as equal and goes with the
    // duplicate.
    Tree::must(db::execute(conn, "UPDATE facts SET provenance='gedcom' WHERE id=?1", d_prov));
    d_src = fact(d, "death", "1900", "Leeds", src2);
    link(mother, s, "biological_parent", src1);
    link(mother, d, "biological_parent", src1);  // same as the survivor's: goes
    link(father, d, "biological_parent", src2);  // the survivor has no such link: re-pointed
    link(s, d, "spouse");                        // between the two: goes
    link(partner, d, "partner");
    Tree::must(
        db::execute(conn,
                    "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) "
                    "VALUES('att-s',?1,'s.jpg','media/s.jpg','image/jpeg','t1'),('att-d',?2,'d.jpg','media/d.jpg',"
                    "'image/jpeg','t2')",
                    s, d));
    // Place decisions for the survivor's sourced birth, the duplicate's distinct birth and its
    // equal birth.
    Tree::must(db::execute(conn,
                           "INSERT INTO place_resolutions(fact_id,status,gazetteer_id,label,latitude,created_at) "
                           "VALUES(?1,'resolved','gb:hull','Hull',53.7,'t'),(?2,'resolved','gb:york','York',53.9,'t'),"
                           "(?3,'resolved','gb:hull','Hull',53.7,'t')",
                           s_birth, d_birth, d_same));
    // Columns by position: person, fingerprint, preferred fact, alternatives, reviewed time.
    Tree::must(db::execute(conn,
                           "INSERT INTO birthplace_resolutions VALUES(?1,'fp-s',?2,'[]','t3'),(?3,'fp-d',?4,'[]','t4')",
                           s, s_birth, d, d_birth));
    // The home person starts as the duplicate, so the merge has to move it to the survivor.
    Tree::must(db::execute(conn, "UPDATE meta SET value=?1 WHERE key='home_person_id'", d));
  }
  // By default the plan takes the name from the left record and keeps both births.
  MergePlanInput plan(const std::string& name = "Ann Hale", std::optional<std::string> preferred = std::nullopt) {
    return MergePlanInput{name, std::move(preferred), {{"name", "left"}, {"birth", "both"}}};
  }
  // Always keeps s and merges d. The default revision 0 matches a fresh tree.
  Result<std::string> merge(const MergePlanInput& p, int64_t revision = 0) {
    return issues::merge_people_for_suggestion(store(), tree_id, s, d, revision, p);
  }
};

TEST(Merge, MovesDistinctFactsNamesNotesMediaAndLinks) {
  Pair t;
  auto id = t.merge(t.plan("Ann Hale", t.d_birth));
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(count(t, "SELECT count(*) FROM people WHERE id='" + t.d + "'"), 0);

  auto person = db::get_person_from(t.conn, t.s);
  ASSERT_TRUE(person.has_value());
  EXPECT_EQ(person->name, "Ann Hale");
  // Notes are joined as the survivor's notes, a blank line, a header naming the duplicate, then
  // the duplicate's notes.
  EXPECT_EQ(person->notes, "Survivor notes\n\nMerged notes from Anne Hale:\nDuplicate notes");
  // The survivor's version goes from 1 to 2.
  EXPECT_EQ(person->version, 2);
  EXPECT_EQ(person->preferred_birth_fact_id, t.d_birth);
  // The duplicate's own name becomes a variant; case-equal and blank variants are dropped.
  EXPECT_EQ(person->variants, (std::vector<std::string>{"Anne Hale", "Annie Hale", "Nan Hale"}));
  std::set<std::string> facts;
  for (const auto& f : person->facts) facts.insert(f.id);
  EXPECT_EQ(facts, (std::set<std::string>{t.s_birth, t.s_birth2, t.d_birth, t.d_src}))
      << "equal facts stay behind, even when only provenance differs";

  // The mother link d shared with s and the spouse link between them are gone. The father and
  // partner links now point at s.
  EXPECT_EQ(
      column(t, "SELECT from_id||'>'||to_id||':'||kind FROM relationships ORDER BY rowid"),
      (std::vector<std::string>{t.mother + ">" + t.s + ":biological_parent",
                                t.father + ">" + t.s + ":biological_parent", t.partner + ">" + t.s + ":partner"}));
  EXPECT_EQ(count(t, "SELECT count(*) FROM attachments WHERE person_id='" + t.s + "'"), 2);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT value FROM meta WHERE key='home_person_id'"), t.s);

  auto stmt = t.conn.prepare("SELECT summary,kind,subjects_json,forward_json FROM changes WHERE id=?1");
  stmt->bind(1, *id);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->text(0), "Approved: merge likely duplicate people");
  EXPECT_EQ(stmt->text(1), "merge");
  EXPECT_EQ(stmt->text(2), "[{\"kind\":\"kept\",\"id\":\"" + t.s +
                               "\",\"label\":\"Ann Hale\",\"role\":\"Kept\"},"
                               "{\"kind\":\"merged\",\"id\":\"" +
                               t.d + "\",\"label\":\"Anne Hale\",\"role\":\"Merged\"}]");
  // The decisions come out ordered by key, birth before name, whatever order the plan gave.
  EXPECT_EQ(stmt->text(3), "{\"primaryName\":\"Ann Hale\",\"preferredBirthFactId\":\"" + t.d_birth +
                               "\",\"decisions\":{\"birth\":\"both\",\"name\":\"left\"}}");
  EXPECT_EQ(t.revision(), 1);
}

TEST(Merge, UndoRightAfterGivesBackBothPeopleExactly) {
  Pair t;
  const std::string before = tree_state(t);
  // The duplicate's name is chosen as primary, so the undo must also restore the survivor's own
  // name.
  auto id = t.merge(t.plan("Anne Hale", t.d_birth));
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_NE(tree_state(t), before);
  auto undone = issues::undo_change(t.store(), t.tree_id, *id);
  ASSERT_TRUE(undone.has_value()) << undone.error();
  // The home person stays with the survivor; everything else is as it was.
  std::string expected = before;
  // Only the home person line differs, and it is the last section, so rfind replaces that final
  // occurrence of d.
  expected.replace(expected.rfind(t.d), t.d.size(), t.s);
  EXPECT_EQ(tree_state(t), expected);
  EXPECT_EQ(*db::query_text(t.conn, "SELECT summary FROM changes WHERE kind='undo'"), "Undid approved merge");
  // The merge and its undo each bump the revision.
  EXPECT_EQ(t.revision(), 2);
}

TEST(Merge, UndoAfterAnyOtherChangeIsRefused) {
  Pair t;
  auto id = t.merge(t.plan());
  ASSERT_TRUE(id.has_value()) << id.error();
  auto list = issues::list_issues(t.store(), t.tree_id);
  ASSERT_FALSE(list->empty());
  // A dismissal is a recorded change, so it blocks the merge's undo.
  ASSERT_TRUE(
      issues::by_key::dismiss_issue(t.store(), t.tree_id, list->at(0).key, list->at(0).fingerprint).has_value());
  EXPECT_EQ(issues::undo_change(t.store(), t.tree_id, *id).error(),
            "A later tree change prevents this merge from being undone automatically.");
  EXPECT_EQ(count(t, "SELECT count(*) FROM people WHERE id='" + t.d + "'"), 0);
  // The refusal leaves the duplicate absent and the undone flag at 0.
  EXPECT_EQ(count(t, "SELECT undone FROM changes WHERE id='" + *id + "'"), 0);
}

// Place decisions are saved without a change record, so a merge stays undoable after them; the undo
// once put back the decisions of merge time and lost every one made since.
TEST(Merge, UndoKeepsPlaceDecisionsMadeAfterTheMerge) {
  Pair t;
  auto id = t.merge(t.plan());
  ASSERT_TRUE(id.has_value()) << id.error();
  auto decide = [&](const std::string& fact_id, const char* gazetteer_id, const char* label) {
    places::PlaceResolutionInput input;
    input.fact_id = fact_id;
    input.status = "approved";
    input.gazetteer_id = gazetteer_id;
    input.label = label;
    input.latitude = 1.5;
    input.longitude = 2.5;
    auto saved = places::save_resolution(t.store(), t.tree_id, input);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  };
  decide(t.s_birth, "gb:hull-east", "Hull East");  // the survivor's own fact, decided anew
  decide(t.d_birth, "gb:yorks", "Yorkshire");      // a moved fact, decided anew
  decide(t.d_src, "gb:leeds", "Leeds");            // a moved fact first decided after the merge

  auto undone = issues::undo_change(t.store(), t.tree_id, *id);
  ASSERT_TRUE(undone.has_value()) << undone.error();
  std::vector<std::string> expected = {t.s_birth + " approved gb:hull-east Hull East",
                                       t.d_birth + " approved gb:yorks Yorkshire",
                                       t.d_same + " resolved gb:hull Hull",  // taken at merge time: back
                                       t.d_src + " approved gb:leeds Leeds"};
  // The query orders rows by fact id, and ids are random, so the expected rows are sorted to
  // match.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(
      column(t, "SELECT fact_id||' '||status||' '||gazetteer_id||' '||label FROM place_resolutions ORDER BY fact_id"),
      expected);
  EXPECT_EQ(count(t, "SELECT count(*) FROM people WHERE id='" + t.d + "'"), 1);
}

// Reverting a decision leaves no change record either: a revert after the merge is the user's
// latest word like a new decision, and the undo once brought the reverted decisions back.
TEST(Merge, UndoKeepsPlaceDecisionsRevertedAfterTheMerge) {
  Pair t;
  auto id = t.merge(t.plan());
  ASSERT_TRUE(id.has_value()) << id.error();
  // Reverting removes the decision on each of these facts.
  for (const auto& fact : {t.s_birth, t.d_birth}) {  // the survivor's own fact, and a moved one
    auto reverted = places::revert_resolution(t.store(), t.tree_id, fact);
    ASSERT_TRUE(reverted.has_value()) << reverted.error();
  }

  auto undone = issues::undo_change(t.store(), t.tree_id, *id);
  ASSERT_TRUE(undone.has_value()) << undone.error();
  // Only the decision the merge itself took (with the duplicate's unmoved fact) comes back.
  EXPECT_EQ(
      column(t, "SELECT fact_id||' '||status||' '||gazetteer_id||' '||label FROM place_resolutions ORDER BY fact_id"),
      std::vector<std::string>{t.d_same + " resolved gb:hull Hull"});
  EXPECT_EQ(count(t, "SELECT count(*) FROM people WHERE id='" + t.d + "'"), 1);
}

// The preferred fact d_same is equal to s_birth and goes with the duplicate, so the preference
// moves to s_birth.
TEST(Merge, PreferredFactLeftBehindFollowsToTheSurvivorsEqualFact) {
  Pair t;
  auto id = t.merge(t.plan("Ann Hale", t.d_same));
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(*db::query_text(t.conn, "SELECT preferred_birth_fact_id FROM people WHERE id=?1", t.s), t.s_birth);
}

TEST(Merge, Refusals) {
  struct Case {
    const char* name;
    std::function<Result<std::string>(Pair&)> run;
    const char* expected;
  };
  const Case cases[] = {
      {"same person",
       [](Pair& t) { return issues::merge_people_for_suggestion(t.store(), t.tree_id, t.s, t.s, 0, t.plan()); },
       "Choose two different people to merge"},
      {"missing person",
       [](Pair& t) { return issues::merge_people_for_suggestion(t.store(), t.tree_id, t.s, base::id(), 0, t.plan()); },
       "Query returned no rows"},
      {"stale revision", [](Pair& t) { return t.merge(t.plan(), 3); }, "Tree changed. Review this merge again."},
      {"trailing space", [](Pair& t) { return t.merge(t.plan("Ann Hale ")); },
       "Choose a recorded name as the primary name."},
      {"other case", [](Pair& t) { return t.merge(t.plan("ann hale")); },
       "Choose a recorded name as the primary name."},
      {"blank variant", [](Pair& t) { return t.merge(t.plan("  ")); }, "Choose a recorded name as the primary name."},
      {"capital decision",
       [](Pair& t) {
         auto p = t.plan();
         // Decision values are case-sensitive, so "Left" is rejected.
         p.decisions["notes"] = "Left";
         return t.merge(p);
       },
       "A merge decision is invalid. Review the comparison again."},
      {"death as preferred", [](Pair& t) { return t.merge(t.plan("Ann Hale", t.d_src)); },
       "Choose a recorded birth fact as the preferred value."},
      {"third person's fact", [](Pair& t) { return t.merge(t.plan("Ann Hale", t.fact(t.mother, "birth", "1820"))); },
       "Choose a recorded birth fact as the preferred value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair t;
    const std::string before = tree_state(t);
    auto got = c.run(t);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    // The third person's fact case inserts a fact before merging, so only that case changes the
    // tree.
    if (std::string(c.name) != "third person's fact") EXPECT_EQ(tree_state(t), before);
    EXPECT_EQ(t.revision(), 0);
  }
}

// Each case runs on a bare tree with no field decisions. Case-equal names add no variant, blank
// notes add nothing, and choosing the duplicate's name keeps the survivor's former name as a
// variant.
TEST(Merge, NamesAndNotesEdges) {
  struct Case {
    const char* name;
    const char* s_name;
    const char* s_notes;
    const char* d_name;
    const char* d_notes;
    const char* primary;
    std::vector<std::string> variants;
    const char* notes;
  } cases[] = {
      {"case-equal names add nothing", "Ann Hale", "", "ANN HALE", "  ", "Ann Hale", {}, ""},
      {"duplicate's name chosen keeps the former",
       "Ann Hale",
       "",
       "Anne Hale",
       "",
       "Anne Hale",
       {"Ann Hale", "Anne Hale"},
       ""},
      {"notes only on the duplicate",
       "Ann Hale",
       " ",
       "Anne Hale",
       "Born at sea.",
       "Ann Hale",
       {"Anne Hale"},
       "Merged notes from Anne Hale:\nBorn at sea."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto s = t.person(c.s_name, "", c.s_notes);
    auto d = t.person(c.d_name, "", c.d_notes);
    auto id = issues::merge_people_for_suggestion(t.store(), t.tree_id, s, d, 0, MergePlanInput{c.primary, {}, {}});
    ASSERT_TRUE(id.has_value()) << id.error();
    auto p = db::get_person_from(t.conn, s);
    EXPECT_EQ(p->name, c.primary);
    EXPECT_EQ(p->variants, c.variants);
    EXPECT_EQ(p->notes, c.notes);
  }
}

TEST(Merge, ThroughReviewInEitherOrder) {
  Tree t;
  auto mother = t.person("Mary Hale");
  auto a = t.person("Ann Hale");
  auto b = t.person("Ann Hale");
  t.fact(mother, "birth", "1820");
  t.fact(a, "birth", "1850");
  t.fact(b, "birth", "1851");
  t.link(mother, a);
  t.link(mother, b);
  auto list = issues::list_issues(t.store(), t.tree_id);
  const issues::Issue* dup = nullptr;
  for (const auto& i : *list) {
    if (i.kind == "duplicate") dup = &i;
  }
  ASSERT_NE(dup, nullptr);
  ASSERT_TRUE(dup->merge_candidate);
  // The survivor is the second listed person, the reverse of the issue's order, to show either
  // order is accepted.
  issues::ResolutionInput input{"merge_people",
                                {},
                                {},
                                {},
                                {},
                                dup->person_ids[1],
                                dup->person_ids[0],
                                MergePlanInput{"Ann Hale", std::nullopt, {}}};
  // Passes the revision the issue was listed at.
  auto id = issues::by_key::apply_issue_resolution_inner(t.store(), t.tree_id, dup->key, dup->revision, input);
  ASSERT_TRUE(id.has_value()) << id.error();
  // The mother and the survivor remain.
  EXPECT_EQ(count(t, "SELECT count(*) FROM people"), 2);
  EXPECT_EQ(count(t, "SELECT count(*) FROM people WHERE id='" + dup->person_ids[1] + "'"), 1);
}

}  // namespace
