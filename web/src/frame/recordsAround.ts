// The records a detail or a profile shows around a few people of a tree opened by its outline: the
// people in full, the links within two of them and the names at those links' ends, read for those
// people alone, so that the page never holds every record of a large tree to show a handful.
import { useEffect, useState } from "react";
import { api } from "../lib/api";
import type { Person, Relationship, TreeFamily } from "../lib/types";
import { ancestorGenerations, descendantGenerations, directLineAncestors } from "../lib/kinship";

export interface RecordsAround {
  /** The people asked about (in full when asked so), then everyone else the links name, in the
   *  tree core's order and form. */
  people: Person[];
  /** The links within two of the people asked about, in the tree core's order; with lines, also
   *  every link of each person on the first person's lines. */
  relationships: Relationship[];
}

export interface AroundOptions {
  /** The people asked about are read in full (facts, notes and variants), not as the core has them. */
  full?: boolean;
  /** The links of the first person's direct lines are read too, however far they reach: their
   *  ancestors and descendants by blood (as the profile's charts walk them), or their ancestors
   *  through a parent link of any kind (as the map's filter of direct-line ancestors does). */
  lines?: "descent" | "ancestors";
}

/** The people of each kind of line, as the views that show them walk the links. */
const linesWalked: Record<NonNullable<AroundOptions["lines"]>, (rootId: string, links: Relationship[]) => string[]> = {
  descent: (rootId, links) => [...ancestorGenerations(rootId, links).keys(), ...descendantGenerations(rootId, links).keys()],
  ancestors: (rootId, links) => directLineAncestors(rootId, links),
};

/** How many people one family read asks about at most (the backend's bound). */
const familyAskLimit = 200;
/** Answers kept for the tree and data version last asked about: enough to go back and forth. */
const keptAnswers = 24;

let keptFor: string | null = null;
const kept = new Map<string, Promise<RecordsAround>>();

/** The family around `ids`, asked for in parts the backend takes; people and links met twice are
 *  given once, at their first place. */
async function familyOf(treeId: string, ids: readonly string[]): Promise<TreeFamily> {
  if (ids.length <= familyAskLimit) return api.loadTreeFamily(treeId, [...ids]);
  const parts: Promise<TreeFamily>[] = [];
  for (let start = 0; start < ids.length; start += familyAskLimit) {
    parts.push(api.loadTreeFamily(treeId, ids.slice(start, start + familyAskLimit)));
  }
  const people = new Map<string, Person>();
  const relationships = new Map<string, Relationship>();
  for (const part of await Promise.all(parts)) {
    for (const person of part.people) if (!people.has(person.id)) people.set(person.id, person);
    for (const link of part.relationships) if (!relationships.has(link.id)) relationships.set(link.id, link);
  }
  return { people: [...people.values()], relationships: [...relationships.values()] };
}

/** The ids whose every link is among `links`: those within two links of the people asked about. */
function markAround(asked: readonly string[], linksOf: Map<string, Relationship[]>, whole: Set<string>) {
  let ring = [...asked];
  const reached = new Set(ring);
  for (let step = 0; step < 2; step++) {
    const next: string[] = [];
    for (const id of ring) {
      for (const link of linksOf.get(id) ?? []) {
        for (const other of [link.fromId, link.toId]) {
          if (reached.has(other)) continue;
          reached.add(other);
          next.push(other);
        }
      }
    }
    ring = next;
  }
  for (const id of reached) whole.add(id);
}

/** The first family's links, and then those of everyone on `rootId`'s lines, read a frontier at a
 *  time until the lines end among people whose links are all held. */
