import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { ancestorGenerations, descendantGenerations, directLineAncestors } from "../lib/kinship";
import { FakeShell } from "../test/fakeShell";
import { treeFamilyOf } from "../test/treeFamily";
import { forgetRecordsAround, recordsAround, useRecordsAround } from "./recordsAround";

const person = (id: string, name = id): Person => ({ id, name, variants: [], notes: "", facts: [] });
const parent = (id: string, fromId: string, toId: string, kind = "biological_parent"): Relationship => ({
  id,
  fromId,
  toId,
  kind,
});

// A line of twelve generations through "m0" (the root is "m6"), each generation with a spouse and
// a second child, and an adoptive link the lines must not cross to the adopter's own parent.
const people: Person[] = [];
const relationships: Relationship[] = [];
for (let g = 0; g < 12; g++) {
  people.push(person(`m${g}`), person(`w${g}`), person(`s${g}`));
  relationships.push({ id: `sp${g}`, fromId: `m${g}`, toId: `w${g}`, kind: "spouse" });
  if (g > 0) {
    relationships.push(parent(`pm${g}`, `m${g - 1}`, `m${g}`), parent(`pw${g}`, `w${g - 1}`, `m${g}`));
    relationships.push(parent(`ps${g}`, `m${g - 1}`, `s${g}`));
  }
}
people.push(person("x1"), person("x2"));
relationships.push(parent("ad", "x1", "m0", "adoptive_parent"), parent("xx", "x2", "x1"));

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell({
    load_tree_family: ({ personIds }) => treeFamilyOf(people, relationships, personIds as string[]),
    get_person: ({ personId }) => ({ ...people.find((p) => p.id === personId)!, notes: "in full" }),
  });
  shell.install();
});
afterEach(() => forgetRecordsAround());

describe("the records around a few people", () => {
  it("gives the lines of descent whole, read a frontier at a time, as the tree's links give them", async () => {
    const around = await recordsAround("t1", 1, ["m6"], { lines: "descent" });
    const ids = (lines: Map<string, number>) => [...lines.keys()].sort();
    expect(ids(ancestorGenerations("m6", around.relationships))).toEqual(ids(ancestorGenerations("m6", relationships)));
    expect(ids(descendantGenerations("m6", around.relationships))).toEqual(ids(descendantGenerations("m6", relationships)));
    expect(ids(ancestorGenerations("m6", relationships))).toHaveLength(6 + 6);
    // Each read completes the links two steps further: more than one; no line crosses the adoption.
    expect(shell.callsOf("load_tree_family").length).toBeGreaterThan(2);
    expect(ancestorGenerations("m6", around.relationships).has("x1")).toBe(false);
    // The person's own links come first, in the order the tree gives them.
    expect(around.relationships.filter((l) => l.fromId === "m6" || l.toId === "m6")).toEqual(
      relationships.filter((l) => l.fromId === "m6" || l.toId === "m6"),
    );
  });

  it("gives the map's direct-line ancestors whole, across parent links of every kind", async () => {
    const around = await recordsAround("t1", 1, ["m9"], { lines: "ancestors" });
    expect(new Set(directLineAncestors("m9", around.relationships))).toEqual(new Set(directLineAncestors("m9", relationships)));
    // The adopter and the adopter's own parent are on this line.
    expect(directLineAncestors("m9", around.relationships)).toEqual(expect.arrayContaining(["x1", "x2"]));
  });

  it("reads the people asked about in full and puts them first, the names around them after", async () => {
    const around = await recordsAround("t1", 1, ["s3", "m3"], { full: true });
    expect(around.people.slice(0, 2).map((p) => [p.id, p.notes])).toEqual([
      ["s3", "in full"],
      ["m3", "in full"],
    ]);
    expect(around.people.map((p) => p.id)).toContain("m2");
    expect(around.relationships).toEqual(treeFamilyOf(people, relationships, ["s3", "m3"]).relationships);
  });

  it("gives no answer for an earlier question, and reads again after the tree's data changed", async () => {
    shell.hold("load_tree_family");
    const hook = renderHook(({ ids, version }) => useRecordsAround("t1", ids, version, {}), {
      initialProps: { ids: ["m1"] as string[] | null, version: 1 },
    });
    const first = shell.take("load_tree_family");
    hook.rerender({ ids: ["m2"], version: 1 });
    await act(async () => first.resolve(treeFamilyOf(people, relationships, ["m1"])));
    expect(hook.result.current).toBeNull();
    await act(async () => shell.take("load_tree_family").resolve(treeFamilyOf(people, relationships, ["m2"])));
    expect(hook.result.current?.people[0].id).toBe("m2");

    // Back to a person already read: from what was kept. After a change: read again.
    hook.rerender({ ids: ["m1"], version: 1 });
    await act(async () => {});
    expect(hook.result.current?.people[0].id).toBe("m1");
    expect(shell.callsOf("load_tree_family")).toHaveLength(2);
    hook.rerender({ ids: ["m1"], version: 2 });
    expect(hook.result.current).toBeNull();
    await act(async () => shell.take("load_tree_family").resolve(treeFamilyOf(people, relationships, ["m1"])));
    expect(hook.result.current?.people[0].id).toBe("m1");
    expect(shell.callsOf("load_tree_family")).toHaveLength(3);
    hook.rerender({ ids: null, version: 2 });
    expect(hook.result.current).toBeNull();
  });
});
