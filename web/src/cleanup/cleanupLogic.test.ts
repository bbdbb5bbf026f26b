import { describe, expect, it } from "vitest";
import type { CleanupAnswer, Person } from "../lib/types";
import { branchCardNames, branchMembers, cleanupSuggestions, deleteConfirmText } from "./cleanupLogic";

const person = (id: string, name: string): Person => ({ id, name, variants: [], notes: "", facts: [] });
const empty = { total: 0, shown: [] };
const answer = (over: Partial<CleanupAnswer> = {}): CleanupAnswer => ({
  people: 0,
  records: { all: empty, unknown: empty, missingName: empty, isolated: empty, minimal: empty },
  branches: [],
  ...over,
});

describe("cleanup suggestions", () => {
  it("words each record's evidence by its links and tags the intentional unknowns", () => {
    const shown = [
      { person: person("q", "?"), categories: ["unknown", "missingName", "isolated"], links: 0 },
      { person: person("m", "Mo"), categories: ["missingName"], links: 1 },
      { person: person("k", "Kay"), categories: ["missingName"], links: 3 },
    ];
    const { byCategory } = cleanupSuggestions(answer({ records: { ...answer().records, all: { total: 3, shown } } }), ["q"], []);
    expect(byCategory.all.records.map((r) => [r.person.id, r.evidence, r.intentional])).toEqual([
      ["q", "No relationships recorded; this person is truly isolated.", true],
      ["m", "Connected through 1 recorded relationship.", false],
      ["k", "Connected through 3 recorded relationships.", false],
    ]);
    expect(byCategory.all.more).toBe(false);
    expect(byCategory.minimal).toEqual({ records: [], more: false });
  });

  it("says there are more records than those shown", () => {
    const shown = [{ person: person("q", "?"), categories: ["unknown"], links: 0 }];
    const { byCategory } = cleanupSuggestions(
      answer({ records: { ...answer().records, unknown: { total: 201, shown } } }),
      [],
      [],
    );
    expect(byCategory.unknown.more).toBe(true);
  });

  it("marks the branches kept separate by their fingerprints, and names the first members on a card", () => {
    const names = (...list: string[]) => list.map((name, i) => ({ id: `n${i}`, name }));
    const { branches } = cleanupSuggestions(
      answer({
        branches: [
          { memberIds: ["a", "b", "c", "d", "e", "f", "g"], names: names("Al", "", "Cy", "Di", "Ed") },
          { memberIds: ["x", "y"], names: names("Xi", "Yo") },
        ],
      }),
      [],
      ["x|y", "a|b"],
    );
    expect(branches.map((b) => [b.fingerprint, b.acknowledged])).toEqual([
      ["a|b|c|d|e|f|g", false],
      ["x|y", true],
    ]);
    expect(branchCardNames(branches[0])).toBe("Al · Unnamed person · Cy · Di · Ed +2 more");
    expect(branchCardNames(branches[1])).toBe("Xi · Yo");
  });

  it("lists a branch's members by name, equal names in the order of their ids", () => {
    const names = ["Cy Moss", "bo Moss", "Émile Moss", "Bo Moss", "Al Moss", "Bo Moss", "al Moss"];
    const people = [person("z", "Zed Roe"), ...names.map((name, i) => person(`m${6 - i}`, name))];
    const memberIds = people
      .slice(1)
      .map((p) => p.id)
      .sort();
    const branch = { fingerprint: memberIds.join("|"), memberIds, firstNames: [], acknowledged: false };
    expect(branchMembers(branch, people).map((p) => `${p.name}:${p.id}`)).toEqual([
      "al Moss:m0",
      "Al Moss:m2",
      "bo Moss:m5",
      "Bo Moss:m1",
      "Bo Moss:m3",
      "Cy Moss:m6",
      "Émile Moss:m4",
    ]);
  });

  it("words the deletion prompt by count", () => {
    expect(deleteConfirmText(1)).toBe(
      "Delete 1 selected record? Relationships and facts shown in the preview will be removed. This cannot be undone.",
    );
    expect(deleteConfirmText(3)).toMatch(/^Delete 3 selected records\?/);
  });
});
