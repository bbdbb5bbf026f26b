// Saving a person, and deleting people after a preview.

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/people_rows.h"
#include "db/text_limits.h"

namespace db {

using namespace people_rows;

namespace {

// What a person already holds, as far as a save compares it: texts over their limits are kept when
// the save leaves them as they are.
struct StoredTexts {
  std::string name;
  std::string sex;
  std::string notes;
  // Every variant value the person holds, so that an input variant can be found as already held.
  std::unordered_set<std::string> variants;
  std::unordered_map<std::string, FactInput> facts;  // by id
};

// Three queries fill in the stored name, sex and notes, the variants and the facts; an id with no
// person row leaves the texts and collections empty, so nothing counts as held.
Result<StoredTexts> stored_texts(const Connection& conn, const std::string& person_id) {
  StoredTexts stored;
  auto person = conn.prepare("SELECT name,sex,notes FROM people WHERE id=?1");
  if (!person) return fail(person.error());
  person->bind(1, person_id);
  auto read = for_each_row(*person, [&](const Statement& row) {
    stored.name = row.text(0);
    stored.sex = row.text(1);
    stored.notes = row.text(2);
  });
  if (!read) return fail(read.error());
  auto names = conn.prepare("SELECT value FROM names WHERE person_id=?1");
  if (!names) return fail(names.error());
  names->bind(1, person_id);
  read = for_each_row(*names, [&](const Statement& row) { stored.variants.insert(row.text(0)); });
  if (!read) return fail(read.error());
  auto facts = conn.prepare("SELECT id,kind,date_text,place,detail FROM facts WHERE person_id=?1");
  if (!facts) return fail(facts.error());
  facts->bind(1, person_id);
  read = for_each_row(*facts, [&](const Statement& row) {
    FactInput fact;
    fact.kind = row.text(1);
    fact.date_text = row.text(2);
    fact.place = row.text(3);
    fact.detail = row.text(4);
    // Facts are keyed by their id text; emplace keeps the first entry if an id repeats.
    stored.facts.emplace(row.text(0), std::move(fact));
  });
  if (!read) return fail(read.error());
  return stored;
}

// The refusal for the first text of the input that is longer than its limit and not what the person
// already holds in its place, or nothing. A text stored longer (by an earlier version, or brought
// back from a backup) is kept as it is, so that the rest of the person can still be edited; a text
// the edit changes must fit.
Result<std::optional<std::string>> overlong_text(const Connection& conn, const std::string& person_id,
                                                 std::string_view name, const std::vector<std::string>& variants,
                                                 const PersonInput& input) {
  // Read only once some text is over its limit: an ordinary save reads nothing more.
  std::optional<Result<StoredTexts>> stored;
  // The first call reads and keeps the result, failed or not, so later checks reuse it and the
  // person is read at most once.
  auto held = [&]() -> const Result<StoredTexts>& {
    if (!stored) stored = stored_texts(conn, person_id);
    return *stored;
  };
  // True when the text is over its limit and the person does not hold it already (`kept` says
  // whether it does); a failed read refuses nothing here and is answered below.
  auto refuses = [&](std::string_view text, const TextLimit& limit, auto kept) {
    // A text within its limit is accepted without reading anything.
    if (!over_limit(text, limit)) return false;
    const auto& texts = held();
    // A failed read yields false here, so nothing is refused by it and the failure is returned
    // after the checks.
    return texts && !kept(*texts);
  };
  std::optional<TextLimit> refused;
  // Checks run in a fixed order, name, variants, sex, notes, then each fact's kind, date, place
  // and detail, and the !refused guards keep only the first refusal.
  if (refuses(name, kPersonNameLimit, [&](const StoredTexts& s) { return s.name == name; })) refused = kPersonNameLimit;
  for (const auto& variant : variants) {
    if (!refused &&
        refuses(variant, kNameVariantLimit, [&](const StoredTexts& s) { return s.variants.contains(variant); }))
      refused = kNameVariantLimit;
  }
  if (!refused && refuses(input.sex, kSexLimit, [&](const StoredTexts& s) { return s.sex == input.sex; }))
    refused = kSexLimit;
  if (!refused && refuses(input.notes, kPersonNotesLimit, [&](const StoredTexts& s) { return s.notes == input.notes; }))
    refused = kPersonNotesLimit;
  for (const auto& fact : input.facts) {
    // Builds the test for one FactInput member: the stored fact with the input's id must exist and
    // hold the same text there. A new fact without an id is never held, so any over-limit text in
    // it is refused.
    auto same = [&](std::string FactInput::*field) {
      return [&fact, field](const StoredTexts& s) {
        auto it = fact.id ? s.facts.find(*fact.id) : s.facts.end();
        return it != s.facts.end() && it->second.*field == fact.*field;
      };
    };
    for (auto [field, limit] :
         {std::pair{&FactInput::kind, kFactKindLimit}, std::pair{&FactInput::date_text, kFactDateLimit},
          std::pair{&FactInput::place, kFactPlaceLimit}, std::pair{&FactInput::detail, kFactDetailLimit}}) {
      if (!refused && refuses(fact.*field, limit, same(field))) refused = limit;
    }
  }
  // A failed read is reported even when no refusal came of it.
  if (stored && !*stored) return fail(stored->error());
  // The refused limit becomes the message the save fails with.
  if (refused) return std::optional<std::string>(limit_refusal(*refused));
  return std::optional<std::string>();
}

}  // namespace

// Cleans the name and variants, then in one transaction writes the person, replaces its variants,
// drops facts the input no longer lists, inserts or updates the rest, clears a preferred birth
// fact that no longer fits and records the change; the saved person is read back after commit.
Result<Person> save_person(const Store& store, std::string_view tree_id, PersonInput input) {
  std::string name = clean_name(input.name);
  // A name that cleans to empty refuses the save before any connection is opened.
  if (name.empty()) return fail("Enter a person's name");
  if (input.living_status != "living" && input.living_status != "deceased" && input.living_status != "unknown") {
    return fail("Invalid living status");
  }
  std::vector<std::string> variants;
  for (const auto& variant : input.variants) {
    // Variants that clean to empty are dropped rather than refused.
    if (std::string value = clean_name(variant); !value.empty()) variants.push_back(std::move(value));
  }
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::string person_id;
  {
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    // An input without an id becomes a new person under a fresh id; an id not yet in the table is
    // inserted under that id.
    person_id = input.id ? *input.id : base::id();
    auto existed = query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", person_id);
    if (!existed) return fail(existed.error());
    // Checked inside the transaction, so the comparison is against the rows this save replaces.
    auto too_long = overlong_text(*conn, person_id, name, variants, input);
    if (!too_long) return fail(too_long.error());
    if (*too_long) return fail(**too_long);
    // An update bumps version; an insert leaves version to the table's default.
    Status written =
        *existed
            ? execute(*conn, "UPDATE people SET name=?1,notes=?2,living_status=?3,sex=?4,version=version+1 WHERE id=?5",
                      name, input.notes, input.living_status, input.sex, person_id)
            : execute(*conn, "INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,?4,?5)", person_id,
                      name, input.notes, input.living_status, input.sex);
    if (!written) return fail(written.error());

    // Variants are replaced whole: every old row goes and each cleaned variant is inserted under a
    // fresh id.
    if (auto st = execute(*conn, "DELETE FROM names WHERE person_id=?1", person_id); !st) return fail(st.error());
    {
      auto insert = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
      if (!insert) return fail(insert.error());
      for (const auto& value : variants) {
        // Reset lets the one prepared insert run again for each variant.
        insert->reset();
        insert->bind_all(base::id(), person_id, value);
        if (auto st = insert->run(); !st) return fail(st.error());
      }
    }

    // Only facts whose ids the input names survive, so leaving a fact out of the input deletes it.
    std::unordered_set<std::string> kept;
    for (const auto& fact : input.facts) {
      if (fact.id) kept.insert(*fact.id);
    }
    // Stale ids are collected first and deleted once the select has finished, not while stepping
    // through it.
    std::vector<std::string> stale;
    {
      auto stmt = conn->prepare("SELECT id FROM facts WHERE person_id=?1");
      if (!stmt) return fail(stmt.error());
      stmt->bind(1, person_id);
      auto st = for_each_row(*stmt, [&](const Statement& s) {
        std::string fact_id = s.text(0);
        if (!kept.contains(fact_id)) stale.push_back(std::move(fact_id));
      });
      if (!st) return fail(st.error());
    }
    for (const auto& fact_id : stale) {
      if (auto st = execute(*conn, "DELETE FROM facts WHERE id=?1", fact_id); !st) return fail(st.error());
    }

    for (const auto& fact : input.facts) {
      // A fact with a blank kind is skipped; if it has an id, that id is in kept, so the stored
      // fact is neither updated nor deleted.
      if (base::is_blank(fact.kind)) continue;
      if (!fact.id) {
        // A new fact with nothing but a kind is not stored.
        if (base::is_blank(fact.date_text) && base::is_blank(fact.place) && base::is_blank(fact.detail)) continue;
        auto st = execute(*conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,'user',?7)",
                          base::id(), person_id, fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id);
        if (!st) return fail(st.error());
        continue;
      }
      // The person_id condition makes an id belonging to another person update nothing, which
      // changes() reports as 0 and which fails the whole save.
      auto st = execute(*conn,
                        "UPDATE facts SET kind=?1,date_text=?2,place=?3,detail=?4,source_id=?5,version=version+1 "
                        "WHERE id=?6 AND person_id=?7",
                        fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id, *fact.id, person_id);
      if (!st) return fail(st.error());
      if (conn->changes() == 0) return fail("Fact does not belong to this person");
    }

    // After the facts change, a preferred birth fact that was deleted or is no longer this
    // person's birth fact is set to NULL: changing that fact's kind to "baptism" clears it.
    auto cleared = execute(*conn,
                           "UPDATE people SET preferred_birth_fact_id=NULL WHERE id=?1 AND preferred_birth_fact_id IS "
                           "NOT NULL AND NOT EXISTS(SELECT 1 FROM facts WHERE id=people.preferred_birth_fact_id AND "
                           "person_id=?1 AND kind='birth')",
                           person_id);
    if (!cleared) return fail(cleared.error());

    // The summary depends on whether the row existed before this save.
    auto recorded =
        change(*conn, *existed ? "Updated person" : "Added person", "manual", {ChangeSubject::person(person_id, name)});
    if (!recorded) return fail(recorded.error());
    if (auto st = tx->commit(); !st) return fail(st.error());
  }
  // Read after the transaction's scope has ended, on the same connection.
  return get_person_from(*conn, person_id);
}

