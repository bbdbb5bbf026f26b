// The review queue's names and counts, the proposals it starts from, the duplicate comparison and
// the birthplace classification, kept apart from the components so they can be checked on their own.
import type { Issue, Person, Relationship, Source } from "../lib/types";
import { shownNameLength } from "../lib/clipText";
import type { ReviewSort } from "../lib/storage";
import {
  decodeEntities,
  factLabel,
  isBlank,
  nameOf,
  personFacts,
  personVariants,
  relationshipKindLabel,
  relationshipsOf,
} from "./recordText";

export interface ReviewIssue extends Issue {
  kind: string;
  category: string;
  severity: string;
  fixEffort: string;
  title: string;
  explanation: string;
  evidence: string[];
  personIds: string[];
  proposedFactId: string | null;
  mergeCandidate: { survivorId: string; duplicateId: string } | null;
  revision: number;
  fingerprint: string;
}

// The categories' names; their order is the backend's, which sends the counts in it.
const categoryLabels: Record<string, string> = {
  chronology: "Chronology",
  duplicates: "Duplicates",
  place_conflicts: "Place conflicts",
  relationships: "Relationships",
  disconnected: "Disconnected people",
  other: "Other",
};

export function categoryLabel(category: string): string {
  return categoryLabels[category] ?? category;
}

export const reviewSortOptions: { value: ReviewSort; label: string }[] = [
  { value: "severity", label: "Severity, then effort" },
  { value: "effort", label: "Easiest fixes first" },
  { value: "category", label: "Category, then severity" },
];

export const queueLimit = 200;

/** The line under a queue longer than one window: the first window of an unfiltered queue points to
 *  the filters; any other says which rows it holds. */
export function queueWindowText(start: number, rows: number, total: number, narrowable: boolean): string {
  if (start === 0 && narrowable) return `Showing the first ${queueLimit} review items. Use the filters to narrow the queue.`;
  const count = (n: number) => n.toLocaleString();
  return `Showing review items ${count(start + 1)}–${count(start + rows)} of ${count(total)}.`;
}

// An issue's title holds the names of its people.
export const shownTitleLength = 2 * shownNameLength + 100;

export function isActive(issue: Issue): boolean {
  return !issue.dismissed && !issue.reviewed;
}

/** The categories with active issues, with their names, in the order the backend counted them. */
export function categoryCounts(counts: Record<string, number>): { key: string; label: string; count: number }[] {
  return Object.entries(counts)
    .filter(([, count]) => count > 0)
    .map(([key, count]) => ({ key, label: categoryLabel(key), count }));
}

export interface MergePlan {
  primaryName: string;
  preferredBirthFactId: string | null;
  decisions: Record<string, string>;
}

export interface Proposal {
  operation: string;
  factId?: string | null;
  dateText?: string | null;
  place?: string | null;
  detail?: string | null;
  survivorId?: string | null;
  duplicateId?: string | null;
  mergePlan?: MergePlan | null;
  [key: string]: unknown;
}

export function defaultProposal(issue: ReviewIssue, people: Person[]): Proposal | null {
  if (issue.proposedFactId) return { operation: "remove_fact", factId: issue.proposedFactId };
  if (issue.kind === "duplicate" && issue.personIds.length === 2) {
    const survivorId = issue.mergeCandidate?.survivorId ?? issue.personIds[0];
    const duplicateId = issue.mergeCandidate?.duplicateId ?? issue.personIds[1];
    const survivor = people.find((p) => p.id === survivorId);
    return {
      operation: "merge_people",
      survivorId,
      duplicateId,
      mergePlan: {
        primaryName: survivor?.name ?? "",
        preferredBirthFactId: survivor?.preferredBirthFactId ?? null,
        decisions: {},
      },
    };
  }
  return null;
}

/** What a model's proposal makes of the current one: a merge keeps the plan the user is building. */
export function adoptModelProposal(current: Proposal | null, model: Proposal): Proposal {
  if (current?.operation === "merge_people" && model.operation === "merge_people") {
    return { ...model, mergePlan: current.mergePlan };
  }
  return { ...model };
}

export const aiFallbackSuggestion = {
  explanation: "Local AI could not prepare an alternate suggestion. The safe review action remains available.",
  limitations: "Check Ollama in Settings, then select another issue to retry.",
  proposal: null,
  cached: false,
};

export function removalLabel(people: Person[], factId: string | null | undefined): string {
  for (const person of people) {
    const fact = personFacts(person).find((f) => f.id === factId);
    if (fact) return factLabel(fact.kind, fact.dateText, fact.place);
  }
  return "the conflicting fact";
}

/**
 * The relationship that "Change relationship" and "Remove relationship" act on: the one the issue's
 * key names ("parent_age:<id>", "cycle:<id>"), since two people may be joined by more than one
 * (a wife listed also as the mother); for a key naming none, the first joining two of its people.
 */
export function connectionRelationship(issue: ReviewIssue, relationships: Relationship[]): Relationship | undefined {
  const keyParts = new Set(issue.key.split(":").slice(1));
  if (keyParts.size > 0) {
    const named = relationships.find((r) => keyParts.has(r.id));
    if (named) return named;
  }
  return relationships.find((r) => issue.personIds.includes(r.fromId) && issue.personIds.includes(r.toId));
}

// ---- Duplicate comparison ----------------------------------------------------------------------

export type RowStatus = "same" | "only-left" | "only-right" | "conflict";

export interface ComparisonRow {
  key: string;
  label: string;
  left: string[];
  right: string[];
  leftBirth?: string;
  rightBirth?: string;
}

export function comparisonStatus(left: string[], right: string[]): RowStatus {
  if (left.length === 0 && right.length === 0) return "same";
  if (right.length === 0) return "only-left";
  if (left.length === 0) return "only-right";
  return left.join("|").toLowerCase() === right.join("|").toLowerCase() ? "same" : "conflict";
}

