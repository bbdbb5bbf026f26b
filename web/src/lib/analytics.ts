import type { AnalyticsEvent } from "./types";

export interface ChangeEvents {
  success: AnalyticsEvent;
  failure: AnalyticsEvent;
}

/** The events a change sends when its caller gave none: only the review marks have defaults. */
export function defaultChangeEvents(label: string): ChangeEvents | undefined {
  const reviewAction =
    label === "Issue dismissed"
      ? "dismissed"
      : label === "Review item marked reviewed" || label === "Records marked not duplicates"
        ? "marked_reviewed"
        : undefined;
  if (!reviewAction) return undefined;
  return {
    success: { name: "issue_reviewed", status: "success", reviewAction },
    failure: { name: "issue_reviewed", status: "failure", reviewAction },
  };
}

/** Events of one outcome kind, success and failure. */
export function outcomeEvents(name: "tree_created" | "gedcom_import_completed" | "source_added"): ChangeEvents {
  return { success: { name, status: "success" }, failure: { name, status: "failure" } };
}

/** The research_search_completed event for an answer's list lengths. */
export function researchOutcomeEvent(
  resultCount: number,
  providerErrorCount: number,
  searchedSourceCount: number,
): AnalyticsEvent {
  if (providerErrorCount >= searchedSourceCount && searchedSourceCount > 0) {
    return { name: "research_search_completed", status: "failure" };
  }
  const resultState = providerErrorCount > 0 ? "partial" : resultCount > 0 ? "results" : "no_results";
  return { name: "research_search_completed", status: "success", resultState };
}
