/*
 * Stores the user's verdicts on review items in a tree's database and caches model suggestions.
 * Each issue mark and each group mark is an upsert plus a "manual" change record, written in one
 * transaction that is committed only after both have succeeded. The by_key commands first find the
 * issue in a fresh listing. They then gather change subjects for its people and pass them through
 * a function pointer to dismiss_issue or mark_issue_reviewed. A separate branch is identified only
 * by its sorted member ids, so the same set of people in any order maps to one row. Suggestion
 * caching works on the caller's connection and records no change.
 */
#include "issues/review_marks.h"

#include <algorithm>

#include "base/ids.h"
#include "db/changes.h"
#include "issues/list_issues.h"

namespace issues {
namespace {

// Shared body of both issue marks. Binds key as ?1, fingerprint as ?2 and the connection clock's
// current time as ?3, then records the change. Any failing step returns before commit, so the mark
// is never committed without its change record.
Status store_mark(const Store& store, std::string_view tree_id, std::string_view sql, std::string_view summary,
                  std::string_view key, std::string_view fingerprint, const std::vector<db::ChangeSubject>& subjects) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  if (auto st = execute(*conn, sql, key, fingerprint, base::now(conn->clock())); !st) return st;
  if (auto id = change(*conn, summary, "manual", subjects); !id) return fail(id.error());
  return tx->commit();
}

// The subject names only the group's size: three member ids give context "branch" with "3 people".
// The ids themselves are not listed.
db::ChangeSubject branch_subject(const std::vector<std::string>& member_ids) {
  return db::ChangeSubject::context("branch", std::to_string(member_ids.size()) + " people");
}

}  // namespace

Status dismiss_issue(const Store& store, std::string_view tree_id, std::string_view key, std::string_view fingerprint,
                     const std::vector<db::ChangeSubject>& subjects) {
  // The conflict clause keeps one row per issue key. Dismissing the same issue again replaces its
  // fingerprint and time rather than adding a row.
  return store_mark(store, tree_id,
                    "INSERT INTO dismissed_issues(issue_key,fingerprint,dismissed_at) VALUES(?1,?2,?3) "
                    "ON CONFLICT(issue_key) DO UPDATE SET fingerprint=excluded.fingerprint,"
                    "dismissed_at=excluded.dismissed_at",
                    "Dismissed review item", key, fingerprint, subjects);
}

Status mark_issue_reviewed(const Store& store, std::string_view tree_id, std::string_view key,
                           std::string_view fingerprint, const std::vector<db::ChangeSubject>& subjects) {
  return store_mark(store, tree_id,
                    "INSERT INTO reviewed_issues(issue_key,fingerprint,reviewed_at) VALUES(?1,?2,?3) "
                    "ON CONFLICT(issue_key) DO UPDATE SET fingerprint=excluded.fingerprint,"
                    "reviewed_at=excluded.reviewed_at",
                    "Marked review item as reviewed", key, fingerprint, subjects);
}

Result<std::string> disconnected_group_fingerprint(const std::vector<std::string>& member_ids) {
  if (member_ids.size() < 2) return fail("A separate branch needs at least two people");
  std::vector<std::string> sorted = member_ids;
  std::sort(sorted.begin(), sorted.end());
  // Sorting puts equal ids next to each other, so one adjacent_find catches any repeat. Example:
  // {"b","a","b"} sorts to a,b,b and is rejected, while {"b","a"} gives "a|b".
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return fail("A separate branch cannot contain the same person twice");
  }
  std::string out;
  // Join with "|" and no trailing separator: a, b, c becomes "a|b|c".
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += "|";
    out += sorted[i];
  }
  return out;
}

