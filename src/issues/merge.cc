/*
 * Merges a flagged duplicate person into a survivor inside one transaction, and undoes such a
 * merge. The merge reads a snapshot of both people, their relationships and attachments, then
 * opens the transaction and checks that the revision is still the one the page saw. It then checks
 * the plan, moves facts the survivor does not already state, adds name variants, rewrites the
 * survivor, moves attachments and relationships, deletes the duplicate and records one change.
 * That change holds the snapshot plus both people's place decisions and birthplace reviews.
 * undo_merge reads that undo data back inside the caller's transaction, rebuilding both people and
 * merging the place decisions made since with the saved ones.
 */
#include "issues/merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/relationships.h"
#include "issues/stored_rows.h"

namespace issues {
namespace {

using Json = nlohmann::ordered_json;

// Appends rather than replaces, so the survivor's and the duplicate's attachments gather in one
// snapshot list; the selected columns follow the order of db::Attachment's fields.
Status append_attachments(const db::Connection& conn, std::string_view person_id, std::vector<db::Attachment>& out) {
  auto stmt = conn.prepare(
      "SELECT id,person_id,name,relative_path,content_type,created_at FROM attachments WHERE person_id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, person_id);
  return db::for_each_row(*stmt, [&](const db::Statement& row) {
    out.push_back(db::Attachment{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)});
  });
}

// Rows of a query about the pair as objects keyed by column name.
Result<Json> rows_of_pair(const db::Connection& conn, std::string_view sql, std::string_view a, std::string_view b) {
  // Both queries use ?1 for one person and ?2 for the other, and bind_all is given the two ids in
  // that order.
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(a, b);
  return rows_as_objects(*stmt);
}

// place_resolutions is keyed by fact, so the pair's decisions are reached through the facts of
// either person.
constexpr const char* kPlaceDecisionsOfPair =
    "SELECT * FROM place_resolutions WHERE fact_id IN (SELECT id FROM facts WHERE person_id IN (?1,?2)) "
    "ORDER BY rowid";
constexpr const char* kBirthplaceReviewsOfPair =
    "SELECT person_id,fingerprint,preferred_fact_id,alternatives_json,reviewed_at FROM birthplace_resolutions "
    "WHERE person_id IN (?1,?2) ORDER BY rowid";

}  // namespace

// No source and a source give different keys: a fact without one ends in "None", one with source
// "s1" ends in Some("s1"), and an empty source id ends in Some(""), so it is not taken for a
// missing one.
std::string merge_fact_key(const db::Fact& fact) {
  const char sep = '\x1f';
  std::string key = fact.kind;
  key += sep;
  key += fact.date_text;
  key += sep;
  key += fact.place;
  key += sep;
  key += fact.detail;
  key += sep;
  key += fact.source_id ? "Some(\"" + *fact.source_id + "\")" : std::string("None");
  return key;
}

Result<std::string> merge_people_for_suggestion(const Store& store, std::string_view tree_id,
                                                std::string_view survivor_id, std::string_view duplicate_id,
                                                int64_t expected_revision, const issues::MergePlanInput& plan) {
  // Merging a person into itself would end by deleting that person.
  if (survivor_id == duplicate_id) return fail("Choose two different people to merge");
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());

  // The snapshot, read before the transaction; the revision check below catches any change between.
  auto survivor = get_person_from(*conn, survivor_id);
  if (!survivor) return fail(survivor.error());
  auto duplicate = get_person_from(*conn, duplicate_id);
  if (!duplicate) return fail(duplicate.error());
  auto relationships = db::list_relationships_of(*conn, survivor_id, duplicate_id);
  if (!relationships) return fail(relationships.error());
  db::MergeSnapshot snapshot{*survivor, *duplicate, std::move(*relationships), {}};
  if (auto st = append_attachments(*conn, survivor_id, snapshot.attachments); !st) return fail(st.error());
  if (auto st = append_attachments(*conn, duplicate_id, snapshot.attachments); !st) return fail(st.error());

  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  auto current = revision(*conn);
  if (!current) return fail(current.error());
  // Any recorded change since the page read the tree refuses the merge, including changes made
  // between the snapshot reads above and this transaction.
  if (*current != expected_revision) return fail("Tree changed. Review this merge again.");

