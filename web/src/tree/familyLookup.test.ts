import { describe, expect, it } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { buildRelationshipIndex } from "../people/kinship";
import { PeopleLookup, RelationshipLookup, passLimit } from "./familyLookup";

const rel = (id: string, fromId: string, toId: string, kind: string): Relationship => ({ id, fromId, toId, kind });

// Parents of both kinds, a partner, a person linked to themself, a link to someone not in the tree,
// and a person with no relationships.
const relationships: Relationship[] = [
  rel("r1", "mum", "ann", "biological_parent"),
  rel("r2", "dad", "ann", "adoptive_parent"),
  rel("r3", "mum", "bob", "biological_parent"),
  rel("r4", "ann", "cal", "spouse"),
  rel("r5", "cal", "ann", "partner"),
  rel("r6", "loop", "loop", "step_parent"),
  rel("r7", "ann", "ghost", "unknown_parent"),
  rel("r8", "cal", "dee", "biological_parent"),
];
const ids = ["mum", "dad", "ann", "bob", "cal", "dee", "loop", "ghost", "lone", "nobody"];

const answers = (index: {
  neighbors: { get(id: string): unknown; has(id: string): boolean };
  parents: { get(id: string): unknown; has(id: string): boolean };
  children: { get(id: string): unknown; has(id: string): boolean };
}) =>
  ids.map((id) => ({
    id,
    neighbors: index.neighbors.get(id),
    parents: index.parents.get(id),
    children: index.children.get(id),
    has: [index.neighbors.has(id), index.parents.has(id), index.children.has(id)],
  }));

describe("relationship lookup", () => {
  const whole = answers(buildRelationshipIndex(relationships));

  it("answers each person as the whole index does, by passes", () => {
    expect(answers(new RelationshipLookup(relationships))).toEqual(whole);
  });

  it("answers the same for people found together in one pass", () => {
    const lookup = new RelationshipLookup(relationships);
    lookup.prepare(ids);
    expect(answers(lookup)).toEqual(whole);
  });

  it("answers the same once it has built the whole index, asked first or past its passes", () => {
    const asked = new RelationshipLookup(relationships);
    asked.neighbors.get("ann");
    asked.whole();
    expect(answers(asked)).toEqual(whole);

    const busy = new RelationshipLookup(relationships);
    for (let i = 0; i <= passLimit; i++) busy.prepare([`stranger-${i}`]);
    expect(answers(busy)).toEqual(whole);
  });
});

describe("people lookup", () => {
  const person = (id: string, name: string): Person => ({ id, name });
  // A repeated id: a map filled in list order keeps the last.
  const people = [person("a", "Ann"), person("b", "Bob"), person("a", "Ann again")];
  const map = new Map(people.map((p) => [p.id, p]));

  it.each([
    ["by passes", () => new PeopleLookup(people)],
    [
      "found together",
      () => {
        const lookup = new PeopleLookup(people);
        lookup.prepare(["a", "b", "z"]);
        return lookup;
      },
    ],
    [
      "past its passes",
      () => {
        const lookup = new PeopleLookup(people);
        for (let i = 0; i <= passLimit; i++) lookup.prepare([`stranger-${i}`]);
        return lookup;
      },
    ],
  ])("answers as a map of the list does, %s", (_name, make) => {
    const lookup = make();
    for (const id of ["a", "b", "z"]) {
      expect(lookup.get(id)).toBe(map.get(id));
      expect(lookup.has(id)).toBe(map.has(id));
    }
  });
});
