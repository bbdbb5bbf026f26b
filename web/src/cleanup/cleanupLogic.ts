// Incomplete records and cut-off branches, worked out from the open tree's people and links.
import type { Person, Relationship } from "../lib/types";
import { personFacts, personVariants, unicodeTrim } from "../review/recordText";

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
  memberIds: string[];
  members: Person[];
  acknowledged: boolean;
}

export const cleanupLimit = 200;

/** The value the backend stores for a kept branch: the sorted member ids joined with "|". */
export function branchFingerprint(memberIds: string[]): string {
  return [...memberIds].sort(compareCodeUnits).join("|");
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function nameWords(name: string): string[] {
  return unicodeTrim(name)
    .split(/\p{White_Space}+/u)
    .filter((w) => w !== "");
}

export function recordCategories(person: Person, linkCount: number): string[] {
  const trimmed = unicodeTrim(person.name);
  const words = nameWords(person.name);
  const categories: string[] = [];
  if (trimmed === "?") categories.push("unknown");
  if (trimmed === "" || words.length < 2 || words.includes("?")) categories.push("missingName");
  if (linkCount === 0) categories.push("isolated");
  if (personFacts(person).length === 0 && unicodeTrim(person.notes ?? "") === "" && personVariants(person).length === 0) {
    categories.push("minimal");
  }
  return categories;
}

export function cleanupSuggestions(
  people: Person[],
  relationships: Relationship[],
  intentionalUnknowns: string[],
  intentionalGroups: string[],
): { records: CleanupRecord[]; branches: SeparateBranch[] } {
  const collator = new Intl.Collator();
  const links = new Map<string, Set<string>>(people.map((p) => [p.id, new Set<string>()]));
  for (const r of relationships) {
    const from = links.get(r.fromId);
    const to = links.get(r.toId);
    if (from && to) {
      from.add(r.toId);
      to.add(r.fromId);
    }
  }

  const byId = new Map(people.map((p) => [p.id, p]));
  const reached = new Set<string>();
  const branches: SeparateBranch[] = [];
  const kept = new Set(intentionalGroups);
  for (const person of people) {
    if (reached.has(person.id)) continue;
    const group: string[] = [];
    const stack = [person.id];
    reached.add(person.id);
    while (stack.length > 0) {
      const id = stack.pop()!;
      group.push(id);
      for (const next of links.get(id) ?? []) {
        if (!reached.has(next)) {
          reached.add(next);
          stack.push(next);
        }
      }
    }
    if (group.length > 1 && group.length < people.length) {
      const memberIds = [...group].sort(compareCodeUnits);
      const fingerprint = memberIds.join("|");
      const members = memberIds.map((id) => byId.get(id)!).sort((a, b) => collator.compare(a.name, b.name));
      branches.push({ fingerprint, memberIds, members, acknowledged: kept.has(fingerprint) });
    }
  }
  branches.sort((a, b) => collator.compare(a.members[0].name, b.members[0].name));

  const unknowns = new Set(intentionalUnknowns);
  const records: CleanupRecord[] = [];
  for (const person of people) {
    const count = links.get(person.id)!.size;
    const categories = recordCategories(person, count);
    if (categories.length === 0) continue;
    const evidence =
      count === 0
        ? "No relationships recorded; this person is truly isolated."
        : `Connected through ${count} recorded relationship${count === 1 ? "" : "s"}.`;
    records.push({ person, categories, evidence, intentional: unknowns.has(person.id) });
  }
  records.sort((a, b) => b.categories.length - a.categories.length || collator.compare(a.person.name, b.person.name));
  return { records, branches };
}

export function filterRecords(records: CleanupRecord[], filter: string): CleanupRecord[] {
  return filter === "all" ? records : records.filter((r) => r.categories.includes(filter));
}

export function deleteConfirmText(count: number): string {
  return `Delete ${count} selected record${count === 1 ? "" : "s"}? Relationships and facts shown in the preview will be removed. This cannot be undone.`;
}

/** The first five member names of a branch card, and how many more there are. */
export function branchCardNames(branch: SeparateBranch): string {
  const names = branch.members.slice(0, 5).map((p) => p.name || "Unnamed person");
  const more = branch.members.length - 5;
  return names.join(" · ") + (more > 0 ? ` +${more} more` : "");
}