  const db::Person& s = snapshot.survivor;
  const db::Person& d = snapshot.duplicate;
  // The primary name must match, with exact case, one of the two names or either person's
  // variants.
  auto recorded = [&](const std::string& name) {
    return name == s.name || name == d.name ||
           std::find(s.variants.begin(), s.variants.end(), name) != s.variants.end() ||
           std::find(d.variants.begin(), d.variants.end(), name) != d.variants.end();
  };
  if (!recorded(plan.primary_name) || base::is_blank(plan.primary_name)) {
    return fail("Choose a recorded name as the primary name.");
  }
  // Decisions are only checked here; they reach the change record with the whole plan at the end.
  for (const auto& [field, decision] : plan.decisions) {
    if (decision != "left" && decision != "right" && decision != "both") {
      return fail("A merge decision is invalid. Review the comparison again.");
    }
  }
  // The preferred fact must be a fact of kind "birth" held by either person; an id of some other
  // kind of fact is refused.
  if (plan.preferred_birth_fact_id) {
    auto is_birth = [&](const db::Person& p) {
      return std::any_of(p.facts.begin(), p.facts.end(),
                         [&](const db::Fact& f) { return f.id == *plan.preferred_birth_fact_id && f.kind == "birth"; });
    };
    if (!is_birth(s) && !is_birth(d)) return fail("Choose a recorded birth fact as the preferred value.");
  }

  // Place decisions and birthplace reviews of both people, which the merge's cascades may take away.
  auto place_decisions = rows_of_pair(*conn, kPlaceDecisionsOfPair, survivor_id, duplicate_id);
  if (!place_decisions) return fail(place_decisions.error());
  auto birthplace_reviews = rows_of_pair(*conn, kBirthplaceReviewsOfPair, survivor_id, duplicate_id);
  if (!birthplace_reviews) return fail(birthplace_reviews.error());

  // Facts: the duplicate's facts move unless the survivor already says the same thing. The key map
  // remembers which survivor fact holds each key, so a preferred fact that stays behind can follow.
  std::unordered_map<std::string, std::string> holder;
  // Seeded with the survivor's facts first, so a duplicate fact stating the same thing finds the
  // survivor fact holding that key.
  for (const auto& f : s.facts) holder.emplace(merge_fact_key(f), f.id);
  std::unordered_map<std::string, std::string> followed;  // unmoved duplicate fact -> survivor fact
  for (const auto& f : d.facts) {
    // A duplicate fact with a new key is recorded as the holder and moved. Of two equal duplicate
    // facts, the second follows the first, which by then belongs to the survivor.
    auto [it, added] = holder.emplace(merge_fact_key(f), f.id);
    if (!added) {
      followed.emplace(f.id, it->second);
      continue;
    }
    // Only person_id changes, so the moved fact keeps its id and any decision keyed to it.
    if (auto st = execute(*conn, "UPDATE facts SET person_id=?1 WHERE id=?2", s.id, f.id); !st) {
      return fail(st.error());
    }
  }

