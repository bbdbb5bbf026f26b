/*
 * Applies reviewed repairs to a tree's database: deleting or editing a flagged fact, and recording
 * a person's birthplace review. Each store-level function opens the tree, begins a transaction,
 * checks that the tree's revision is still the one the user reviewed, writes, records a change
 * holding before and after data, and only then commits; any failure returns before the commit. The
 * by_key functions look up the listed issue by its key, check that the requested repair fits that
 * issue, and hand on to the store-level functions.
 */
#include "issues/repairs.h"

#include <algorithm>
#include <set>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/records.h"
#include "issues/list_issues.h"
#include "issues/merge.h"
#include "issues/stored_rows.h"

namespace issues {
namespace {

using Json = nlohmann::ordered_json;

// What both fact repairs need after their checks: the fact as stored before any write, and the
// change subject of its person for the change record.
struct FactRead {
  db::Fact fact;
  db::ChangeSubject subject;
};

// Steps shared by both fact repairs: revision check, the fact as stored, its person's subject.
Result<FactRead> read_fact_for_repair(const db::Connection& conn, std::string_view fact_id, int64_t expected_revision) {
  // Callers begin their transaction before this, so the revision is read within it.
  auto current = revision(conn);
  if (!current) return fail(current.error());
  // A repair worked out against revision 41 is refused once the tree is at 42, whatever changed.
  if (*current != expected_revision) return fail("Tree changed. Review this suggestion again.");
  auto fact = get_fact_from(conn, fact_id);
  if (!fact) return fail(fact.error());
  auto subject = db::person_subject(conn, fact->person_id);
  if (!subject) return fail(subject.error());
  return FactRead{std::move(*fact), std::move(*subject)};
}

// The only relations a birthplace alternative may have; any other text makes the review
// incomplete.
constexpr const char* kRelations[] = {"same_historical_place", "alternative_within_preferred",
                                      "preferred_within_alternative", "unresolved_conflict"};

}  // namespace

Result<std::string> delete_fact_for_suggestion(const Store& store, std::string_view tree_id, std::string_view fact_id,
                                               int64_t expected_revision) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  auto read = read_fact_for_repair(*conn, fact_id, expected_revision);
  if (!read) return fail(read.error());

  // The fact's place decision goes with it through the cascade; keep it beside the fact so that an
  // undo can put it back.
  Json inverse = Json::parse(to_json_text(read->fact));
  {
    auto stmt = conn->prepare("SELECT * FROM place_resolutions WHERE fact_id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, fact_id);
    // Every column of each place decision row, as a JSON object; only the first row is kept.
    auto decisions = rows_as_objects(*stmt);
    if (!decisions) return fail(decisions.error());
    if (!decisions->empty()) inverse["place_resolution"] = std::move(decisions->front());
  }

  if (auto st = execute(*conn, "DELETE FROM facts WHERE id=?1", fact_id); !st) return fail(st.error());
  // Without a place decision the stored text is the fact's own JSON; with one it is that JSON
  // parsed, given a "place_resolution" key and written again by to_text.
  const std::string inverse_text =
      inverse.contains("place_resolution") ? issues::to_text(inverse) : to_json_text(read->fact);
  auto change_id =
      change(*conn, "Approved: remove conflicting fact", "suggestion", {read->subject}, inverse_text, read->fact.id);
  if (!change_id) return fail(change_id.error());
  // The commit comes after the change record, so the deletion is committed only together with its
  // record.
  if (auto st = tx->commit(); !st) return fail(st.error());
  return *change_id;
}

Result<std::string> update_fact_for_suggestion(const Store& store, std::string_view tree_id, std::string_view fact_id,
                                               int64_t expected_revision, const std::string& date_text,
                                               const std::string& place, const std::string& detail) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  auto read = read_fact_for_repair(*conn, fact_id, expected_revision);
  if (!read) return fail(read.error());
  // The after value is the stored fact with the three new fields, so the change record's after
  // text matches what the UPDATE writes.
  db::Fact after = read->fact;
  after.date_text = date_text;
  after.place = place;
  after.detail = detail;
  // All three fields are written, even those the caller passed through unchanged.
  if (auto st = execute(*conn, "UPDATE facts SET date_text=?2,place=?3,detail=?4 WHERE id=?1", fact_id, date_text,
                        place, detail);
      !st) {
    return fail(st.error());
  }
  auto change_id = change(*conn, "Approved: edit conflicting fact", "suggestion", {read->subject},
                          to_json_text(read->fact), to_json_text(after));
  if (!change_id) return fail(change_id.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return *change_id;
}

Result<std::string> resolve_birthplace_conflict(const Store& store, std::string_view tree_id,
                                                std::string_view person_id, std::string_view fingerprint,
                                                int64_t expected_revision,
                                                const issues::BirthplaceResolutionInput& resolution) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  auto current = revision(*conn);
  if (!current) return fail(current.error());
  if (*current != expected_revision) return fail("Tree changed. Review this birthplace variation again.");
  auto subject = db::person_subject(*conn, person_id);
  if (!subject) return fail(subject.error());

