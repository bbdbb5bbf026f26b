import { describe, expect, it } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { cleanupSuggestions, deleteConfirmText, prepareCleanup, recordCategories } from "./cleanupLogic";

const person = (id: string, name: string, over: Partial<Person> = {}): Person => ({
  id,
  name,
  variants: [],
  notes: "",
  facts: [],
  ...over,
});
const link = (id: string, fromId: string, toId: string, kind = "biological_parent"): Relationship => ({
  id,
  fromId,
  toId,
  kind,
});
const full = { facts: [{ id: "f", personId: "x", kind: "birth", dateText: "1800", place: "", detail: "", provenance: "user", sourceId: null }] };

describe("cleanup suggestions", () => {
  it("finds the separate branches and the unlinked people of a tree of seven", () => {
    const people = [
      person("a", "Al Moss", full),
      person("c", "Cy Moss", full),
      person("b", "Bo Moss", full),
      person("e", "Eve Roe", full),
      person("d", "Dan Roe", full),
      person("z", "Zoe Fell", full),
      person("y", "Yan Fell", full),
    ];
    const rels = [link("1", "a", "b"), link("2", "b", "c"), link("3", "d", "e")];
    const { records, branches } = cleanupSuggestions(people, rels, [], ["d|e"]);
    expect(branches.map((b) => [b.fingerprint, b.members.map((m) => m.name), b.acknowledged])).toEqual([
      ["a|b|c", ["Al Moss", "Bo Moss", "Cy Moss"], false],
      ["d|e", ["Dan Roe", "Eve Roe"], true],
    ]);
    expect(records.map((r) => [r.person.id, r.categories, r.evidence])).toEqual([
      ["y", ["isolated"], "No relationships recorded; this person is truly isolated."],
      ["z", ["isolated"], "No relationships recorded; this person is truly isolated."],
    ]);
  });

  it("lists no branch for one connected family", () => {
    const people = [person("a", "Al Moss"), person("b", "Bo Moss")];
    expect(cleanupSuggestions(people, [link("1", "a", "b")], [], []).branches).toEqual([]);
  });

  it("puts a lone person named ? first with all four tags", () => {
    const people = [person("n", "?"), person("m", "Mo", full), person("k", "Kay Cole")];
    const { records } = cleanupSuggestions(people, [link("1", "m", "k")], ["n"], []);
    expect(records[0]).toMatchObject({
      categories: ["unknown", "missingName", "isolated", "minimal"],
      intentional: true,
    });
    expect(records.map((r) => r.person.id)).toEqual(["n", "k", "m"]);
  });

  it.each([
    ["Mo", ["missingName"]],
    ["John ?", ["missingName"]],
    [" ? ", ["unknown", "missingName"]],
    ["\u3000", ["missingName"]],
    ["Ann\u00a0Lee", []],
  ])("categorises the name %j", (name, categories) => {
    expect(recordCategories(person("p", name, full), 1)).toEqual(categories);
  });

  // Every White_Space character and its neighbours that are not, each between words, around a "?"
  // and alone, against trimming and splitting with the engine's Unicode-aware expressions.
  const around = [0x08, 0x09, 0x0d, 0x0e, 0x1f, 0x20, 0x21, 0x84, 0x85, 0x86, 0xa0, 0x1680, 0x180e, 0x1fff];
  const spaces = [...around, 0x2000, 0x200a, 0x200b, 0x2027, 0x2028, 0x2029, 0x202f, 0x205f, 0x2060, 0x3000, 0xfeff];
  const names = spaces.flatMap((code) => {
    const c = String.fromCharCode(code);
    return [`Al${c}Moss`, `${c}?${c}`, `?${c}Mo`, `Al${c}?`, c, `${c}${c}Al${c}${c}Moss${c}`];
  });
  it.each([...names, "", "?", "??", "? ?", "Al ?Moss", "\ud83d\ude00 Moss", "?\ud83d\ude00"])(
    "reads the name %j as trimming and splitting on white space would",
    (name) => {
      const trimmed = name.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
      const words = trimmed.split(/\p{White_Space}+/u).filter((w) => w !== "");
      const expected = [
        ...(trimmed === "?" ? ["unknown"] : []),
        ...(trimmed === "" || words.length < 2 || words.includes("?") ? ["missingName"] : []),
      ];
      expect(recordCategories(person("p", name, full), 1)).toEqual(expected);
      const blankNotes = name.replace(/\p{White_Space}/gu, "") === "";
      expect(recordCategories(person("p", "Al Moss", { notes: name }), 1)).toEqual(blankNotes ? ["minimal"] : []);
    },
  );

  it("counts a spouse and a partner link to one person as one linked person", () => {
    const people = [person("a", "Al Moss", full), person("b", "Bo Moss", full), person("c", "Cy", full)];
    const { records } = cleanupSuggestions(people, [link("1", "a", "c", "spouse"), link("2", "c", "a", "partner")], [], []);
    expect(records.find((r) => r.person.id === "c")?.evidence).toBe("Connected through 1 recorded relationship.");
  });

  it("links only people of the list, counts a repeated or own link once, and walks groups across repeated links", () => {
    const people = [
      person("a", "Ann", full),
      person("b", "Bo Moss", full),
      person("c", "Cy Moss", full),
      person("d", "Di Roe", full),
      person("e", "Ed Roe", full),
    ];
    const rels = [link("1", "a", "b"), link("2", "b", "a", "spouse"), link("3", "a", "a"), link("4", "c", "gone"), link("5", "e", "d")];
    const { records, branches } = cleanupSuggestions(people, rels, [], []);
    expect(records.map((r) => [r.person.id, r.categories, r.evidence])).toEqual([
      ["a", ["missingName"], "Connected through 2 recorded relationships."],
      ["c", ["isolated"], "No relationships recorded; this person is truly isolated."],
    ]);
    expect(branches.map((b) => b.fingerprint)).toEqual(["a|b", "d|e"]);
  });

  it("orders a branch's members by name, equal names by id, and picks out its first few in that order", () => {
    const names = ["Cy Moss", "bo Moss", "Émile Moss", "Bo Moss", "Al Moss", "Bo Moss", "al Moss"];
    const people = names.map((name, i) => person(`m${6 - i}`, name, full));
    const rels = people.slice(1).map((p, i) => link(`r${i}`, people[i].id, p.id));
    const loner = person("z", "Zed Roe", full);
    const [branch] = cleanupSuggestions([...people, loner], rels, [], []).branches;
    const order = ["al Moss:m0", "Al Moss:m2", "bo Moss:m5", "Bo Moss:m1", "Bo Moss:m3", "Cy Moss:m6", "Émile Moss:m4"];
    for (let count = 0; count <= order.length + 1; count++) {
      expect(branch.firstMembers(count).map((p) => `${p.name}:${p.id}`)).toEqual(order.slice(0, count));
    }
    expect(branch.members.map((p) => `${p.name}:${p.id}`)).toEqual(order);
    expect(branch.firstMembers(2).map((p) => p.id)).toEqual(["m0", "m2"]);
  });

  describe("links worked out ahead from the opened tree's records", () => {
    // Full records of two families, a loner and a "?", and the lighter records the opened tree holds.
    const names = ["Al Moss", "Bo Moss", "Cy Moss", "Di Roe", "Ed Roe", "?", "Zed"];
    const fullPeople = names.map((name, i) => person(`p${i}`, name, i === 5 ? {} : full));
    const light = fullPeople.map(({ id, name }) => ({ id, name }));
    const rels = [link("1", "p0", "p1"), link("2", "p2", "p1"), link("3", "p3", "p4"), link("4", "p6", "p6")];
    const plain = ({ records, branches }: ReturnType<typeof cleanupSuggestions>) => ({
      records: records.map((r) => [r.person, r.categories, r.evidence, r.intentional]),
      branches: branches.map((b) => [b.fingerprint, b.memberIds, b.firstMembers(5), b.members, b.acknowledged]),
    });
    const forget = () => prepareCleanup([person("x", "X Y")], []);
    const fresh = (relationships: typeof rels) => {
      forget();
      return plain(cleanupSuggestions(fullPeople, relationships, ["p5"], ["p3|p4"]));
    };
    const renamed = light.map((p, i) => (i === 1 ? { ...p, name: "Aby Moss" } : p));
    const reordered = [light[1], light[0], ...light.slice(2)];

    it.each([
      ["the same ids and names", light, rels],
      ["one name changed", renamed, rels],
      ["two people in another order", reordered, rels],
      ["two ids swapped", [...light.slice(0, 5), { id: "p6", name: "?" }, { id: "p5", name: "Zed" }], rels],
      ["one person fewer", light.slice(0, 6), rels],
      ["other relationships", light, [...rels, link("5", "p4", "p6")]],
    ])("gives the full records' suggestions when prepared with %s", (_, prepared, preparedRels) => {
      const expected = fresh(rels);
      forget();
      prepareCleanup(prepared, preparedRels);
      expect(plain(cleanupSuggestions(fullPeople, rels, ["p5"], ["p3|p4"]))).toEqual(expected);
      // Its records are the full ones, not those it was prepared with.
      expect(cleanupSuggestions(fullPeople, rels, [], []).records[0].person).toBe(fullPeople[5]);
    });
  });

  it("counts minimal information by facts, trimmed notes and variants", () => {
    expect(recordCategories(person("p", "Al Moss", { notes: " \n" }), 1)).toEqual(["minimal"]);
    expect(recordCategories(person("p", "Al Moss", { variants: ["Alan"] }), 1)).toEqual([]);
  });

  it("words the deletion prompt by count", () => {
    expect(deleteConfirmText(1)).toBe(
      "Delete 1 selected record? Relationships and facts shown in the preview will be removed. This cannot be undone.",
    );
    expect(deleteConfirmText(3)).toMatch(/^Delete 3 selected records\?/);
  });
});