/**
 * The people of the list that have one of these ids, by id; of two with one id, the later, as in
 * `peopleById`. A pair needs a handful of a whole tree's people, found without a map of them all.
 */
function peopleWithIds(people: Person[], ids: string[]): Map<string, Person> {
  const wanted = new Set(ids);
  const byId = new Map<string, Person>();
  for (const person of people) if (wanted.has(person.id)) byId.set(person.id, person);
  return byId;
}

/** The left and right records of a pair: the first two ids that name a person of the list. */
export function comparedPair(people: Person[], personIds: string[]): [Person, Person] | null {
  const byId = peopleWithIds(people, personIds);
  const found = personIds.map((id) => byId.get(id)).filter((p): p is Person => p !== undefined);
  return found.length >= 2 ? [found[0], found[1]] : null;
}

export function comparisonRows(
  pair: [Person, Person],
  people: Person[],
  relationships: Relationship[],
  sources: Source[],
): ComparisonRow[] {
  const linked = pair.map((person) => relationshipsOf(relationships, person.id));
  const byId = peopleWithIds(
    people,
    linked.flat().flatMap((r) => [r.fromId, r.toId]),
  );
  const values = (person: Person, index: number) => {
    const facts = personFacts(person);
    const factLines = (kind: string) => facts.filter((f) => f.kind === kind).map((f) => factLabel(f.kind, f.dateText, f.place));
    const links = linked[index].map((r) => {
      const other = r.fromId === person.id ? r.toId : r.fromId;
      return `${relationshipKindLabel(r.kind)}: ${nameOf(byId, other, "Unknown person")}`;
    });
    const sourceIds: string[] = [];
    for (const fact of facts) {
      if (fact.sourceId && !sourceIds.includes(fact.sourceId)) sourceIds.push(fact.sourceId);
    }
    const sourceLines = sourceIds.map((id) => {
      const source = sources.find((s) => s.id === id);
      return source?.citation || source?.title || "Untitled source";
    });
    const notes = person.notes ? [decodeEntities(person.notes)] : [];
    return {
      name: [person.name, ...personVariants(person)],
      birth: factLines("birth"),
      death: factLines("death"),
      relationships: links,
      sources: sourceLines,
      notes,
      firstBirth: facts.find((f) => f.kind === "birth")?.id,
    };
  };
  const [left, right] = pair.map(values);
  const row = (key: keyof typeof left & string, label: string): ComparisonRow => ({
    key,
    label,
    left: left[key] as string[],
    right: right[key] as string[],
  });
  return [
    row("name", "Names"),
    { ...row("birth", "Birth"), leftBirth: left.firstBirth, rightBirth: right.firstBirth },
    row("death", "Death"),
    row("relationships", "Parents, spouses, children & siblings"),
    row("sources", "Sources & citations"),
    row("notes", "Research notes"),
  ];
}

export function planIsValid(plan: MergePlan | null | undefined, rows: ComparisonRow[]): boolean {
  if (!plan) return false;
  return rows.every((r) => comparisonStatus(r.left, r.right) !== "conflict" || !!plan.decisions[r.key]);
}

export function decidePlan(
  plan: MergePlan,
  row: ComparisonRow,
  choice: "left" | "right" | "both",
  pair: [Person, Person],
): MergePlan {
  let { primaryName, preferredBirthFactId } = plan;
  if (row.key === "name") primaryName = choice === "right" ? pair[1].name : pair[0].name;
  if (row.key === "birth" && choice !== "both") {
    preferredBirthFactId = (choice === "left" ? row.leftBirth : row.rightBirth) ?? null;
  }
  return { primaryName, preferredBirthFactId, decisions: { ...plan.decisions, [row.key]: choice } };
}

// ---- Birthplace classification -----------------------------------------------------------------

export interface BirthplaceAlternative {
  factId: string;
  relation: string;
}

export interface BirthplaceClassification {
  preferredFactId: string;
  alternatives: BirthplaceAlternative[];
}

export const birthplaceRelations: { value: string; label: string }[] = [
  { value: "", label: "Choose a classification" },
  { value: "same_historical_place", label: "Same historical place or alternate name" },
  { value: "alternative_within_preferred", label: "This place is within the preferred place" },
  { value: "preferred_within_alternative", label: "Preferred place is within this place" },
  { value: "unresolved_conflict", label: "Unresolved conflict" },
];

/** The first person's birth facts that name a place, blank places (by the backend's trim) left out. */
export function birthplaceFacts(issue: ReviewIssue, people: Person[]) {
  const person = people.find((p) => p.id === issue.personIds[0]);
  return personFacts(person).filter((f) => f.kind === "birth" && !isBlank(f.place));
}

export function birthplaceFactText(fact: { place: string | null; dateText: string | null }): string {
  return fact.dateText ? `${fact.place ?? ""} · ${fact.dateText}` : (fact.place ?? "");
}

export function choosePreferred(factId: string): BirthplaceClassification {
  return { preferredFactId: factId, alternatives: [] };
}

/** Re-classifying moves the entry to the end, so the request lists them in the order last set. */
export function classify(c: BirthplaceClassification, factId: string, relation: string): BirthplaceClassification {
  const rest = c.alternatives.filter((a) => a.factId !== factId);
  return { ...c, alternatives: relation ? [...rest, { factId, relation }] : rest };
}

export function classificationComplete(c: BirthplaceClassification | null, factCount: number): boolean {
  return !!c && c.preferredFactId !== "" && c.alternatives.length === factCount - 1;
}

export const birthplaceIncompleteText = "Choose a preferred display place and classify every other birthplace.";
