// The backend's `list_issue_window` as the tests' fake answers it from a whole issue list: the
// issues the query shows, in the list's own order (the backend's order has tests of its own), and
// the counts by category in the order the categories first appear.
import type { Issue, IssueQuery, IssueWindow } from "../lib/types";
import { isActive } from "../review/reviewLogic";

export function issueWindowOf(
  list: Issue[],
  query: IssueQuery,
  start: number,
  count: number,
  key: string | null = null,
): IssueWindow {
  const queue = list.filter(
    (issue) => (query.showClosed || isActive(issue)) && (query.category === "all" || issue.category === query.category),
  );
  const counts: Record<string, number> = {};
  for (const issue of list) {
    if (isActive(issue)) counts[issue.category as string] = (counts[issue.category as string] ?? 0) + 1;
  }
  return {
    total: queue.length,
    start,
    issues: queue.slice(start, start + count),
    active: list.filter(isActive).length,
    counts,
    first: list.find((issue) => !issue.dismissed) ?? null,
    selected: (key !== null && list.find((issue) => issue.key === key)) || null,
  };
}
