// Incomplete records and cut-off branches, worked out from the open tree's people and links.
import type { Person, Relationship } from "../lib/types";
import { isBlank, personFacts, personVariants } from "../review/recordText";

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
  /** The members sorted by name, put in order the first time they are asked for. */
  readonly members: Person[];
  /** The first `count` of `members`, found without putting every member in order. */
  firstMembers(count: number): Person[];
  acknowledged: boolean;
}

// A large tree has thousands of branches whose cards show only their first few names: sorting every
// branch's members by the locale-aware comparison would cost seconds, so only the names shown are
// picked out (`head`, those first few already known), and the whole list is sorted when it is
// needed (the branch dialog).
function separateBranch(
  fingerprint: string,
  memberIds: string[],
  people: Person[],
  head: Person[],
  acknowledged: boolean,
  compare: (a: Person, b: Person) => number,
): SeparateBranch {
  let sorted: Person[] | null = null;
  return {
    fingerprint,
    memberIds,
    acknowledged,
    get members() {
      return (sorted ??= [...people].sort(compare));
    },
    firstMembers(count) {
      if (sorted) return sorted.slice(0, count);
      if (count <= head.length || head.length === people.length) return head.slice(0, count);
      return firstInOrder(people, count, compare);
    },
  };
}

/** The first `count` of `items` in the order of a stable sort by `compare`, without sorting them all. */
function firstInOrder<T>(items: ArrayLike<T>, count: number, compare: (a: T, b: T) => number): T[] {
  // Among equal items, the earlier one first.
  const first: T[] = [];
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    if (first.length === count && (count === 0 || compare(item, first[count - 1]) >= 0)) continue;
    let at = first.length;
    while (at > 0 && compare(item, first[at - 1]) < 0) at--;
    first.splice(at, 0, item);
    if (first.length > count) first.pop();
  }
  return first;
}

export const cleanupLimit = 200;

/** Whether the code unit is a Unicode White_Space character (every one lies in the BMP). */
function isWhiteSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0x85) return false;
  return (
    code === 0x85 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000
  );
}

// A whole tree's names are read here: one pass over the characters, where trimming and splitting
// with Unicode-aware expressions cost most of the view's time.
/** The name's words (split on white space) counted, and whether one of them is exactly "?". */
function nameShape(name: string): { words: number; question: boolean } {
  let words = 0;
  let question = false;
  let start = -1;
  for (let i = 0; i <= name.length; i++) {
    const space = i === name.length || isWhiteSpace(name.charCodeAt(i));
    if (!space) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      words++;
      if (i - start === 1 && name.charCodeAt(start) === 0x3f) question = true;
      start = -1;
    }
  }
  return { words, question };
}

export function recordCategories(person: Person, linkCount: number): string[] {
  const { words, question } = nameShape(person.name);
  const categories: string[] = [];
  // The trimmed name is "?" exactly when it is one word, and that word is "?".
  if (words === 1 && question) categories.push("unknown");
  if (words < 2 || question) categories.push("missingName");
  if (linkCount === 0) categories.push("isolated");
  if (personFacts(person).length === 0 && isBlank(person.notes) && personVariants(person).length === 0) {
    categories.push("minimal");
  }
  return categories;
}

/** How many names a branch card shows; they are picked out with the branches. */
const cardNames = 5;

/**
 * What the suggestions take from the people's ids and names and the relationships alone: who is
 * linked to whom, and the separate branches as places in the list. It is worked out once for such
 * a list, also from the records the opened tree already holds while the full ones are on their way.
 */
interface TreeLinks {
  relationships: Relationship[];
  ids: string[];
  names: string[];
  /** Each person's linked people, as one run of `linked` from `first[i]` to `first[i + 1]`. */
  first: Int32Array;
  linked: Int32Array;
  /** In the order of their first member's name; members in the order of their ids. */
  branches: { fingerprint: string; memberIds: string[]; members: Int32Array; head: number[] }[];
}

let lastLinks: TreeLinks | null = null;

function sameList(values: string[], people: Person[], key: "id" | "name"): boolean {
  if (values.length !== people.length) return false;
  for (let i = 0; i < values.length; i++) if (values[i] !== people[i][key]) return false;
  return true;
}