Status mark_disconnected_group_intentional(const Store& store, const std::string& tree_id,
                                           const std::vector<std::string>& member_ids) {
  // The ids are checked before the tree is opened, so a single id or a repeated id fails without
  // touching the database.
  auto fingerprint = disconnected_group_fingerprint(member_ids);
  if (!fingerprint) return fail(fingerprint.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // Every member is checked inside the transaction before the write. One unknown id fails the
  // whole call with nothing stored.
  for (const auto& id : member_ids) {
    auto exists = query_int(*conn, "SELECT EXISTS(SELECT 1 FROM people WHERE id=?1)", id);
    if (!exists) return fail(exists.error());
    if (*exists == 0) return fail("A selected person was not found in this tree");
  }
  if (auto st = execute(*conn,
                        "INSERT INTO intentional_disconnected_groups(fingerprint,acknowledged_at) VALUES(?1,?2) "
                        "ON CONFLICT(fingerprint) DO UPDATE SET acknowledged_at=excluded.acknowledged_at",
                        *fingerprint, base::now(conn->clock()));
      !st) {
    return st;
  }
  if (auto id = change(*conn, "Marked separate branch as intentional", "manual", {branch_subject(member_ids)}); !id) {
    return fail(id.error());
  }
  return tx->commit();
}

Status reopen_disconnected_group(const Store& store, const std::string& tree_id,
                                 const std::vector<std::string>& member_ids) {
  auto fingerprint = disconnected_group_fingerprint(member_ids);
  if (!fingerprint) return fail(fingerprint.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto tx = db::Transaction::begin(*conn);
  if (!tx) return fail(tx.error());
  // Deleting a fingerprint with no row still succeeds. The change below is recorded either way, so
  // reopening a group that was never kept still adds a history entry. Members are not checked
  // against people here.
  if (auto st = execute(*conn, "DELETE FROM intentional_disconnected_groups WHERE fingerprint=?1", *fingerprint); !st) {
    return st;
  }
  if (auto id = change(*conn, "Reopened separate branch for review", "manual", {branch_subject(member_ids)}); !id) {
    return fail(id.error());
  }
  return tx->commit();
}

Result<std::vector<std::string>> list_intentional_disconnected_groups(const Store& store, const std::string& tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // Marking a group again refreshes acknowledged_at, which moves it to the end of this order.
  auto stmt = conn->prepare("SELECT fingerprint FROM intentional_disconnected_groups ORDER BY acknowledged_at");
  if (!stmt) return fail(stmt.error());
  std::vector<std::string> out;
  auto read = db::for_each_row(*stmt, [&](const db::Statement& row) { out.push_back(row.text(0)); });
  if (!read) return fail(read.error());
  return out;
}

Status cache_issue_suggestion(const db::Connection& conn, std::string_view key, std::string_view fingerprint,
                              std::string_view model, std::string_view suggestion_json) {
  // One row per key and model. A suggestion for a newer fingerprint overwrites the older one, and
  // no change record is written.
  return execute(conn,
                 "INSERT INTO issue_suggestions(issue_key,fingerprint,model,suggestion_json,created_at) "
                 "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(issue_key,model) DO UPDATE SET "
                 "fingerprint=excluded.fingerprint,suggestion_json=excluded.suggestion_json,"
                 "created_at=excluded.created_at",
                 key, fingerprint, model, suggestion_json, base::now(conn.clock()));
}

Result<std::optional<std::string>> cached_issue_suggestion(const db::Connection& conn, std::string_view key,
                                                           std::string_view fingerprint, std::string_view model) {
  // The fingerprint must match too, so a row stored for an earlier version of the issue answers
  // none rather than a stale suggestion.
  auto stmt =
      conn.prepare("SELECT suggestion_json FROM issue_suggestions WHERE issue_key=?1 AND fingerprint=?2 AND model=?3");
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(key, fingerprint, model);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No matching row is an empty optional, not an error.
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->text(0));
}

}  // namespace issues

namespace issues::by_key {

namespace {

using Marker = Status (*)(const Store&, std::string_view, std::string_view, std::string_view,
                          const std::vector<db::ChangeSubject>&);

Status mark_listed_issue(const Store& store, const std::string& tree_id, const std::string& key,
                         const std::string& fingerprint, Marker marker) {
  // The issue must still appear in a freshly built listing. Only its person ids are used from it,
  // and the fingerprint stored is the one passed in.
  auto issue = issues::find_listed_issue(store, tree_id, key);
  if (!issue) return fail(issue.error());
  if (!*issue) return fail("Issue is no longer present");
  std::vector<db::ChangeSubject> subjects;
  {
    // This connection lives only inside this block and goes out of scope before marker opens the
    // tree again for its own transaction.
    auto conn = store.tree(tree_id);
    if (!conn) return fail(conn.error());
    auto found = db::subjects_for_people(*conn, (*issue)->person_ids);
    if (!found) return fail(found.error());
    subjects = std::move(*found);
  }
  return marker(store, tree_id, key, fingerprint, subjects);
}

}  // namespace

Status dismiss_issue(Store store, std::string tree_id, std::string key, std::string fingerprint) {
  return mark_listed_issue(store, tree_id, key, fingerprint, &issues::dismiss_issue);
}

Status mark_issue_reviewed(Store store, std::string tree_id, std::string key, std::string fingerprint) {
  return mark_listed_issue(store, tree_id, key, fingerprint, &issues::mark_issue_reviewed);
}

}  // namespace issues::by_key
