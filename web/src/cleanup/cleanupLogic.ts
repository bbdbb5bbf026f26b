// Incomplete records and cut-off branches of the open tree, as the program works them out.
import { forgetPageMemory } from "../lib/pageMemory";
import type { CleanupAnswer, Person } from "../lib/types";

export const cleanupCategories: { key: string; label: string }[] = [
  { key: "all", label: "All suggestions" },
  { key: "unknown", label: "Named ?" },
  { key: "missingName", label: "Missing name" },
  { key: "isolated", label: "No relationships" },
  { key: "minimal", label: "Minimal information" },
];

export function cleanupCategoryLabel(key: string): string {
  return cleanupCategories.find((c) => c.key === key)?.label ?? key;
}

export interface CleanupRecord {
  person: Person;
  categories: string[];
  evidence: string;
  intentional: boolean;
}

export interface SeparateBranch {
  fingerprint: string;
  /** In the order of their ids. */
  memberIds: string[];
  /** The first five members by name (equal names in the order of their ids). */
  firstNames: { id: string; name: string }[];
  acknowledged: boolean;
}

export const cleanupLimit = 200;

/** The locale whose collation orders the names: the program sorts them as the page's collator would. */
export const cleanupLocale = new Intl.Collator().resolvedOptions().locale;

/** The records shown under one category, and whether there are more than those. */
export interface ShownRecords {
  records: CleanupRecord[];
  more: boolean;
}

export interface CleanupSuggestions {
  /** By category key ("all" included). */
  byCategory: Record<string, ShownRecords>;
  branches: SeparateBranch[];
}

/**
 * The program's answer made into what the view draws: the records' evidence and intentional tags,
 * and each branch's fingerprint and whether it was kept separate.
 */
export function cleanupSuggestions(
  answer: CleanupAnswer,
  intentionalUnknowns: string[],
  intentionalGroups: string[],
): CleanupSuggestions {
  const unknowns = new Set(intentionalUnknowns);
  const kept = new Set(intentionalGroups);
  const byCategory: Record<string, ShownRecords> = {};
  for (const { key } of cleanupCategories) {
    const list = answer.records[key] ?? { total: 0, shown: [] };
    byCategory[key] = {
      records: list.shown.map(({ person, categories, links }) => ({
        person,
        categories,
        evidence:
          links === 0
            ? "No relationships recorded; this person is truly isolated."
            : `Connected through ${links} recorded relationship${links === 1 ? "" : "s"}.`,
        intentional: unknowns.has(person.id),
      })),
      more: list.total > list.shown.length,
    };
  }
  const branches = answer.branches.map(({ memberIds, names }) => {
    const fingerprint = memberIds.join("|");
    return { fingerprint, memberIds, firstNames: names, acknowledged: kept.has(fingerprint) };
  });
  return { byCategory, branches };
}

/** The last answer, kept while its tree is open so that coming back to the view shows it at once. */
let kept: { key: string; answer: CleanupAnswer } | null = null;

export function keptSuggestions() {
  return kept;
}

export function keepSuggestions(value: { key: string; answer: CleanupAnswer }) {
  kept = value;
}

/** Where the view keeps the people ticked for deletion and their deletion preview: people of the
 *  tree that is open, so they are forgotten with its answer. */
export const cleanupSelectionSlot = "cleanup.selection";
export const cleanupPreviewSlot = "cleanup.preview";

/** Lets go of the answer of the tree that was open, and of the people ticked in it: a preview of a
 *  left tree's people must not offer their deletion in the next tree. */
export function forgetCleanupSuggestions(): void {
  kept = null;
  forgetPageMemory([cleanupSelectionSlot, cleanupPreviewSlot]);
}

/** A branch's members among the listed people, by name; equal names in the order of their ids. */
export function branchMembers(branch: SeparateBranch, people: Person[]): Person[] {
  const members = new Set(branch.memberIds);
  const byId = new Map<string, Person>();
  for (const person of people) if (members.has(person.id)) byId.set(person.id, person);
  const collator = new Intl.Collator();
  return branch.memberIds.flatMap((id) => byId.get(id) ?? []).sort((a, b) => collator.compare(a.name, b.name));
}

export function deleteConfirmText(count: number): string {
  return `Delete ${count} selected record${count === 1 ? "" : "s"}? Relationships and facts shown in the preview will be removed. This cannot be undone.`;
}

/** The first five member names of a branch card, and how many more there are. */
export function branchCardNames(branch: SeparateBranch): string {
  const names = branch.firstNames.slice(0, 5).map((p) => p.name || "Unnamed person");
  const more = branch.memberIds.length - 5;
  return names.join(" · ") + (more > 0 ? ` +${more} more` : "");
}