  // A place of only white space, by the full Unicode definition the page also uses, is no birthplace.
  std::set<std::string> birthplaces;
  {
    // Only birth facts whose place is not blank count: places "York", " " and "Leeds" give two
    // birthplaces.
    auto stmt = conn->prepare("SELECT id,place FROM facts WHERE person_id=?1 AND kind='birth'");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    auto read = db::for_each_row(*stmt, [&](const db::Statement& row) {
      if (!base::is_blank(row.text(1))) birthplaces.insert(row.text(0));
    });
    if (!read) return fail(read.error());
  }
  // The preferred fact must be one of the counted birthplaces, not a birth fact with a blank
  // place.
  if (!birthplaces.contains(resolution.preferred_fact_id)) {
    return fail("Choose one of the recorded birthplaces as the preferred display place.");
  }
  const std::string incomplete = "Classify every other recorded birthplace before marking this review complete.";
  // With three birthplaces exactly two alternatives are needed; together with the checks below, no
  // repeat, none the preferred and each a counted birthplace, they cover every other birthplace
  // exactly once.
  if (resolution.alternatives.size() + 1 != birthplaces.size()) return fail(incomplete);
  std::set<std::string> seen;
  for (const auto& alt : resolution.alternatives) {
    if (!seen.insert(alt.fact_id).second) return fail(incomplete);
    if (alt.fact_id == resolution.preferred_fact_id || !birthplaces.contains(alt.fact_id) ||
        std::find(std::begin(kRelations), std::end(kRelations), alt.relation) == std::end(kRelations)) {
      return fail(incomplete);
    }
  }

