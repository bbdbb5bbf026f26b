// The open tree's relationship list read as a graph: who is linked to whom, siblings, lines of
// descent, the shortest route between two people and the words for it. Pure functions: the
// relationship list may name ids that are not people of the tree (callers filter), and every
// traversal remembers whom it has visited so that cycles end.
import type { Relationship } from "./types";

/** One relationship seen from one of its ends: `personId` is the other end. */
export interface NeighborLink {
  relationship: Relationship;
  personId: string;
}

/** Lists kept per person id; a person without entries has no list. */
export interface PersonLists<T> {
  get(personId: string): T[] | undefined;
  has(personId: string): boolean;
}

export interface RelationshipIndex {
  neighbors: PersonLists<NeighborLink>;
  /** Child id to the parent-kind relationships that end at that child. */
  parents: PersonLists<Relationship>;
  /** Parent id to the parent-kind relationships that start at that parent. */
  children: PersonLists<Relationship>;
}

/** One hop of a route; it may cross its relationship against the relationship's own direction. */
export interface RouteStep {
  relationship: Relationship;
  fromId: string;
  toId: string;
}

export function isParentKind(relationship: Pick<Relationship, "kind">): boolean {
  return relationship.kind.endsWith("_parent");
}

function append<T>(map: Map<string, T[]>, key: string, value: T) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

// A whole tree holds hundreds of thousands of relationships while a view reads the lists of a few
// people: the index keeps, per person, only the positions of their relationships in flat arrays, and
// makes a person's list the first time it is asked for.
class LazyLists<T> implements PersonLists<T> {
  private made = new Map<number, T[]>();
  constructor(
    private slots: Map<string, number>,
    private first: Int32Array,
    private entries: Int32Array,
    private make: (entry: number) => T,
  ) {}

  has(personId: string): boolean {
    const slot = this.slots.get(personId);
    return slot !== undefined && this.first[slot + 1] > this.first[slot];
  }

  get(personId: string): T[] | undefined {
    const slot = this.slots.get(personId);
    if (slot === undefined || this.first[slot + 1] === this.first[slot]) return undefined;
    let list = this.made.get(slot);
    if (!list) {
      list = [];
      for (let k = this.first[slot]; k < this.first[slot + 1]; k++) list.push(this.make(this.entries[k]));
      this.made.set(slot, list);
    }
    return list;
  }
}

/** Entries grouped by slot, each group in the order given: run `first[s]` to `first[s + 1]`. */
function groupBySlot(slotCount: number, slotOf: Int32Array, values: Int32Array, count: number) {
  const first = new Int32Array(slotCount + 1);
  for (let k = 0; k < count; k++) first[slotOf[k] + 1]++;
  for (let s = 0; s < slotCount; s++) first[s + 1] += first[s];
  const next = first.slice(0, slotCount);
  const entries = new Int32Array(count);
  for (let k = 0; k < count; k++) entries[next[slotOf[k]]++] = values[k];
  return { first, entries };
}

export function buildRelationshipIndex(relationships: readonly Relationship[]): RelationshipIndex {
  const slots = new Map<string, number>();
  const slotOf = (id: string) => {
    let slot = slots.get(id);
    if (slot === undefined) {
      slot = slots.size;
      slots.set(id, slot);
    }
    return slot;
  };
  const total = relationships.length;
  // Each relationship seen from its two ends, in list order: entry 2k from its `fromId` (the other
  // end is `toId`), entry 2k + 1 from its `toId`.
  const endSlots = new Int32Array(2 * total);
  const endEntries = new Int32Array(2 * total);
  const parentSlots = new Int32Array(total);
  const childSlots = new Int32Array(total);
  const parentLinks = new Int32Array(total);
  let parentCount = 0;
  relationships.forEach((relationship, k) => {
    const from = slotOf(relationship.fromId);
    const to = slotOf(relationship.toId);
    endSlots[2 * k] = from;
    endSlots[2 * k + 1] = to;
    endEntries[2 * k] = 2 * k;
    endEntries[2 * k + 1] = 2 * k + 1;
    if (isParentKind(relationship)) {
      parentSlots[parentCount] = to;
      childSlots[parentCount] = from;
      parentLinks[parentCount++] = k;
    }
  });
  const ends = groupBySlot(slots.size, endSlots, endEntries, 2 * total);
  const byChild = groupBySlot(slots.size, parentSlots, parentLinks, parentCount);
  const byParent = groupBySlot(slots.size, childSlots, parentLinks, parentCount);
  return {
    neighbors: new LazyLists(slots, ends.first, ends.entries, (entry) => {
      const relationship = relationships[entry >> 1];
      return { relationship, personId: entry & 1 ? relationship.fromId : relationship.toId };
    }),
    parents: new LazyLists(slots, byChild.first, byChild.entries, (k) => relationships[k]),
    children: new LazyLists(slots, byParent.first, byParent.entries, (k) => relationships[k]),
  };
}

export function scanNeighbors(personId: string, relationships: readonly Relationship[]): NeighborLink[] {
  const links: NeighborLink[] = [];
  for (const relationship of relationships) {
    if (relationship.fromId === personId) links.push({ relationship, personId: relationship.toId });
    // A link with the person at both ends is seen from each end, as the index lists it.
    if (relationship.toId === personId) links.push({ relationship, personId: relationship.fromId });
  }
  return links;
}

export function neighborsOf(
  personId: string,
  index: RelationshipIndex | null | undefined,
  relationships: readonly Relationship[] | null | undefined,
): NeighborLink[] {
  return index?.neighbors.get(personId) ?? scanNeighbors(personId, relationships ?? []);
}