  // Name variants.
  std::vector<std::string> names = s.variants;
  // Compares ASCII case-insensitively against the survivor's variants and every variant added so
  // far, so a candidate repeated with other case is added once.
  auto listed = [&](const std::string& candidate) {
    const std::string lower = base::ascii_lower(candidate);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return base::ascii_lower(n) == lower; });
  };
  auto add_variant = [&](const std::string& value) -> Status {
    names.push_back(value);
    return execute(*conn, "INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)", base::id(), s.id, value);
  };
  // The duplicate's name comes first, then its variants. Each is skipped when blank, already
  // listed, or equal to the survivor's name ignoring ASCII case, so a duplicate named "ANNA SMITH"
  // adds nothing to "Anna Smith".
  std::vector<std::string> candidates = {d.name};
  candidates.insert(candidates.end(), d.variants.begin(), d.variants.end());
  for (const auto& candidate : candidates) {
    if (base::is_blank(candidate) || listed(candidate) || base::ascii_lower(candidate) == base::ascii_lower(s.name))
      continue;
    if (auto st = add_variant(candidate); !st) return fail(st.error());
  }
  // When the primary name replaces the survivor's own, the old name is kept as a variant: primary
  // "Anne Smith" over survivor "Anna Smith" adds "Anna Smith".
  if (base::ascii_lower(s.name) != base::ascii_lower(plan.primary_name) && !listed(s.name)) {
    if (auto st = add_variant(s.name); !st) return fail(st.error());
  }

  // The survivor's record. A preferred birth fact of the duplicate that was not moved (the survivor
  // already had the same fact) follows to that survivor fact rather than naming a deleted fact.
  std::optional<std::string> preferred = plan.preferred_birth_fact_id;
  if (preferred) {
    if (auto it = followed.find(*preferred); it != followed.end()) preferred = it->second;
  }
  // With no duplicate notes the notes column is left untouched; both branches raise the version by
  // one.
  if (base::is_blank(d.notes)) {
    if (auto st = execute(*conn, "UPDATE people SET name=?1,preferred_birth_fact_id=?2,version=version+1 WHERE id=?3",
                          plan.primary_name, preferred, s.id);
        !st) {
      return fail(st.error());
    }
  } else {
    // Survivor notes "X" and duplicate "Bob" with notes "Y" give "X\n\nMerged notes from Bob:\nY".
    std::string notes = base::is_blank(s.notes) ? "Merged notes from " + d.name + ":\n" + d.notes
                                                : s.notes + "\n\nMerged notes from " + d.name + ":\n" + d.notes;
    if (auto st = execute(*conn,
                          "UPDATE people SET name=?1,notes=?2,preferred_birth_fact_id=?3,version=version+1 WHERE id=?4",
                          plan.primary_name, notes, preferred, s.id);
        !st) {
      return fail(st.error());
    }
  }

  // Moves, by person_id, every attachment the duplicate holds now, not only those in the snapshot.
  if (auto st = execute(*conn, "UPDATE attachments SET person_id=?1 WHERE person_id=?2", s.id, d.id); !st) {
    return fail(st.error());
  }

  // Each endpoint at the duplicate is rewritten to the survivor. A relationship is deleted when it
  // would join the survivor to itself, or when another row has the same endpoints, kind and
  // source, a null source counting as equal to an empty one. It is updated only when it touched
  // the duplicate.
  for (const auto& r : snapshot.relationships) {
    const std::string from = r.from_id == d.id ? s.id : r.from_id;
    const std::string to = r.to_id == d.id ? s.id : r.to_id;
    bool remove = from == to;
    if (!remove) {
      auto exists = query_int(*conn,
                              "SELECT EXISTS(SELECT 1 FROM relationships WHERE id<>?1 AND from_id=?2 AND to_id=?3 AND "
                              "kind=?4 AND COALESCE(source_id,'')=COALESCE(?5,''))",
                              r.id, from, to, r.kind, r.source_id);
      if (!exists) return fail(exists.error());
      remove = *exists != 0;
    }
    if (remove) {
      if (auto st = execute(*conn, "DELETE FROM relationships WHERE id=?1", r.id); !st) return fail(st.error());
    } else if (r.from_id == d.id || r.to_id == d.id) {
      if (auto st = execute(*conn, "UPDATE relationships SET from_id=?1,to_id=?2 WHERE id=?3", from, to, r.id); !st) {
        return fail(st.error());
      }
    }
  }

  // Runs only after the duplicate's kept facts, attachments and relationships have moved to the
  // survivor.
  if (auto st = execute(*conn, "DELETE FROM people WHERE id=?1", d.id); !st) return fail(st.error());
  // The home person follows to the survivor only when it named the duplicate; any other home
  // person stays.
  if (auto st = execute(*conn, "UPDATE meta SET value=?1 WHERE key='home_person_id' AND value=?2", s.id, d.id); !st) {
    return fail(st.error());
  }

  // undo_merge refuses unless the tree's revision is then exactly this value, one past the
  // revision the page saw.
  db::MergeUndo undo{"merge_people", expected_revision + 1, snapshot};
  // The undo record is turned into JSON so the two extra arrays can sit beside it; undo_merge
  // finds them again by these keys in the undo text.
  Json inverse = Json::parse(to_json_text(undo));
  inverse["place_resolutions"] = std::move(*place_decisions);
  inverse["birthplace_resolutions"] = std::move(*birthplace_reviews);
  std::vector<db::ChangeSubject> subjects = {db::ChangeSubject::person_with_role(s.id, s.name, "Kept"),
                                             db::ChangeSubject::person_with_role(d.id, d.name, "Merged")};
  // One change records both people with their roles, the inverse as undo data and the plan as what
  // was done.
  auto change_id = change(*conn, "Approved: merge likely duplicate people", "merge", subjects, issues::to_text(inverse),
                          issues::to_text(Json(plan)));
  if (!change_id) return fail(change_id.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return *change_id;
}

// The person and its facts keep their snapshot ids, and each fact keeps the person_id it had;
// variants get fresh ids because the snapshot holds only their values.
Status restore_person_snapshot(const db::Connection& conn, const db::Person& person) {
  if (auto st = execute(conn,
                        "INSERT INTO people(id,name,notes,living_status,sex,preferred_birth_fact_id,version) "
                        "VALUES(?1,?2,?3,?4,?5,?6,?7)",
                        person.id, person.name, person.notes, person.living_status, person.sex,
                        person.preferred_birth_fact_id, person.version);
      !st) {
    return st;
  }
  for (const auto& variant : person.variants) {
    if (auto st =
            execute(conn, "INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)", base::id(), person.id, variant);
        !st) {
      return st;
    }
  }
  for (const auto& f : person.facts) {
    if (auto st = execute(conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
                          f.id, f.person_id, f.kind, f.date_text, f.place, f.detail, f.provenance, f.source_id);
        !st) {
      return st;
    }
  }
  return {};
}

