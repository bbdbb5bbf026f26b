// Saving a person, and deleting people after a preview.

#include <unordered_set>

#include "base/ids.h"
#include "base/text.h"
#include "db/changes.h"
#include "db/people.h"
#include "db/people_rows.h"

namespace db {

using namespace people_rows;

namespace {

// The refusal for the first text of the input that is longer than a stored text may be, or nothing.
std::string overlong_text(std::string_view name, const PersonInput& input) {
  auto over = [](std::string_view text, size_t limit) { return text.size() > limit && base::char_count(text) > limit; };
  auto sentence = [](const char* what, size_t limit) {
    return std::string(what) + " can be at most " + std::to_string(limit) + " characters long";
  };
  if (over(name, base::kMaxShortTextChars)) return sentence("A name", base::kMaxShortTextChars);
  for (const auto& variant : input.variants) {
    if (over(base::trim_view(variant), base::kMaxShortTextChars))
      return sentence("A name variant", base::kMaxShortTextChars);
  }
  if (over(input.sex, base::kMaxShortTextChars)) return sentence("Sex", base::kMaxShortTextChars);
  if (over(input.notes, base::kMaxLongTextChars)) return sentence("Notes", base::kMaxLongTextChars);
  for (const auto& fact : input.facts) {
    if (over(fact.kind, base::kMaxShortTextChars)) return sentence("A fact's kind", base::kMaxShortTextChars);
    if (over(fact.date_text, base::kMaxShortTextChars)) return sentence("A fact's date", base::kMaxShortTextChars);
    if (over(fact.place, base::kMaxShortTextChars)) return sentence("A fact's place", base::kMaxShortTextChars);
    if (over(fact.detail, base::kMaxLongTextChars)) return sentence("A fact's detail", base::kMaxLongTextChars);
  }
  return {};
}

}  // namespace

Result<Person> save_person(const Store& store, std::string_view tree_id, PersonInput input) {
  std::string name = base::trim(input.name);
  if (name.empty()) return fail("Enter a person's name");
  if (input.living_status != "living" && input.living_status != "deceased" && input.living_status != "unknown") {
    return fail("Invalid living status");
  }
  if (auto too_long = overlong_text(name, input); !too_long.empty()) return fail(too_long);
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::string person_id;
  {
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    person_id = input.id ? *input.id : base::id();
    auto existed = query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", person_id);
    if (!existed) return fail(existed.error());
    Status written =
        *existed
            ? execute(*conn, "UPDATE people SET name=?1,notes=?2,living_status=?3,sex=?4,version=version+1 WHERE id=?5",
                      name, input.notes, input.living_status, input.sex, person_id)
            : execute(*conn, "INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,?4,?5)", person_id,
                      name, input.notes, input.living_status, input.sex);
    if (!written) return fail(written.error());

    if (auto st = execute(*conn, "DELETE FROM names WHERE person_id=?1", person_id); !st) return fail(st.error());
    {
      auto insert = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
      if (!insert) return fail(insert.error());
      for (const auto& variant : input.variants) {
        std::string value = base::trim(variant);
        if (value.empty()) continue;
        insert->reset();
        insert->bind_all(base::id(), person_id, value);
        if (auto st = insert->run(); !st) return fail(st.error());
      }
    }

    std::unordered_set<std::string> kept;
    for (const auto& fact : input.facts) {
      if (fact.id) kept.insert(*fact.id);
    }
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
      if (base::is_blank(fact.kind)) continue;
      if (!fact.id) {
        if (base::is_blank(fact.date_text) && base::is_blank(fact.place) && base::is_blank(fact.detail)) continue;
        auto st = execute(*conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,'user',?7)",
                          base::id(), person_id, fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id);
        if (!st) return fail(st.error());
        continue;
      }
      auto st = execute(*conn,
                        "UPDATE facts SET kind=?1,date_text=?2,place=?3,detail=?4,source_id=?5,version=version+1 "
                        "WHERE id=?6 AND person_id=?7",
                        fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id, *fact.id, person_id);
      if (!st) return fail(st.error());
      if (conn->changes() == 0) return fail("Fact does not belong to this person");
    }

    auto cleared = execute(*conn,
                           "UPDATE people SET preferred_birth_fact_id=NULL WHERE id=?1 AND preferred_birth_fact_id IS "
                           "NOT NULL AND NOT EXISTS(SELECT 1 FROM facts WHERE id=people.preferred_birth_fact_id AND "
                           "person_id=?1 AND kind='birth')",
                           person_id);
    if (!cleared) return fail(cleared.error());

    auto recorded =
        change(*conn, *existed ? "Updated person" : "Added person", "manual", {ChangeSubject::person(person_id, name)});
    if (!recorded) return fail(recorded.error());
    if (auto st = tx->commit(); !st) return fail(st.error());
  }
  return get_person_from(*conn, person_id);
}

Result<std::vector<CleanupDependency>> preview_people_deletion(const Store& store, std::string_view tree_id,
                                                               const std::vector<std::string>& person_ids) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::vector<CleanupDependency> out;
  out.reserve(person_ids.size());
  for (const auto& person_id : person_ids) {
    auto name = query_text(*conn, "SELECT name FROM people WHERE id=?1", person_id);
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
  std::string summary = "Deleted " + std::to_string(count) + " cleanup record" + (count == 1 ? "" : "s");
  auto recorded = change(*conn, summary, "cleanup", subjects);
  if (!recorded) return fail(recorded.error());
  return tx->commit();
}

}  // namespace db
