#include "db/people.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "db/changes.h"
#include "db/home_person.h"
#include "db/ids.h"
#include "db/relationships.h"
#include "db/text.h"

namespace db {
namespace {

constexpr const char* kFactColumns = "id,person_id,kind,date_text,place,detail,provenance,source_id";

Fact read_fact_row(const Statement& stmt, int first) {
  return Fact{stmt.text(first),     stmt.text(first + 1), stmt.text(first + 2), stmt.text(first + 3),
              stmt.text(first + 4), stmt.text(first + 5), stmt.text(first + 6), stmt.optional_text(first + 7)};
}

// Byte order of kind, then of date text, as SQLite's default collation compares them.
void sort_facts(std::vector<Fact>& facts) {
  if (facts.size() < 2) return;
  std::stable_sort(facts.begin(), facts.end(), [](const Fact& a, const Fact& b) {
    if (int c = a.kind.compare(b.kind); c != 0) return c < 0;
    return a.date_text < b.date_text;
  });
}

// Runs a statement to its end, handing each row to `each`.
template <class F>
Status for_each_row(Statement& stmt, F&& each) {
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    each(stmt);
  }
}

}  // namespace

Result<Fact> get_fact_from(const Connection& conn, std::string_view fact_id) {
  auto stmt = conn.prepare("SELECT id,person_id,kind,date_text,place,detail,provenance,source_id FROM facts WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, fact_id);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return Fact{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3),
              stmt->text(4), stmt->text(5), stmt->text(6), stmt->optional_text(7)};
}

Result<Person> get_person_from(const Connection& conn, std::string_view person_id) {
  Person person;
  {
    auto stmt = conn.prepare(
        "SELECT name,notes,living_status,sex,preferred_birth_fact_id,version FROM people WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("Query returned no rows");
    person.id = std::string(person_id);
    person.name = stmt->text(0);
    person.notes = stmt->text(1);
    person.living_status = stmt->text(2);
    person.sex = stmt->text(3);
    person.preferred_birth_fact_id = stmt->optional_text(4);
    person.version = stmt->int64(5);
  }
  {
    auto stmt = conn.prepare("SELECT value FROM names WHERE person_id=?1 ORDER BY value");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    if (auto st = for_each_row(*stmt, [&](const Statement& s) { person.variants.push_back(s.text(0)); }); !st) {
      return fail(st.error());
    }
  }
  {
    auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns +
                             " FROM facts WHERE person_id=?1 ORDER BY kind,date_text");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, person_id);
    if (auto st = for_each_row(*stmt, [&](const Statement& s) { person.facts.push_back(read_fact_row(s, 0)); }); !st) {
      return fail(st.error());
    }
  }
  return person;
}

Result<Person> get_person(const Store& store, std::string_view tree_id, std::string_view person_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return get_person_from(*conn, person_id);
}

std::string search_pattern(const std::optional<std::string>& search) {
  std::string trimmed = trim(search.value_or(""));
  std::string pattern = "%";
  // The backslash is the escape character of the query, so it is escaped too: left alone it would
  // swallow the character after it.
  for (char c : trimmed) {
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

namespace {

// Position of each person in a list by id. The keys view the ids inside the list, which must not
// change while the map is used; lookups take a view of the column text, so no row is copied.
std::unordered_map<std::string_view, size_t> positions_of(const std::vector<Person>& people) {
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(people.size());
  for (size_t i = 0; i < people.size(); ++i) position.emplace(people[i].id, i);
  return position;
}

}  // namespace

Result<std::vector<Person>> list_people_from(const Connection& conn, const std::optional<std::string>& search) {
  std::vector<Person> people;
  {
    // Each person once however many of its names match. The matching variants are gathered in one
    // pass instead of a lookup per person, which keeps the cost linear in the size of the tree.
    auto stmt = conn.prepare(
        "SELECT p.id,p.name,p.notes,p.living_status,p.sex,p.preferred_birth_fact_id,p.version FROM people p "
        "WHERE p.name LIKE ?1 ESCAPE '\\' "
        "OR p.id IN (SELECT person_id FROM names WHERE value LIKE ?1 ESCAPE '\\') ORDER BY p.name");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, search_pattern(search));
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      Person p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.notes = s.text(2);
      p.living_status = s.text(3);
      p.sex = s.text(4);
      p.preferred_birth_fact_id = s.optional_text(5);
      p.version = s.int64(6);
      people.push_back(std::move(p));
    });
    if (!st) return fail(st.error());
  }
  if (people.empty()) return people;
  auto position = positions_of(people);
  {
    auto stmt = conn.prepare("SELECT person_id,value FROM names ORDER BY value");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto it = position.find(s.text_view(0));
      if (it != position.end()) people[it->second].variants.push_back(s.text(1));
    });
    if (!st) return fail(st.error());
  }
  {
    // Each person's facts are put in order of kind, then date text, in memory: sorting the whole
    // table in SQL costs more than the many small sorts.
    auto stmt = conn.prepare(std::string("SELECT ") + kFactColumns + " FROM facts");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto it = position.find(s.text_view(1));
      if (it != position.end()) people[it->second].facts.push_back(read_fact_row(s, 0));
    });
    if (!st) return fail(st.error());
    for (auto& person : people) sort_facts(person.facts);
  }
  return people;
}

