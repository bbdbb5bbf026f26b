#include "issues/list_issues.h"

#include "db/changes.h"
#include "db/sqlite.h"
#include "issues/duplicates.h"
#include "issues/rules.h"
#include "issues/tree_rows.h"

namespace issues {

Result<std::vector<Issue>> list_issues(const Store& store, const std::string& tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto revision = db::revision(*conn);
  if (!revision) return fail(revision.error());
  auto rows = load_tree_rows(*conn);
  if (!rows) return fail(rows.error());
  const TreeIndex index(*rows);
  auto marks = ReviewMarks::open(*conn);
  if (!marks) return fail(marks.error());

  // The duplicate pairs can run to hundreds of thousands: made first, so that the list is sized once.
  auto duplicates = duplicate_issues(index, *revision);
  std::vector<Issue> list;
  list.reserve(duplicates.size() + rows->people.size() + rows->relationships.size() / 4);
  auto add = [&](Issue issue) -> Status {
    if (auto st = marks->apply(issue); !st) return st;
    list.push_back(std::move(issue));
    return {};
  };

  for (const auto& person : rows->people) {
    for (auto& issue : chronology_issues(person, *revision)) {
      if (auto st = add(std::move(issue)); !st) return fail(st.error());
    }
    if (auto issue = birthplace_issue(person, *revision)) {
      if (auto st = add(std::move(*issue)); !st) return fail(st.error());
    }
  }
  for (auto& issue : duplicates) {
    if (auto st = add(std::move(issue)); !st) return fail(st.error());
  }
  duplicates = {};
  for (const auto& link : rows->relationships) {
    if (!is_parent_kind(link.kind)) continue;
    if (auto issue = parent_age_issue(link, index, *revision)) {
      if (auto st = add(std::move(*issue)); !st) return fail(st.error());
    }
    if (auto issue = cycle_issue(link, index, *revision)) {
      if (auto st = add(std::move(*issue)); !st) return fail(st.error());
    }
  }
  if (rows->people.size() >= 2) {
    for (const auto& person : rows->people) {
      if (auto issue = unlinked_issue(person, index, *revision)) {
        if (auto st = add(std::move(*issue)); !st) return fail(st.error());
      }
    }
  }
  sort_issues(list);
  return list;
}

const Issue* find_issue(const std::vector<Issue>& list, std::string_view key) {
  for (const auto& issue : list) {
    if (issue.key == key) return &issue;
  }
  return nullptr;
}

}  // namespace issues