async function withLines(
  treeId: string,
  rootId: string,
  walk: (rootId: string, links: Relationship[]) => string[],
  first: readonly Relationship[],
  current: () => boolean,
) {
  const relationships: Relationship[] = [];
  const held = new Set<string>();
  const linksOf = new Map<string, Relationship[]>();
  const add = (links: readonly Relationship[]) => {
    for (const link of links) {
      if (held.has(link.id)) continue;
      held.add(link.id);
      relationships.push(link);
      for (const end of [link.fromId, link.toId]) {
        const list = linksOf.get(end);
        if (list) list.push(link);
        else linksOf.set(end, [link]);
      }
    }
  };
  const whole = new Set<string>();
  add(first);
  markAround([rootId], linksOf, whole);
  for (;;) {
    const open = new Set<string>();
    for (const id of walk(rootId, relationships)) if (!whole.has(id)) open.add(id);
    if (open.size === 0) return relationships;
    const ids = [...open];
    for (let start = 0; start < ids.length; start += familyAskLimit) {
      const asked = ids.slice(start, start + familyAskLimit);
      const family = await familyOf(treeId, asked);
      if (!current()) return relationships;
      add(family.relationships);
      markAround(asked, linksOf, whole);
      for (const id of asked) whole.add(id);
    }
  }
}

async function readAround(
  treeId: string,
  version: number,
  ids: readonly string[],
  options: AroundOptions,
  current: () => boolean,
): Promise<RecordsAround> {
  if (options.lines && ids.length > 0) {
    // The family is shown before the lines are read: it is the same answer, kept on its own.
    const near = await recordsAround(treeId, version, ids, { ...options, lines: undefined });
    if (!current()) return near;
    const walk = linesWalked[options.lines];
    return { people: near.people, relationships: await withLines(treeId, ids[0], walk, near.relationships, current) };
  }
  const [family, full] = await Promise.all([
    familyOf(treeId, ids),
    options.full
      ? Promise.all(ids.map((id) => api.getPerson(treeId, id).catch(() => null)))
      : Promise.resolve([] as (Person | null)[]),
  ]);
  // The people asked about come first, in full when read so; the rest keep the core's order.
  const asked = new Set(ids);
  const first = new Map<string, Person>();
  for (const person of family.people) if (asked.has(person.id)) first.set(person.id, person);
  for (const person of full) if (person) first.set(person.id, person);
  const people = [...ids.flatMap((id) => first.get(id) ?? []), ...family.people.filter((person) => !asked.has(person.id))];
  return { people, relationships: family.relationships };
}

function askKey(treeId: string, version: number, ids: readonly string[], options: AroundOptions) {
  return [treeId, version, options.full ? "full" : "", options.lines ?? "", ...ids].join("\u0000");
}

/** The records around `ids` for this tree and data version, read once and kept while they last. */
export function recordsAround(
  treeId: string,
  version: number,
  ids: readonly string[],
  options: AroundOptions = {},
): Promise<RecordsAround> {
  const tree = `${treeId}\u0000${version}`;
  // An edit or another tree leaves every kept answer behind.
  if (keptFor !== tree) {
    kept.clear();
    keptFor = tree;
  }
  const key = askKey(treeId, version, ids, options);
  const known = kept.get(key);
  if (known) return known;
  // Reading the lines stops once the page has left the tree or its data changed; nobody waits then.
  const answer = readAround(treeId, version, ids, options, () => keptFor === tree);
  kept.set(key, answer);
  if (kept.size > keptAnswers) kept.delete(kept.keys().next().value!);
  answer.catch(() => {
    if (kept.get(key) === answer) kept.delete(key);
  });
  return answer;
}

/** Forgets every answer kept, as when the page leaves the tree. */
export function forgetRecordsAround(): void {
  kept.clear();
  keptFor = null;
}

/**
 * The records around `ids` (null asks for none) once read for this tree and data version; null
 * while they are being read. An answer for an earlier question, tree or version is never given.
 */
export function useRecordsAround(
  treeId: string,
  ids: readonly string[] | null,
  version: number,
  options: AroundOptions,
  onError?: (failure: unknown) => void,
): RecordsAround | null {
  const key = ids === null ? null : askKey(treeId, version, ids, options);
  const [answer, setAnswer] = useState<{ key: string; records: RecordsAround } | null>(null);
  useEffect(() => {
    if (key === null || ids === null) return;
    let asked = true;
    recordsAround(treeId, version, ids, options).then(
      (records) => {
        if (asked) setAnswer({ key, records });
      },
      (failure: unknown) => {
        if (asked) onError?.(failure);
      },
    );
    return () => {
      asked = false;
    };
    // The question is its key: the ids' array and the options' object may be made afresh each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the ids and the options
  }, [key]);
  return answer !== null && answer.key === key ? answer.records : null;
}