  // The before snapshot starts with no preferred fact and no stored review; the two queries below
  // fill in what exists.
  issues::BirthplaceResolutionSnapshot before{"birthplace_resolution", std::string(person_id), std::nullopt,
                                              std::nullopt};
  {
    auto stmt = conn->prepare("SELECT preferred_birth_fact_id FROM people WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // A person with no row in people fails the review here.
    if (!*row) return fail("Query returned no rows");
    before.preferred_birth_fact_id = stmt->optional_text(0);
  }
  {
    auto stmt = conn->prepare(
        "SELECT fingerprint,preferred_fact_id,alternatives_json FROM birthplace_resolutions WHERE person_id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // A person with no stored review yet keeps a null resolution in the before data, which tells
    // an undo there was none.
    if (*row) before.resolution = issues::StoredBirthplaceResolution{stmt->text(0), stmt->text(1), stmt->text(2)};
  }

  // The same text goes into the table and into the after snapshot, so the two agree.
  const std::string alternatives_json = issues::to_text(Json(resolution.alternatives));
  if (auto st = execute(*conn, "UPDATE people SET preferred_birth_fact_id=?1 WHERE id=?2", resolution.preferred_fact_id,
                        person_id);
      !st) {
    return fail(st.error());
  }
  // One review per person: a later review replaces the earlier one's fingerprint, choice,
  // alternatives and time.
  if (auto st =
          execute(*conn,
                  "INSERT INTO birthplace_resolutions(person_id,fingerprint,preferred_fact_id,alternatives_json,"
                  "reviewed_at) VALUES(?1,?2,?3,?4,?5) ON CONFLICT(person_id) DO UPDATE SET "
                  "fingerprint=excluded.fingerprint,preferred_fact_id=excluded.preferred_fact_id,"
                  "alternatives_json=excluded.alternatives_json,reviewed_at=excluded.reviewed_at",
                  person_id, fingerprint, resolution.preferred_fact_id, alternatives_json, base::now(conn->clock()));
      !st) {
    return fail(st.error());
  }
  // The after snapshot repeats what the two writes above stored.
  issues::BirthplaceResolutionSnapshot after{
      "birthplace_resolution", std::string(person_id), resolution.preferred_fact_id,
      issues::StoredBirthplaceResolution{std::string(fingerprint), resolution.preferred_fact_id, alternatives_json}};
  // Before and after are stored as to_text JSON, which parse_birthplace_snapshot reads back.
  auto change_id = change(*conn, "Reviewed birthplace variation", "review", {*subject}, issues::to_text(Json(before)),
                          issues::to_text(Json(after)));
  if (!change_id) return fail(change_id.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return *change_id;
}

}  // namespace issues

namespace issues::by_key {

namespace {

Result<issues::Issue> listed_issue(const Store& store, const std::string& tree_id, const std::string& key) {
  // An error from the lookup passes through; a successful lookup that finds nothing fails with its
  // own message.
  auto issue = issues::find_listed_issue(store, tree_id, key);
  if (!issue) return fail(issue.error());
  if (!*issue) return fail("Issue is no longer present");
  return std::move(**issue);
}

}  // namespace

Result<std::string> approve_issue(Store store, std::string tree_id, std::string key, int64_t expected_revision) {
  auto issue = listed_issue(store, tree_id, key);
  if (!issue) return fail(issue.error());
  // A dismissed issue has to be reviewed again before any repair is applied.
  if (issue->dismissed) return fail("Dismissed issue must be reviewed again");
  // Approving only ever deletes the fact the issue proposes; an issue without one gets no change.
  if (!issue->proposed_fact_id) return fail("No safe automatic change is available for this issue");
  return issues::delete_fact_for_suggestion(store, tree_id, *issue->proposed_fact_id, expected_revision);
}

Result<std::string> apply_issue_resolution_inner(Store store, std::string tree_id, std::string key,
                                                 int64_t expected_revision, issues::ResolutionInput resolution) {
  auto issue = listed_issue(store, tree_id, key);
  if (!issue) return fail(issue.error());
  if (issue->dismissed) return fail("Dismissed issue must be reviewed again");

  // A merge needs no proposed fact, so it is handled before that check.
  if (resolution.operation == "merge_people") {
    if (!resolution.survivor_id) return fail("Choose the person to keep");
    if (!resolution.duplicate_id) return fail("Choose the person to merge");
    // Exactly two people, so the check below can compare them as a pair.
    if (issue->kind != "duplicate" || issue->person_ids.size() != 2) {
      return fail("Only a flagged duplicate pair can be merged from Review.");
    }
    const auto& ids = issue->person_ids;
    const auto& s = *resolution.survivor_id;
    const auto& d = *resolution.duplicate_id;
    // The chosen pair must be the flagged pair in either order: for listed ids [A, B], (A, B) and
    // (B, A) pass, and (A, A) fails.
    if (!((s == ids[0] && d == ids[1]) || (s == ids[1] && d == ids[0]))) {
      return fail("This merge no longer matches the review item");
    }
    if (!resolution.merge_plan) return fail("Resolve every conflicting field before merging.");
    return issues::merge_people_for_suggestion(store, tree_id, s, d, expected_revision, *resolution.merge_plan);
  }

  // A fact repair acts only on the issue's own proposed fact, so a request naming any other fact
  // is refused.
  if (!issue->proposed_fact_id) return fail("This issue needs manual review");
  if (!resolution.fact_id || *resolution.fact_id != *issue->proposed_fact_id) {
    return fail("This change does not match the review item");
  }
  if (resolution.operation == "remove_fact") {
    return issues::delete_fact_for_suggestion(store, tree_id, *resolution.fact_id, expected_revision);
  }
  if (resolution.operation == "update_fact") {
    // at(0) throws std::out_of_range if the issue lists no person.
    auto person = db::get_person(store, tree_id, issue->person_ids.at(0));
    if (!person) return fail(person.error());
    auto fact = std::find_if(person->facts.begin(), person->facts.end(),
                             [&](const db::Fact& f) { return f.id == *issue->proposed_fact_id; });
    if (fact == person->facts.end()) return fail("Fact is no longer present");
    // A field the request leaves out keeps its stored value: no dateText means the stored date is
    // written back unchanged.
    return issues::update_fact_for_suggestion(
        store, tree_id, fact->id, expected_revision, resolution.date_text.value_or(fact->date_text),
        resolution.place.value_or(fact->place), resolution.detail.value_or(fact->detail));
  }
  // Any operation other than the three above is refused.
  return fail("Unsupported review change");
}

Result<std::string> resolve_birthplace_conflict(Store store, std::string tree_id, std::string key,
                                                int64_t expected_revision,
                                                issues::BirthplaceResolutionInput resolution) {
  auto issue = listed_issue(store, tree_id, key);
  if (!issue) return fail(issue.error());
  // Only a listed birthplace issue that has not been dismissed can be reviewed.
  if (issue->kind != "birthplace" || issue->dismissed) {
    return fail("This birthplace variation needs to be reopened before review.");
  }
  // The fingerprint stored with the review is the listed issue's own, not one taken from the
  // request.
  return issues::resolve_birthplace_conflict(store, tree_id, issue->person_ids.at(0), issue->fingerprint,
                                             expected_revision, resolution);
}

}  // namespace issues::by_key
