import { describe, expect, it } from "vitest";
import type { Relationship } from "./types";
import {
  ancestorGenerations,
  buildRelationshipIndex,
  describeRoute,
  descendantGenerations,
  directLineAncestors,
  neighborsOf,
  relationshipRoute,
  relationshipStepLabel,
  siblingIds,
  type RouteStep,
} from "./kinship";

let seq = 0;
const link = (fromId: string, toId: string, kind = "biological_parent"): Relationship => ({
  id: `r${++seq}`,
  fromId,
  toId,
  kind,
});

// mum has kid1 by dad1 and kid2 by dad2; kid1 is also adopted by aunt, who has her own child cousin.
const family = [
  link("mum", "kid1"),
  link("dad1", "kid1"),
  link("mum", "kid2"),
  link("dad2", "kid2"),
  link("aunt", "kid1", "adoptive_parent"),
  link("aunt", "cousin"),
  link("gran", "mum"),
  link("mum", "dad1", "spouse"),
];

describe("relationship index and siblings", () => {
  const index = buildRelationshipIndex(family);

  it("lists each link under both ends and parent links by child and by parent, in list order", () => {
    expect(index.neighbors.get("mum")!.map((n) => n.personId)).toEqual(["kid1", "kid2", "gran", "dad1"]);
    expect(index.parents.get("kid1")!.map((r) => r.fromId)).toEqual(["mum", "dad1", "aunt"]);
    expect(index.children.get("mum")!.map((r) => r.toId)).toEqual(["kid1", "kid2"]);
    expect(index.children.has("kid1")).toBe(false);
  });

  it.each([
    ["half-siblings through one parent, the shared child once", "kid2", ["kid1"]],
    ["an adoptive parent's other child counts", "kid1", ["kid2", "cousin"]],
    ["a person without links has none", "stranger", []],
  ])("%s", (_case, person, expected) => {
    expect(siblingIds(person, index)).toEqual(expected);
  });

  it("falls back to scanning the list when the index has no entry or there is no index", () => {
    expect(neighborsOf("stranger", index, family)).toEqual([]);
    expect(neighborsOf("gran", null, family).map((n) => n.personId)).toEqual(["mum"]);
    expect(neighborsOf("gran", undefined, undefined)).toEqual([]);
  });
});

describe("generation maps", () => {
  it("walks blood and unknown parentage breadth-first, keeps the smallest depth and skips adoptive and step links", () => {
    const tree = [
      link("root", "a"),
      link("root", "b", "unknown_parent"),
      link("a", "c"),
      link("root", "c"), // c is both child and grandchild: generation 1
      link("c", "d", "step_parent"),
      link("b", "e", "adoptive_parent"),
    ];
    expect([...descendantGenerations("root", tree)]).toEqual([
      ["a", 1],
      ["b", 1],
      ["c", 1],
    ]);
    expect([...ancestorGenerations("c", tree)]).toEqual([
      ["a", 1],
      ["root", 1],
    ]);
    expect(ancestorGenerations("d", tree).size).toBe(0);
  });

  it("ends on a cycle and never lists the root", () => {
    const cycle = [link("A", "B"), link("B", "A")];
    expect([...ancestorGenerations("A", cycle)]).toEqual([["B", 1]]);
    expect([...descendantGenerations("A", cycle)]).toEqual([["B", 1]]);
  });

  it("gives an empty map for an empty root or a person without links", () => {
    expect(descendantGenerations("", family).size).toBe(0);
    expect(ancestorGenerations("stranger", family).size).toBe(0);
  });
});

