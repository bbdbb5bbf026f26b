/*
 * Undoes one recorded repair inside a single transaction. `undo_change` reads the change's inverse
 * and forward data, decides the kind by which parse succeeds (merge, then birthplace review, else
 * fact repair) and hands off to that kind's helper. Each helper first checks that the tree still
 * holds exactly what the forward data says the repair wrote, and refuses otherwise; only then does
 * it write the inverse back. Afterwards the change is marked undone and an "undo" change is
 * recorded, and any failure along the way returns before the commit is reached.
 */
#include "issues/undo.h"

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/records.h"
#include "issues/merge.h"
#include "issues/repair_records.h"
#include "issues/stored_rows.h"

namespace issues {
namespace {

using Json = nlohmann::ordered_json;

// A person with no row is an error here, while a null column yields an empty optional.
Result<std::optional<std::string>> current_preferred(const db::Connection& conn, std::string_view person_id) {
  auto stmt = conn.prepare("SELECT preferred_birth_fact_id FROM people WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, person_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->optional_text(0);
}

// Having no stored review is a normal outcome and gives an empty optional, not a failure.
Result<std::optional<issues::StoredBirthplaceResolution>> current_review(const db::Connection& conn,
                                                                         std::string_view person_id) {
  auto stmt = conn.prepare(
      "SELECT fingerprint,preferred_fact_id,alternatives_json FROM birthplace_resolutions WHERE person_id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, person_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<issues::StoredBirthplaceResolution>{};
  return std::optional<issues::StoredBirthplaceResolution>(
      issues::StoredBirthplaceResolution{stmt->text(0), stmt->text(1), stmt->text(2)});
}

Status undo_birthplace(const db::Connection& conn, const issues::BirthplaceResolutionSnapshot& before,
                       const std::optional<std::string>& forward) {
  if (!forward) return fail("Invalid undo data");
  auto after = issues::parse_birthplace_snapshot(*forward);
  if (!after) return fail("Invalid undo data");
  auto preferred = current_preferred(conn, before.person_id);
  if (!preferred) return fail(preferred.error());
  auto review = current_review(conn, before.person_id);
  if (!review) return fail(review.error());
  // Both the preference and the stored review must match the forward snapshot exactly; any edit
  // made after approval means the undo is refused before anything is written.
  if (*preferred != after->preferred_birth_fact_id || *review != after->resolution) {
    return fail("This birthplace review was changed after approval. Review it manually.");
  }
  // The earlier preferred fact comes back only while it is still one of the person's birth facts;
  // otherwise the person is left without a preference rather than with a dangling one.
  std::optional<std::string> restored = before.preferred_birth_fact_id;
  if (restored) {
    auto still = query_int(conn, "SELECT EXISTS(SELECT 1 FROM facts WHERE id=?1 AND person_id=?2 AND kind='birth')",
                           *restored, before.person_id);
    if (!still) return fail(still.error());
    if (*still == 0) restored.reset();
  }
  if (auto st = execute(conn, "UPDATE people SET preferred_birth_fact_id=?1 WHERE id=?2", restored, before.person_id);
      !st) {
    return st;
  }
  // With no review in the earlier snapshot, the row is deleted; otherwise it is upserted and
  // stamped with the connection clock's current time.
  if (!before.resolution) {
    return execute(conn, "DELETE FROM birthplace_resolutions WHERE person_id=?1", before.person_id);
  }
  return execute(conn,
                 "INSERT INTO birthplace_resolutions(person_id,fingerprint,preferred_fact_id,alternatives_json,"
                 "reviewed_at) VALUES(?1,?2,?3,?4,?5) ON CONFLICT(person_id) DO UPDATE SET "
                 "fingerprint=excluded.fingerprint,preferred_fact_id=excluded.preferred_fact_id,"
                 "alternatives_json=excluded.alternatives_json,reviewed_at=excluded.reviewed_at",
                 before.person_id, before.resolution->fingerprint, before.resolution->preferred_fact_id,
                 before.resolution->alternatives_json, base::now(conn.clock()));
}

// Puts back the place decision that a fact removal kept beside the fact, when there was one.
Status restore_place_decision(const db::Connection& conn, const std::string& inverse_text) {
  // Parsing without exceptions turns bad text into a value that is not an object, so malformed
  // data restores nothing and still succeeds.
  Json inverse = Json::parse(inverse_text, nullptr, false);
  if (!inverse.is_object()) return {};
  auto it = inverse.find("place_resolution");
  if (it == inverse.end() || !it->is_object()) return {};
  return insert_rows(conn, "place_resolutions", Json::array({*it}));
}

// The forward data takes two forms: a bare fact id means the repair removed the fact, and a JSON
// object means the repair edited it.
Status undo_fact_repair(const db::Connection& conn, const std::string& inverse_text,
                        const std::optional<std::string>& forward) {
  auto before = db::parse_fact(inverse_text);
  if (!before) return fail(before.error());
  if (!forward) return fail("Invalid undo data");
  // Text that does not start with '{' is taken as the removed fact's id, and it must equal the
  // inverse fact's id.
  if (forward->empty() || forward->front() != '{') {
    if (*forward != before->id) return fail("Invalid undo data");
    auto exists = query_int(conn, "SELECT EXISTS(SELECT 1 FROM facts WHERE id=?1)", before->id);
    if (!exists) return fail(exists.error());
    // A fact that already exists under that id was recreated after approval, so inserting it again
    // would collide.
    if (*exists != 0) return fail("This fact was changed after approval. Review it manually.");
    if (auto st = execute(conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
                          before->id, before->person_id, before->kind, before->date_text, before->place, before->detail,
                          before->provenance, before->source_id);
        !st) {
      return st;
    }
    return restore_place_decision(conn, inverse_text);
  }
  auto after = db::parse_fact(*forward);
  if (!after) return fail("Invalid undo data");
  auto now_fact = get_fact_from(conn, before->id);
  // The current fact and the recorded result are compared by their JSON text, and a fact that no
  // longer exists also causes a refusal.
  if (!now_fact || to_json_text(*now_fact) != to_json_text(*after)) {
    return fail("This fact was changed after approval. Review it manually.");
  }
  // Only the date, place and detail are written back, which are the fields this update sets.
  return execute(conn, "UPDATE facts SET date_text=?2,place=?3,detail=?4 WHERE id=?1", before->id, before->date_text,
                 before->place, before->detail);
}

}  // namespace

Status undo_change(const Store& store, const std::string& tree_id, const std::string& change_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());

  auto stmt = conn->prepare("SELECT inverse_json,forward_json,undone,subjects_json FROM changes WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, change_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  const std::optional<std::string> inverse = stmt->optional_text(0);
  const std::optional<std::string> forward = stmt->optional_text(1);
  const int64_t undone = stmt->int64(2);
  auto subjects = db::parse_change_subjects(stmt->text(3));
  // Subjects that cannot be parsed give an empty list rather than failing the undo.
  const std::vector<db::ChangeSubject> subject_list = subjects ? *subjects : std::vector<db::ChangeSubject>{};
  // The statement is reset so that the helpers and the later updates run on the connection without
  // it still pending.
  stmt->reset();

  if (undone != 0) return fail("Already undone");
  if (!inverse) return fail("This change cannot be undone");

  std::string summary;
  auto merge = db::parse_merge_undo(*inverse);
  // For a merge the birthplace parse is skipped, and the failed placeholder keeps the birthplace
  // branch from matching.
  auto birthplace = merge && merge->kind == "merge_people" ? Result<issues::BirthplaceResolutionSnapshot>(fail(""))
                                                           : issues::parse_birthplace_snapshot(*inverse);
  if (merge && merge->kind == "merge_people") {
    if (auto st = undo_merge(*conn, *merge, *inverse); !st) return st;
    summary = "Undid approved merge";
  } else if (birthplace && birthplace->kind == "birthplace_resolution") {
    if (auto st = undo_birthplace(*conn, *birthplace, forward); !st) return st;
    summary = "Undid birthplace review";
  } else {
    if (auto st = undo_fact_repair(*conn, *inverse, forward); !st) return st;
    summary = "Undid approved suggestion";
  }

  // The change is marked undone only after its revert succeeded, so the check above refuses a
  // second undo.
  if (auto st = execute(*conn, "UPDATE changes SET undone=1 WHERE id=?1", change_id); !st) return st;
  if (auto id = change(*conn, summary, "undo", subject_list); !id) return fail(id.error());
  return tx->commit();
}

}  // namespace issues
