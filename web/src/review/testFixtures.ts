// Small records for the review and cleanup tests.
import type { Fact, Person } from "../lib/types";
import type { ReviewIssue } from "./reviewLogic";

export function issue(over: Partial<ReviewIssue> & { key: string }): ReviewIssue {
  return {
    kind: "chronology",
    category: "chronology",
    severity: "medium",
    fixEffort: "quick",
    title: over.key,
    explanation: "",
    evidence: [],
    personIds: [],
    proposedFactId: null,
    mergeCandidate: null,
    revision: 3,
    fingerprint: `fp-${over.key}`,
    dismissed: false,
    reviewed: false,
    ...over,
  };
}

export function fact(
  id: string,
  personId: string,
  kind: string,
  dateText = "",
  place = "",
  sourceId: string | null = null,
): Fact {
  return { id, personId, kind, dateText, place, detail: "", provenance: "user", sourceId };
}

export function person(id: string, name: string, over: Partial<Person> = {}): Person {
  return { id, name, variants: [], notes: "", facts: [], preferredBirthFactId: null, ...over };
}
