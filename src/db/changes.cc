/*
 * Writes and reads a tree's change log. change inserts one row and steps the revision counter in
 * meta on the caller's connection, so both belong to whatever transaction the caller holds.
 * revision reads that counter. person_subject and subjects_for_people label subjects with people's
 * current names. list_changes answers the log newest first.
 */
#include "db/changes.h"

#include "base/ids.h"

namespace db {

Result<std::string> change(const Connection& conn, std::string_view summary, std::string_view kind,
                           const std::vector<ChangeSubject>& subjects, const std::optional<std::string>& inverse_json,
                           const std::optional<std::string>& forward_json) {
  // The id and time are made here, the time from the connection's clock.
  std::string change_id = base::id();
  std::string subjects_json = dump(ordered_json(subjects));
  std::string created_at = base::now(conn.clock());
  auto inserted = execute(conn,
                          "INSERT INTO changes(id,created_at,summary,kind,inverse_json,forward_json,subjects_json) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7)",
                          change_id, created_at, summary, kind, inverse_json, forward_json, subjects_json);
  if (!inserted) return fail(inserted.error());
  // This opens no transaction of its own, so if this step fails after the insert, rolling back the
  // new row is left to the caller's transaction.
  auto stepped = execute(conn, "UPDATE meta SET value=CAST(value AS INTEGER)+1 WHERE key='revision'");
  if (!stepped) return fail(stepped.error());
  return change_id;
}

Result<int64_t> revision(const Connection& conn) {
  return query_int(conn, "SELECT CAST(value AS INTEGER) FROM meta WHERE key='revision'");
}

Result<ChangeSubject> person_subject(const Connection& conn, std::string_view person_id) {
  auto name = query_text(conn, "SELECT name FROM people WHERE id=?1", person_id);
  // Any failure of the name query, not only a missing person, is reported as not found.
  if (!name) return fail("Person not found in this tree");
  return ChangeSubject::person(std::string(person_id), std::move(*name));
}

Result<std::vector<ChangeSubject>> subjects_for_people(const Connection& conn,
                                                       const std::vector<std::string>& person_ids) {
  std::vector<ChangeSubject> out;
  out.reserve(person_ids.size());
  for (const auto& person_id : person_ids) {
    auto subject = person_subject(conn, person_id);
    // The first id that fails ends the walk, and no partial list is returned.
    if (!subject) return fail(subject.error());
    out.push_back(std::move(*subject));
  }
  return out;
}

Result<std::vector<Change>> list_changes(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto stmt = conn->prepare(
      "SELECT id,created_at,summary,kind,inverse_json,undone,subjects_json FROM changes ORDER BY created_at DESC");
  if (!stmt) return fail(stmt.error());
  std::vector<Change> out;
  auto read = for_each_row(*stmt, [&](const Statement& row) {
    Change c;
    c.id = row.text(0);
    c.created_at = row.text(1);
    c.summary = row.text(2);
    c.kind = row.text(3);
    // A change can be undone only when it carries inverse data and is not yet marked undone.
    c.can_undo = !row.is_null(4) && row.int64(5) == 0;
    auto subjects = parse_change_subjects(row.text(6));
    if (subjects) c.subjects = std::move(*subjects);
    out.push_back(std::move(c));
  });
  if (!read) return fail(read.error());
  return out;
}

}  // namespace db