Status undo_merge(const db::Connection& conn, const db::MergeUndo& undo, std::string_view undo_text) {
  auto current = revision(conn);
  if (!current) return fail(current.error());
  // Refuses after any later recorded change, since the snapshot would then overwrite it.
  if (*current != undo.after_revision) {
    return fail("A later tree change prevents this merge from being undone automatically.");
  }
  const db::MergeSnapshot& snap = undo.snapshot;
  // Place decisions are saved and reverted without a change record, so the revision lets through
  // those made after the merge; the survivor's removal below would take them with its facts. They
  // are the user's latest word on those facts and go back in place of the snapshot's. A fact that
  // the merge left standing and that has no decision now had it reverted after the merge: the
  // snapshot's decision does not come back for it.
  Json later_decisions;
  // The survivor's facts as they stand now, its own and those moved from the duplicate: the facts
  // whose missing decision means one was reverted after the merge.
  std::set<std::string> standing_facts;
  {
    auto facts = conn.prepare("SELECT id FROM facts WHERE person_id=?1");
    if (!facts) return fail(facts.error());
    facts->bind(1, snap.survivor.id);
    auto read = db::for_each_row(*facts, [&](const db::Statement& row) { standing_facts.insert(row.text(0)); });
    if (!read) return fail(read.error());
  }
  {
    auto stmt = conn.prepare(
        "SELECT * FROM place_resolutions WHERE fact_id IN (SELECT id FROM facts WHERE person_id=?1) ORDER BY rowid");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, snap.survivor.id);
    auto rows = rows_as_objects(*stmt);
    if (!rows) return fail(rows.error());
    later_decisions = std::move(*rows);
  }
  // The survivor row must go before the snapshot is inserted under the same id.
  if (auto st = execute(conn, "DELETE FROM people WHERE id=?1", snap.survivor.id); !st) return st;
  if (auto st = restore_person_snapshot(conn, snap.survivor); !st) return st;
  if (auto st = restore_person_snapshot(conn, snap.duplicate); !st) return st;
  for (const auto& a : snap.attachments) {
    if (auto st = execute(conn,
                          "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) "
                          "VALUES(?1,?2,?3,?4,?5,?6)",
                          a.id, a.person_id, a.name, a.relative_path, a.content_type, a.created_at);
        !st) {
      return st;
    }
  }
  for (const auto& r : snap.relationships) {
    if (auto st = execute(
            conn, "INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) VALUES(?1,?2,?3,?4,?5,?6)",
            r.id, r.from_id, r.to_id, r.kind, r.provenance, r.source_id);
        !st) {
      return st;
    }
  }
  // Ids of every fact in either snapshot; only these exist again once both people are restored.
  std::set<std::string> restored_facts;
  for (const db::Person* person : {&snap.survivor, &snap.duplicate}) {
    for (const auto& f : person->facts) restored_facts.insert(f.id);
  }
  Json kept_later = Json::array();
  // A later decision is kept only when its fact is back; a decision on a fact added after the
  // merge has no fact to attach to.
  for (auto& row : later_decisions) {
    auto fact = row.find("fact_id");
    if (fact == row.end() || !fact->is_string() || !restored_facts.contains(fact->get<std::string>())) continue;
    kept_later.push_back(std::move(row));
  }
  // The rows the cascades took with the two people, when the undo data carry them.
  if (!undo_text.empty()) {
    // Parsed without exceptions, so malformed undo text gives a value that is not an object and
    // nothing extra is restored.
    Json extra = Json::parse(undo_text, nullptr, false);
    if (extra.is_object()) {
      if (auto it = extra.find("place_resolutions"); it != extra.end() && it->is_array()) {
        Json earlier = Json::array();
        // A saved decision is skipped when its fact still stands now: either a later decision
        // replaces it, or its absence means it was reverted after the merge.
        for (const auto& row : *it) {
          auto fact = row.is_object() ? row.find("fact_id") : row.end();
          if (fact != row.end() && fact->is_string() && standing_facts.contains(fact->get<std::string>())) continue;
          earlier.push_back(row);
        }
        if (auto st = insert_rows(conn, "place_resolutions", earlier); !st) return st;
      }
      // Birthplace reviews go back whole, with no filtering.
      if (auto it = extra.find("birthplace_resolutions"); it != extra.end()) {
        if (auto st = insert_rows(conn, "birthplace_resolutions", *it); !st) return st;
      }
    }
  }
  // The later decisions are inserted after the saved ones.
  return insert_rows(conn, "place_resolutions", kept_later);
}

}  // namespace issues