Result<std::vector<Person>> list_people(const Store& store, std::string_view tree_id,
                                        const std::optional<std::string>& search) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return list_people_from(*conn, search);
}

Result<std::vector<Person>> list_people_summaries_from(const Connection& conn) {
  std::vector<Person> people;
  {
    auto stmt =
        conn.prepare("SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people ORDER BY name");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      Person p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.living_status = s.text(2);
      p.sex = s.text(3);
      p.preferred_birth_fact_id = s.optional_text(4);
      p.version = s.int64(5);
      people.push_back(std::move(p));
    });
    if (!st) return fail(st.error());
  }
  if (people.empty()) return people;
  // The first birth and death date of each person (smallest date text) come from one pass over the
  // tree's facts: a sub-query per person grows faster than the tree does.
  auto position = positions_of(people);
  std::vector<std::optional<std::string>> births(people.size()), deaths(people.size());
  {
    auto stmt = conn.prepare("SELECT person_id,kind,date_text FROM facts WHERE kind='birth' OR kind='death'");
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      auto it = position.find(s.text_view(0));
      if (it == position.end()) return;
      auto& first = s.text_view(1) == "birth" ? births[it->second] : deaths[it->second];
      std::string_view date = s.text_view(2);
      if (!first || date < *first) first = std::string(date);
    });
    if (!st) return fail(st.error());
  }
  for (size_t i = 0; i < people.size(); ++i) {
    Person& p = people[i];
    if (births[i]) p.facts.push_back(Fact{"", p.id, "birth", std::move(*births[i]), "", "", "", std::nullopt});
    if (deaths[i]) p.facts.push_back(Fact{"", p.id, "death", std::move(*deaths[i]), "", "", "", std::nullopt});
  }
  return people;
}

Result<TreeCore> load_tree_core(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  TreeCore core;
  auto people = list_people_summaries_from(*conn);
  if (!people) return fail(people.error());
  core.people = std::move(*people);
  auto relationships = list_relationships_from(*conn);
  if (!relationships) return fail(relationships.error());
  core.relationships = std::move(*relationships);
  auto home = home_person_id_from(*conn);
  if (!home) return fail(home.error());
  core.home_person_id = std::move(*home);
  return core;
}

Result<Person> save_person(const Store& store, std::string_view tree_id, PersonInput input) {
  std::string name = trim(input.name);
  if (name.empty()) return fail("Enter a person's name");
  if (input.living_status != "living" && input.living_status != "deceased" && input.living_status != "unknown") {
    return fail("Invalid living status");
  }
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  std::string person_id;
  {
    auto tx = Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    person_id = input.id ? *input.id : id();
    auto existed = query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", person_id);
    if (!existed) return fail(existed.error());
    Status written =
        *existed ? execute(*conn,
                           "UPDATE people SET name=?1,notes=?2,living_status=?3,sex=?4,version=version+1 WHERE id=?5",
                           name, input.notes, input.living_status, input.sex, person_id)
                 : execute(*conn, "INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,?4,?5)",
                           person_id, name, input.notes, input.living_status, input.sex);
    if (!written) return fail(written.error());

    if (auto st = execute(*conn, "DELETE FROM names WHERE person_id=?1", person_id); !st) return fail(st.error());
    {
      auto insert = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
      if (!insert) return fail(insert.error());
      for (const auto& variant : input.variants) {
        std::string value = trim(variant);
        if (value.empty()) continue;
        insert->reset();
        insert->bind_all(id(), person_id, value);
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
      if (is_blank(fact.kind)) continue;
      if (!fact.id) {
        if (is_blank(fact.date_text) && is_blank(fact.place) && is_blank(fact.detail)) continue;
        auto st = execute(*conn,
                          "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6,'user',?7)",
                          id(), person_id, fact.kind, fact.date_text, fact.place, fact.detail, fact.source_id);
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

    auto recorded = change(*conn, *existed ? "Updated person" : "Added person", "manual",
                           {ChangeSubject::person(person_id, name)});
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
    auto relationships =
        query_int(*conn, "SELECT count(*) FROM relationships WHERE from_id=?1 OR to_id=?1", person_id);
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