function treeLinks(people: Person[], relationships: Relationship[]): TreeLinks {
  const last = lastLinks;
  if (
    last &&
    last.relationships === relationships &&
    sameList(last.ids, people, "id") &&
    sameList(last.names, people, "name")
  ) {
    return last;
  }
  const collator = new Intl.Collator();
  const count = people.length;
  const ids = people.map((p) => p.id);
  const names = people.map((p) => p.name);
  // A whole tree holds hundreds of thousands of people and links: they are walked as numbers (each
  // person's place in the list) over flat arrays, not as sets of ids.
  const indexOf = new Map<string, number>();
  ids.forEach((id, i) => indexOf.set(id, i));
  const ends = new Int32Array(relationships.length * 2);
  let endCount = 0;
  for (const r of relationships) {
    const from = indexOf.get(r.fromId);
    const to = indexOf.get(r.toId);
    if (from !== undefined && to !== undefined) {
      ends[endCount++] = from;
      ends[endCount++] = to;
    }
  }
  const first = new Int32Array(count + 1);
  for (let k = 0; k < endCount; k++) first[ends[k] + 1]++;
  for (let i = 0; i < count; i++) first[i + 1] += first[i];
  const filled = first.slice(0, count);
  const linked = new Int32Array(endCount);
  for (let k = 0; k < endCount; k += 2) {
    linked[filled[ends[k]]++] = ends[k + 1];
    linked[filled[ends[k + 1]]++] = ends[k];
  }

  const byName = (a: number, b: number) => collator.compare(names[a], names[b]);
  const reached = new Uint8Array(count);
  const stack = new Int32Array(count);
  const branches: TreeLinks["branches"] = [];
  for (let i = 0; i < count; i++) {
    if (reached[i]) continue;
    const group: number[] = [];
    let top = 0;
    stack[top++] = i;
    reached[i] = 1;
    while (top > 0) {
      const at = stack[--top];
      group.push(at);
      for (let k = first[at]; k < first[at + 1]; k++) {
        const next = linked[k];
        if (!reached[next]) {
          reached[next] = 1;
          stack[top++] = next;
        }
      }
    }
    if (group.length > 1 && group.length < count) {
      // The default order of a sort is that of UTF-16 code units, and the engine's own is far faster.
      const memberIds = group.map((at) => ids[at]).sort();
      const members = Int32Array.from(memberIds, (id) => indexOf.get(id)!);
      const head = firstInOrder(members, cardNames, byName);
      branches.push({ fingerprint: memberIds.join("|"), memberIds, members, head });
    }
  }
  branches.sort((a, b) => byName(a.head[0], b.head[0]));
  lastLinks = { relationships, ids, names, first, linked, branches };
  return lastLinks;
}

/**
 * Works out the links and branches of these people ahead of `cleanupSuggestions`, which takes
 * them up when it is given people with the same ids and names in the same order and the same
 * relationships.
 */
/** Lets go of the links worked out for the tree that was open, which would keep its lists alive. */
export function forgetCleanupLinks(): void {
  lastLinks = null;
}

export function prepareCleanup(people: Person[], relationships: Relationship[]): void {
  treeLinks(people, relationships);
}

export function cleanupSuggestions(
  people: Person[],
  relationships: Relationship[],
  intentionalUnknowns: string[],
  intentionalGroups: string[],
): { records: CleanupRecord[]; branches: SeparateBranch[] } {
  const collator = new Intl.Collator();
  const byName = (a: Person, b: Person) => collator.compare(a.name, b.name);
  const links = treeLinks(people, relationships);
  const { first, linked } = links;
  const count = people.length;

  const kept = new Set(intentionalGroups);
  const branches = links.branches.map((branch) =>
    separateBranch(
      branch.fingerprint,
      branch.memberIds,
      Array.from(branch.members, (at) => people[at]),
      branch.head.map((at) => people[at]),
      kept.has(branch.fingerprint),
      byName,
    ),
  );

  // How many distinct people each person is linked to: two relationships between the same two
  // people count once.
  const seenBy = new Int32Array(count).fill(-1);
  const linkCount = (at: number) => {
    let distinct = 0;
    for (let k = first[at]; k < first[at + 1]; k++) {
      if (seenBy[linked[k]] !== at) {
        seenBy[linked[k]] = at;
        distinct++;
      }
    }
    return distinct;
  };

  const unknowns = new Set(intentionalUnknowns);
  const records: CleanupRecord[] = [];
  people.forEach((person, at) => {
    const count = linkCount(at);
    const categories = recordCategories(person, count);
    if (categories.length === 0) return;
    const evidence =
      count === 0
        ? "No relationships recorded; this person is truly isolated."
        : `Connected through ${count} recorded relationship${count === 1 ? "" : "s"}.`;
    records.push({ person, categories, evidence, intentional: unknowns.has(person.id) });
  });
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
  const names = branch.firstMembers(5).map((p) => p.name || "Unnamed person");
  const more = branch.memberIds.length - 5;
  return names.join(" · ") + (more > 0 ? ` +${more} more` : "");
}