// For each id in order: the name and the counts of relationships at either end, facts and
// attachments. One unknown id fails the whole preview, and a repeated id gives a repeated entry.
Result<std::vector<CleanupDependency>> preview_people_deletion(const Store& store, std::string_view tree_id,
                                                               const std::vector<std::string>& person_ids) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::vector<CleanupDependency> out;
  out.reserve(person_ids.size());
  for (const auto& person_id : person_ids) {
    auto name = query_text(*conn, "SELECT name FROM people WHERE id=?1", person_id);
    // Any failure of the name lookup, not only a missing row, is answered as not found.
    if (!name) return fail("A selected person was not found");
    auto relationships = query_int(*conn, "SELECT count(*) FROM relationships WHERE from_id=?1 OR to_id=?1", person_id);
    if (!relationships) return fail(relationships.error());
    auto facts = query_int(*conn, "SELECT count(*) FROM facts WHERE person_id=?1", person_id);
    if (!facts) return fail(facts.error());
    auto attachments = query_int(*conn, "SELECT count(*) FROM attachments WHERE person_id=?1", person_id);
    if (!attachments) return fail(attachments.error());
    out.push_back(CleanupDependency{person_id, std::move(*name), *relationships, *facts, *attachments});
  }
  return out;
}

// The preview runs first, so an unknown id refuses before anything is deleted; the deletions and
// the change record then share one transaction.
Status delete_people(const Store& store, std::string_view tree_id, const std::vector<std::string>& person_ids) {
  if (person_ids.empty()) return fail("Select at least one person to delete");
  auto preview = preview_people_deletion(store, tree_id, person_ids);
  if (!preview) return fail(preview.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  std::vector<ChangeSubject> subjects;
  subjects.reserve(preview->size());
  for (const auto& entry : *preview) {
    if (auto st = execute(*conn, "DELETE FROM people WHERE id=?1", entry.person_id); !st) return fail(st.error());
    subjects.push_back(ChangeSubject::person(entry.person_id, entry.name));
  }
  size_t count = preview->size();
  // Two people give "Deleted 2 cleanup records", one gives "Deleted 1 cleanup record".
  std::string summary = "Deleted " + std::to_string(count) + " cleanup record" + (count == 1 ? "" : "s");
  auto recorded = change(*conn, summary, "cleanup", subjects);
  if (!recorded) return fail(recorded.error());
  return tx->commit();
}

}  // namespace db
