// The open tree's relationship list read as a graph: who is linked to whom, siblings, lines of
// descent, the shortest route between two people and the words for it. Pure functions: the
// relationship list may name ids that are not people of the tree (callers filter), and every
// traversal remembers whom it has visited so that cycles end.
import type { Relationship } from "../lib/types";

/** One relationship seen from one of its ends: `personId` is the other end. */
export interface NeighborLink {
  relationship: Relationship;
  personId: string;
}

export interface RelationshipIndex {
  neighbors: Map<string, NeighborLink[]>;
  /** Child id to the parent-kind relationships that end at that child. */
  parents: Map<string, Relationship[]>;
  /** Parent id to the parent-kind relationships that start at that parent. */
  children: Map<string, Relationship[]>;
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

export function buildRelationshipIndex(relationships: readonly Relationship[]): RelationshipIndex {
  const index: RelationshipIndex = { neighbors: new Map(), parents: new Map(), children: new Map() };
  for (const relationship of relationships) {
    append(index.neighbors, relationship.fromId, { relationship, personId: relationship.toId });
    append(index.neighbors, relationship.toId, { relationship, personId: relationship.fromId });
    if (isParentKind(relationship)) {
      append(index.parents, relationship.toId, relationship);
      append(index.children, relationship.fromId, relationship);
    }
  }
  return index;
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
  const words = route.map((step) =>
    relationshipStepLabel(step.relationship, step.fromId === step.relationship.fromId),
  );
  return `${homeName}'s ${words.join(" → ")}`;
}