/** Children of any parent of the person, by any of the four parent kinds, each once. */
export function siblingIds(personId: string, index: RelationshipIndex): string[] {
  const seen = new Set<string>();
  const siblings: string[] = [];
  for (const parentLink of index.parents.get(personId) ?? []) {
    for (const childLink of index.children.get(parentLink.fromId) ?? []) {
      const id = childLink.toId;
      if (id === personId || seen.has(id)) continue;
      seen.add(id);
      siblings.push(id);
    }
  }
  return siblings;
}

// Lines of descent follow blood and unknown parentage only: adoptive and step links are not crossed.
function isLineageLink(relationship: Relationship): boolean {
  return relationship.kind === "biological_parent" || relationship.kind === "unknown_parent";
}

function generations(rootId: string, relationships: readonly Relationship[], upward: boolean): Map<string, number> {
  const found = new Map<string, number>();
  if (!rootId) return found;
  const next = new Map<string, string[]>();
  for (const relationship of relationships) {
    if (!isLineageLink(relationship)) continue;
    if (upward) append(next, relationship.toId, relationship.fromId);
    else append(next, relationship.fromId, relationship.toId);
  }
  const visited = new Set([rootId]);
  const queue: [string, number][] = [[rootId, 0]];
  for (let head = 0; head < queue.length; head++) {
    const [id, generation] = queue[head];
    for (const other of next.get(id) ?? []) {
      if (visited.has(other)) continue;
      visited.add(other);
      found.set(other, generation + 1);
      queue.push([other, generation + 1]);
    }
  }
  return found;
}

/** Person id to generation below the root (1 = child), in order of discovery; the root is absent. */
export function descendantGenerations(rootId: string, relationships: readonly Relationship[]): Map<string, number> {
  return generations(rootId, relationships, false);
}

/** Person id to generation above the root (1 = parent), in order of discovery; the root is absent. */
export function ancestorGenerations(rootId: string, relationships: readonly Relationship[]): Map<string, number> {
  return generations(rootId, relationships, true);
}

/** The Home person's parents, their parents and so on, breadth first, in the order found. */
export function directLineAncestors(homePersonId: string | null, relationships: Relationship[]): string[] {
  if (!homePersonId) return [];
  const seen = new Set<string>();
  const found: string[] = [];
  const queue = [homePersonId];
  while (queue.length > 0) {
    const child = queue.shift() as string;
    for (const r of relationships) {
      if (r.toId !== child || !r.kind.endsWith("_parent") || seen.has(r.fromId)) continue;
      seen.add(r.fromId);
      found.push(r.fromId);
      queue.push(r.fromId);
    }
  }
  return found;
}

function compareLinks(a: NeighborLink, b: NeighborLink): number {
  return a.relationship.kind.localeCompare(b.relationship.kind) || a.personId.localeCompare(b.personId);
}

/**
 * The shortest chain of relationships of any kind, crossed either way, from start to target; among
 * equally short chains the first met when each person's links are taken by kind, then by the other
 * person's id. Empty when start is empty, equals the target, or cannot reach it.
 */
export function relationshipRoute(
  startId: string,
  targetId: string,
  relationships: readonly Relationship[],
  index: RelationshipIndex | null | undefined,
): RouteStep[] {
  if (!startId || startId === targetId) return [];
  const reachedBy = new Map<string, RouteStep | null>([[startId, null]]);
  const queue = [startId];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head];
    const links = [...neighborsOf(id, index, relationships)].sort(compareLinks);
    for (const link of links) {
      if (reachedBy.has(link.personId)) continue;
      reachedBy.set(link.personId, { relationship: link.relationship, fromId: id, toId: link.personId });
      if (link.personId !== targetId) {
        queue.push(link.personId);
        continue;
      }
      const route: RouteStep[] = [];
      for (let step = reachedBy.get(targetId); step; step = reachedBy.get(step.fromId)) route.push(step);
      return route.reverse();
    }
  }
  return [];
}

/** "biological_parent" gives "biological", "step_parent" gives "step". */
function parentWord(kind: string): string {
  return kind.slice(0, -"_parent".length);
}

export function relationshipStepLabel(relationship: Relationship, leavesFromEnd: boolean): string {
  if (!isParentKind(relationship)) return relationship.kind;
  return `${parentWord(relationship.kind)} ${leavesFromEnd ? "child" : "parent"}`;
}

function lineTerm(steps: number, up: boolean): string {
  if (steps === 1) return up ? "parent" : "child";
  const grand = up ? "grandparent" : "grandchild";
  return "great-".repeat(Math.max(0, steps - 2)) + grand;
}

/** The route's words from the Home person's side, for example "Ada's biological grandparent". */
export function describeRoute(homeName: string, route: readonly RouteStep[]): string {
  if (route.length === 0) return "Home person";
  const directions = route.map((step) => {
    if (!isParentKind(step.relationship)) return null;
    if (step.fromId === step.relationship.toId && step.toId === step.relationship.fromId) return "up";
    if (step.fromId === step.relationship.fromId && step.toId === step.relationship.toId) return "down";
    return null;
  });
  const straight = directions.every((d) => d === "up") || directions.every((d) => d === "down");
  if (straight) {
    const kinds = new Set(route.map((step) => step.relationship.kind));
    let prefix = "";
    let suffix = "";
    if (kinds.size > 1) suffix = " (mixed parentage types)";
    else if (kinds.has("unknown_parent")) suffix = " (parentage type unknown)";
    else prefix = `${parentWord(route[0].relationship.kind)} `;
    return `${homeName}'s ${prefix}${lineTerm(route.length, directions[0] === "up")}${suffix}`;
  }
  const words = route.map((step) => relationshipStepLabel(step.relationship, step.fromId === step.relationship.fromId));
  return `${homeName}'s ${words.join(" → ")}`;
}
