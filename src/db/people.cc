#include "db/people.h"

#include "base/text.h"
#include "db/people_rows.h"

namespace db {

using namespace people_rows;

Result<Fact> get_fact_from(const Connection& conn, std::string_view fact_id) {
  auto stmt =
      conn.prepare("SELECT id,person_id,kind,date_text,place,detail,provenance,source_id FROM facts WHERE id=?1");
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
    auto stmt =
        conn.prepare("SELECT name,notes,living_status,sex,preferred_birth_fact_id,version FROM people WHERE id=?1");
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
    auto stmt =
        conn.prepare(std::string("SELECT ") + kFactColumns + " FROM facts WHERE person_id=?1 ORDER BY kind,date_text");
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
  std::string trimmed = base::trim(search.value_or(""));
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

// Each person once however many of its names match. The matching variants are gathered in one
// pass instead of a lookup per person, which keeps the cost linear in the size of the tree. Both
// writers of the listing run this one statement, so that people with equal names come in the same
// order from either.
Result<Statement> people_rows::prepare_people_search(const Connection& conn, const std::optional<std::string>& search) {
  auto stmt = conn.prepare(
      "SELECT p.id,p.name,p.notes,p.living_status,p.sex,p.preferred_birth_fact_id,p.version FROM people p "
      "WHERE p.name LIKE ?1 ESCAPE '\\' "
      "OR p.id IN (SELECT person_id FROM names WHERE value LIKE ?1 ESCAPE '\\') ORDER BY p.name");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, search_pattern(search));
  return stmt;
}

Result<std::vector<Person>> list_people_from(const Connection& conn, const std::optional<std::string>& search) {
  std::vector<Person> people;
  {
    auto stmt = prepare_people_search(conn, search);
    if (!stmt) return fail(stmt.error());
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

}  // namespace db
