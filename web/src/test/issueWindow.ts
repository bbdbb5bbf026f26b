// The backend's `list_issue_window` worked out in the page from a whole issue list, with the view's
// own order: for tests that give a tree's issues as one list.
import type { Issue, IssueQuery, IssueWindow } from "../lib/types";
import type { ReviewSort } from "../lib/storage";
import { isActive, reviewQueue, type ReviewIssue } from "../review/reviewLogic";

export function issueWindowOf(
  list: Issue[],
  query: IssueQuery,
  start: number,
  count: number,
  key: string | null = null,
): IssueWindow {
  const queue = reviewQueue(list as ReviewIssue[], {
    showClosed: query.showClosed,
    category: query.category,
    sort: query.sort as ReviewSort,
  });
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
