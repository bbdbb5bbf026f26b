import { describe, expect, it } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { buildRelationshipIndex } from "../lib/kinship";
import { PeopleLookup, RelationshipLookup, passLimit } from "./familyLookup";
import { branchStart, familyLayout, hiddenParentCount, prepareCards } from "./layout";

const startLimits = { siblings: branchStart, children: branchStart };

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

describe("a family laid out from the lookups", () => {
  // Two parents with twelve children (more than a row shows at first), a partner, two children, a
  // grandparent, and a parent who is not a person of the tree.
  const kids = Array.from({ length: 12 }, (_, i) => `kid-${i}`);
  const people: Person[] = ["mum", "dad", "gran", "pat", "c1", "c2", ...kids].map((id) => ({ id, name: id }));
  const relationships: Relationship[] = [
    rel("g", "gran", "mum", "biological_parent"),
    ...kids.flatMap((kid, i) => [
      rel(`m${i}`, "mum", kid, "biological_parent"),
      rel(`d${i}`, "dad", kid, i % 2 ? "step_parent" : "biological_parent"),
    ]),
    rel("p", "kid-3", "pat", "spouse"),
    rel("c1", "kid-3", "c1", "biological_parent"),
    rel("c2", "pat", "c2", "biological_parent"),
    rel("x", "stranger", "c2", "biological_parent"),
  ];

  it.each([
    ["a child of many", "kid-3", [] as string[]],
    ["a child of many, a parent's parents shown", "kid-3", ["mum"]],
    ["a grandchild", "c2", ["pat"]],
    ["someone not in the tree", "stranger", []],
  ])("is the layout of the whole index: %s", (_name, focus, expanded) => {
    const byId = new Map(people.map((p) => [p.id, p]));
    const whole = buildRelationshipIndex(relationships);
    const expected = familyLayout(focus, expanded, startLimits, whole, byId);
    const index = new RelationshipLookup(relationships);
    const lookup = new PeopleLookup(people);
    const laid = familyLayout(focus, expanded, startLimits, index, lookup);
    prepareCards(laid.visibleIds, index, lookup);
    expect(laid).toEqual(expected);
    expect(laid.visibleIds.map((id) => hiddenParentCount(id, laid.positions, index, lookup))).toEqual(
      expected.visibleIds.map((id) => hiddenParentCount(id, expected.positions, whole, byId)),
    );
  });
});
