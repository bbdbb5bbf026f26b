/*
 * Reads, sets and clears the home person id that the meta table keeps under "home_person_id",
 * where an empty value means none. Reading checks that the person still exists and clears a
 * dangling id. Setting and clearing skip all writes when nothing would change; otherwise each
 * writes the value and a change entry in one transaction, committed together.
 */
#include "db/home_person.h"

#include "db/changes.h"

namespace db {

Result<std::optional<std::string>> home_person_id_from(const Connection& conn) {
  auto value = query_text(conn, "SELECT value FROM meta WHERE key='home_person_id'");
  if (!value) {
    // A tree with no such meta row has no home person; it is not an error.
    if (value.error() == "Query returned no rows") return std::optional<std::string>();
    return fail(value.error());
  }
  // An empty value is what clearing leaves, so it reads as none without a lookup.
  if (value->empty()) return std::optional<std::string>();
  auto exists = query_int(conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", *value);
  if (!exists) return fail(exists.error());
  if (*exists) return std::optional<std::string>(std::move(*value));
  // Only the id that was found dangling is cleared: a home person set by another call in the
  // meantime stays.
  auto cleared = execute(conn, "UPDATE meta SET value='' WHERE key='home_person_id' AND value=?1", *value);
  if (!cleared) return fail(cleared.error());
  return std::optional<std::string>();
}

Status set_home_person_id(const Store& store, std::string_view tree_id, std::string_view person_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // The name is read here both to prove the person exists and to label the change entry.
  auto name = query_text(*conn, "SELECT name FROM people WHERE id=?1", person_id);
  if (!name) {
    if (name.error() == "Query returned no rows") return fail("Home person not found in this tree");
    return fail(name.error());
  }
  auto current = query_text(*conn, "SELECT value FROM meta WHERE key='home_person_id'");
  if (!current) return fail(current.error());
  // Already the home person: no transaction is begun and no change entry is recorded.
  if (*current == person_id) return {};
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // The upsert writes the row whether or not the key is already present.
  auto written = execute(*conn,
                         "INSERT INTO meta(key,value) VALUES('home_person_id',?1) "
                         "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                         person_id);
  if (!written) return fail(written.error());
  auto recorded = change(*conn, "Set home person", "manual", {ChangeSubject::person(std::string(person_id), *name)});
  if (!recorded) return fail(recorded.error());
  return tx->commit();
}

Status clear_home_person_id(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto current = query_text(*conn, "SELECT value FROM meta WHERE key='home_person_id'");
  if (!current) return fail(current.error());
  // An empty value means none is set, so nothing is written and no change is recorded.
  if (current->empty()) return {};
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  if (auto st = execute(*conn, "UPDATE meta SET value='' WHERE key='home_person_id'"); !st) return fail(st.error());
  auto recorded = change(*conn, "Cleared home person", "manual", {ChangeSubject::context("tree", "Home person")});
  if (!recorded) return fail(recorded.error());
  return tx->commit();
}

}  // namespace db
