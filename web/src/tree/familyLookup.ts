// What the canvas asks of a whole tree: the people and relationships of a few families. Indexing a
// large tree's every person and relationship before the first family is drawn is most of the page's
// own work when the tree opens; instead, the first questions are answered by passes over the lists,
// each pass answering for many people at once, and the whole index is built only when the canvas
// has asked many times or needs to walk the whole tree (the route from the Home person).
import type { Person, Relationship } from "../lib/types";
import {
  buildRelationshipIndex,
  isParentKind,
  type NeighborLink,
  type PersonLists,
  type RelationshipIndex,
} from "../lib/kinship";

/** Passes over a list answered before the whole of it is indexed. */
export const passLimit = 24;

/** The people of a tree by id, as a map filled in list order answers (the last of an id wins). */
export class PeopleLookup {
  private byId: Map<string, Person> | null = null;
  private found = new Map<string, Person | undefined>();
  private passes = 0;

  constructor(private readonly people: readonly Person[]) {}

  get(id: string): Person | undefined {
    if (!this.byId && !this.found.has(id)) this.prepare([id]);
    return this.byId ? this.byId.get(id) : this.found.get(id);
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }

  /** Finds these people in one pass, ahead of the questions about them. */
  prepare(ids: Iterable<string>): void {
    if (this.byId) return;
    const wanted = new Set<string>();
    for (const id of ids) if (!this.found.has(id)) wanted.add(id);
    if (wanted.size === 0) return;
    if (++this.passes > passLimit) {
      const byId = new Map<string, Person>();
      for (const person of this.people) byId.set(person.id, person);
      this.byId = byId;
      this.found.clear();
      return;
    }
    for (const id of wanted) this.found.set(id, undefined);
    for (const person of this.people) {
      if (wanted.has(person.id)) this.found.set(person.id, person);
    }
  }
}

interface Lists {
  neighbors: NeighborLink[];
  parents: Relationship[];
  children: Relationship[];
}

type ListName = keyof Lists;

/** The relationship index of kinship, answered by passes until the whole one is built. */
export class RelationshipLookup implements RelationshipIndex {
  readonly neighbors: PersonLists<NeighborLink>;
  readonly parents: PersonLists<Relationship>;
  readonly children: PersonLists<Relationship>;
  private index: RelationshipIndex | null = null;
  private found = new Map<string, Lists>();
  private passes = 0;

  constructor(private readonly relationships: readonly Relationship[]) {
    const lists = <T>(name: ListName): PersonLists<T> => ({
      get: (id) => this.listOf(id, name) as T[] | undefined,
      has: (id) => this.listOf(id, name) !== undefined,
    });
    this.neighbors = lists<NeighborLink>("neighbors");
    this.parents = lists<Relationship>("parents");
    this.children = lists<Relationship>("children");
  }

  /** The index of every relationship, built the first time it is asked for. */
  whole(): RelationshipIndex {
    if (!this.index) {
      this.index = buildRelationshipIndex(this.relationships);
      this.found.clear();
    }
    return this.index;
  }

  /** Finds these people's relationships in one pass, ahead of the questions about them. */
  prepare(ids: Iterable<string>): void {
    if (this.index) return;
    const wanted = new Map<string, Lists>();
    for (const id of ids) {
      if (!this.found.has(id) && !wanted.has(id)) wanted.set(id, { neighbors: [], parents: [], children: [] });
    }
    if (wanted.size === 0) return;
    if (++this.passes > passLimit) {
      this.whole();
      return;
    }
    // In list order, each relationship seen from its `fromId` before its `toId`, as the index lists it.
    for (const relationship of this.relationships) {
      const from = wanted.get(relationship.fromId);
      const to = wanted.get(relationship.toId);
      if (!from && !to) continue;
      const parentKind = isParentKind(relationship);
      if (from) {
        from.neighbors.push({ relationship, personId: relationship.toId });
        if (parentKind) from.children.push(relationship);
      }
      if (to) {
        to.neighbors.push({ relationship, personId: relationship.fromId });
        if (parentKind) to.parents.push(relationship);
      }
    }
    for (const [id, lists] of wanted) this.found.set(id, lists);
  }

  private listOf(id: string, name: ListName): unknown[] | undefined {
    if (!this.index && !this.found.has(id)) this.prepare([id]);
    if (this.index) return this.index[name].get(id);
    const list = this.found.get(id)![name];
    // The index has no list for a person without entries.
    return list.length > 0 ? list : undefined;
  }
}