describe("routes", () => {
  const path = (route: RouteStep[]) => route.map((s) => `${s.fromId}>${s.toId}:${s.relationship.kind}`);

  it("finds the fewest hops, crossing links either way", () => {
    const index = buildRelationshipIndex(family);
    expect(path(relationshipRoute("gran", "kid2", family, index))).toEqual([
      "gran>mum:biological_parent",
      "mum>kid2:biological_parent",
    ]);
    expect(path(relationshipRoute("cousin", "dad1", family, null))).toEqual([
      "cousin>aunt:biological_parent",
      "aunt>kid1:adoptive_parent",
      "kid1>dad1:biological_parent",
    ]);
  });

  it.each([
    ["start equals target", "mum", "mum"],
    ["empty start", "", "mum"],
    ["target out of reach", "mum", "stranger"],
  ])("is empty when %s", (_case, start, target) => {
    expect(relationshipRoute(start, target, family, buildRelationshipIndex(family))).toEqual([]);
  });

  it("prefers, among equally short routes, the link whose kind sorts first", () => {
    const twoWays = [
      link("home", "p1", "biological_parent"),
      link("home", "p2", "adoptive_parent"),
      link("p1", "t", "spouse"),
      link("p2", "t", "spouse"),
    ];
    expect(path(relationshipRoute("home", "t", twoWays, buildRelationshipIndex(twoWays)))[0]).toBe("home>p2:adoptive_parent");
    const couples = [link("home", "x", "spouse"), link("home", "y", "partner"), link("x", "t"), link("y", "t")];
    expect(path(relationshipRoute("home", "t", couples, buildRelationshipIndex(couples)))[0]).toBe("home>y:partner");
  });
});

describe("describing a route", () => {
  const route = (...links: [Relationship, boolean][]): RouteStep[] =>
    links.map(([relationship, forward]) =>
      forward
        ? { relationship, fromId: relationship.fromId, toId: relationship.toId }
        : { relationship, fromId: relationship.toId, toId: relationship.fromId },
    );
  const up = (kind = "biological_parent") => [link("p", "c", kind), false] as [Relationship, boolean];
  const down = (kind = "biological_parent") => [link("p", "c", kind), true] as [Relationship, boolean];

  it.each([
    ["no steps", [], "Home person"],
    ["one step up", [up()], "Ada's biological parent"],
    ["two steps down", [down(), down()], "Ada's biological grandchild"],
    ["three steps up", [up(), up(), up()], "Ada's biological great-grandparent"],
    [
      "four step-parent steps down",
      [down("step_parent"), down("step_parent"), down("step_parent"), down("step_parent")],
      "Ada's step great-great-grandchild",
    ],
    ["one step child", [down("step_parent")], "Ada's step child"],
    ["mixed kinds up", [up(), up("adoptive_parent")], "Ada's grandparent (mixed parentage types)"],
    ["unknown parentage only", [up("unknown_parent")], "Ada's parent (parentage type unknown)"],
    ["a sibling", [up(), down()], "Ada's biological parent → biological child"],
    ["a spouse", [[link("a", "b", "spouse"), false]], "Ada's spouse"],
    ["a spouse's parent", [[link("a", "b", "spouse"), true], up()], "Ada's spouse → biological parent"],
  ] as [string, [Relationship, boolean][], string][])("%s", (_case, steps, expected) => {
    expect(describeRoute("Ada", route(...steps))).toBe(expected);
  });

  it.each([
    ["spouse", true, "spouse"],
    ["partner", false, "partner"],
    ["adoptive_parent", false, "adoptive parent"],
    ["unknown_parent", true, "unknown child"],
  ] as const)("labels a %s step (leaving the first end: %s)", (kind, leaves, expected) => {
    expect(relationshipStepLabel(link("a", "b", kind), leaves)).toBe(expected);
  });
});

describe("direct-line ancestors", () => {
  it("walks the direct line breadth first through every parent kind", () => {
    const relationships = [
      link("mum", "me"),
      link("dad", "me", "adoptive_parent"),
      link("gran", "mum", "unknown_parent"),
      link("wife", "me", "spouse"),
      link("me", "kid"),
      link("step", "dad", "step_parent"),
    ];
    expect(directLineAncestors("me", relationships)).toEqual(["mum", "dad", "gran", "step"]);
    expect(directLineAncestors(null, relationships)).toEqual([]);
    // A cycle back to the Home person lists them too.
    expect(directLineAncestors("a", [link("b", "a"), link("a", "b")])).toEqual(["b", "a"]);
  });
});
