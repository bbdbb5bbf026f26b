/*
 * Writes and reads the links between people in one tree's database. Each writer opens the tree's
 * connection, begins a transaction, checks the people or link it touches, changes the
 * relationships table, records one change entry naming both people, and commits; every failure
 * returns before the commit. The readers take the caller's own connection and share one column
 * list and one row reader, so each listed Relationship is filled from the same six columns in the
 * same order.
 */
#include "db/relationships.h"

#include <array>
#include <utility>

#include "base/ids.h"
#include "db/changes.h"

namespace db {
namespace {

constexpr std::string_view kSelectRelationships =
    "SELECT id,from_id,to_id,kind,provenance,source_id FROM relationships";

// Pairs each accepted kind with the words used for it in change summaries; both lookups below scan
// all six entries in turn.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKinds = {{
    {"biological_parent", "biological parent"},
    {"adoptive_parent", "adoptive parent"},
    {"step_parent", "step parent"},
    {"unknown_parent", "parent (type unknown)"},
    {"spouse", "spouse"},
    {"partner", "partner"},
}};

}  // namespace

bool is_relationship_kind(std::string_view kind) {
  for (const auto& [k, label] : kKinds) {
    if (k == kind) return true;
  }
  return false;
}

// For example "biological_parent" gives "biological parent" and any unknown value, such as
// "cousin", gives "relationship".
std::string relationship_label(std::string_view kind) {
  for (const auto& [k, label] : kKinds) {
    if (k == kind) return std::string(label);
  }
  return "relationship";
}

Result<Relationship> add_relationship(const Store& store, std::string_view tree_id, std::string_view from_id,
                                      std::string_view to_id, std::string_view kind,
                                      const std::optional<std::string>& source_id) {
  // The self-link and kind checks run before the tree is opened, so such input fails without
  // touching the database.
  if (from_id == to_id) return fail("A person cannot be related to themself");
  if (!is_relationship_kind(kind)) return fail("Invalid relationship type");
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // Provenance is always "user" for links added here; the id is made before either person is
  // looked up.
  Relationship rel{base::id(), std::string(from_id), std::string(to_id), std::string(kind), "user", source_id};
  // Both ends must be people of this tree, and their names label the two subjects of the change;
  // any failure of either lookup is reported as the person not being found.
  auto from_name = query_text(*conn, "SELECT name FROM people WHERE id=?1", from_id);
  if (!from_name) return fail("First person not found in this tree");
  auto to_name = query_text(*conn, "SELECT name FROM people WHERE id=?1", to_id);
  if (!to_name) return fail("Second person not found in this tree");
  auto inserted = execute(*conn,
                          "INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) "
                          "VALUES(?1,?2,?3,?4,?5,?6)",
                          rel.id, rel.from_id, rel.to_id, rel.kind, rel.provenance, rel.source_id);
  if (!inserted) return fail(inserted.error());
  auto recorded = change(*conn, "Added " + relationship_label(kind) + " relationship", "manual",
                         {ChangeSubject::person(rel.from_id, *from_name), ChangeSubject::person(rel.to_id, *to_name)});
  if (!recorded) return fail(recorded.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return rel;
}

Result<Relationship> update_relationship(const Store& store, std::string_view tree_id, std::string_view relationship_id,
                                         std::string_view from_id, std::string_view to_id, std::string_view kind,
                                         const std::optional<std::string>& source_id) {
  if (from_id == to_id) return fail("A person cannot be related to themselves");
  if (!is_relationship_kind(kind)) return fail("Invalid relationship type");
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // Reading the provenance proves the link exists and supplies the one field the returned record
  // keeps from the stored row; the update below leaves provenance as stored and raises the row's
  // version.
  auto provenance = query_text(*conn, "SELECT provenance FROM relationships WHERE id=?1", relationship_id);
  if (!provenance) return fail("Relationship not found");
  auto updated = execute(*conn,
                         "UPDATE relationships SET from_id=?1,to_id=?2,kind=?3,source_id=?4,version=version+1 "
                         "WHERE id=?5",
                         from_id, to_id, kind, source_id, relationship_id);
  if (!updated) return fail(updated.error());
  // The subjects come from subjects_for_people rather than from separate name lookups of the two
  // ends.
  auto subjects = subjects_for_people(*conn, {std::string(from_id), std::string(to_id)});
  if (!subjects) return fail(subjects.error());
  auto recorded = change(*conn, "Updated relationship", "manual", *subjects);
  if (!recorded) return fail(recorded.error());
  if (auto st = tx->commit(); !st) return fail(st.error());
  return Relationship{std::string(relationship_id), std::string(from_id),
                      std::string(to_id),           std::string(kind),
                      std::move(*provenance),       source_id};
}

Status remove_relationship(const Store& store, std::string_view tree_id, std::string_view relationship_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // The ends and kind are read before the delete because the summary and subjects need them once
  // the row is gone.
  std::string from_id, to_id, kind;
  {
    // The block ends the statement's life as soon as the three columns are copied out.
    auto stmt = conn->prepare("SELECT from_id,to_id,kind FROM relationships WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, relationship_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("Relationship not found");
    from_id = stmt->text(0);
    to_id = stmt->text(1);
    kind = stmt->text(2);
  }
  auto from_name = query_text(*conn, "SELECT name FROM people WHERE id=?1", from_id);
  if (!from_name) return fail(from_name.error());
  auto to_name = query_text(*conn, "SELECT name FROM people WHERE id=?1", to_id);
  if (!to_name) return fail(to_name.error());
  if (auto st = execute(*conn, "DELETE FROM relationships WHERE id=?1", relationship_id); !st) return fail(st.error());
  // A delete that matched no row, after the read above found one, still fails as not found.
  if (conn->changes() == 0) return fail("Relationship not found");
  auto recorded = change(*conn, "Removed " + relationship_label(kind) + " relationship", "manual",
                         {ChangeSubject::person(from_id, *from_name), ChangeSubject::person(to_id, *to_name)});
  if (!recorded) return fail(recorded.error());
  // The commit's own status is the result.
  return tx->commit();
}

namespace {

// The links a statement over kSelectRelationships answers.
Result<std::vector<Relationship>> read_relationships(Statement& stmt) {
  std::vector<Relationship> out;
  auto read = for_each_row(stmt, [&](const Statement& row) {
    // Columns are taken by position and must match the order of kSelectRelationships; a null
    // source_id becomes an empty optional.
    out.push_back(Relationship{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.optional_text(5)});
  });
  if (!read) return fail(read.error());
  return out;
}

}  // namespace

Result<std::vector<Relationship>> list_relationships_from(const Connection& conn) {
  // Ordering by rowid gives the order in which the links were inserted.
  auto stmt = conn.prepare(std::string(kSelectRelationships) + " ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  return read_relationships(*stmt);
}

Result<std::vector<Relationship>> list_relationships_of(const Connection& conn, std::string_view a,
                                                        std::string_view b) {
  // Each id is bound once and used at both ends; a link between a and b is a single row and so is
  // listed once, and a link from c to b matches as well.
  auto stmt =
      conn.prepare(std::string(kSelectRelationships) + " WHERE from_id IN (?1,?2) OR to_id IN (?1,?2) ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(a, b);
  return read_relationships(*stmt);
}

}  // namespace db
