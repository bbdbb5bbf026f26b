import { describe, expect, it } from "vitest";
import type { Relationship, Source } from "../lib/types";
import { fact, issue, person } from "./testFixtures";
import {
  adoptModelProposal,
  birthplaceFacts,
  categoryCounts,
  choosePreferred,
  classificationComplete,
  classify,
  comparedPair,
  comparisonRows,
  comparisonStatus,
  decidePlan,
  defaultProposal,
  planIsValid,
  removalLabel,
  type ComparisonRow,
} from "./reviewLogic";

describe("category counts", () => {
  it("names the categories in the order the backend counted them, leaving out empty ones", () => {
    const counts = { relationships: 1, chronology: 2, other: 0, place_conflicts: 4, unheard_of: 3 };
    expect(categoryCounts(counts).map((c) => `${c.label} ${c.count}`)).toEqual([
      "Relationships 1",
      "Chronology 2",
      "Place conflicts 4",
      "unheard_of 3",
    ]);
  });
});

describe("default proposal", () => {
  const people = [person("p1", "Ann Lee", { preferredBirthFactId: "b1" }), person("p2", "Anne Lee")];

  it("removes the proposed fact of a chronology issue", () => {
    expect(defaultProposal(issue({ key: "x", proposedFactId: "f9" }), people)).toEqual({
      operation: "remove_fact",
      factId: "f9",
    });
  });

  it("merges a duplicate pair, keeping the first person when there is no merge candidate", () => {
    const plain = defaultProposal(issue({ key: "d", kind: "duplicate", personIds: ["p1", "p2"] }), people);
    expect(plain).toEqual({
      operation: "merge_people",
      survivorId: "p1",
      duplicateId: "p2",
      mergePlan: { primaryName: "Ann Lee", preferredBirthFactId: "b1", decisions: {} },
    });
    const swapped = defaultProposal(
      issue({ key: "d", kind: "duplicate", personIds: ["p1", "p2"], mergeCandidate: { survivorId: "p2", duplicateId: "p1" } }),
      people,
    );
    expect(swapped?.survivorId).toBe("p2");
    expect(swapped?.mergePlan).toEqual({ primaryName: "Anne Lee", preferredBirthFactId: null, decisions: {} });
  });

  it.each(["birthplace", "connection", "unlinked"])("offers nothing for a %s issue", (kind) => {
    expect(defaultProposal(issue({ key: "k", kind, personIds: ["p1", "p2"] }), people)).toBeNull();
  });

  it("keeps the user's merge plan when the model swaps the pair, and copies any other proposal", () => {
    const current = defaultProposal(issue({ key: "d", kind: "duplicate", personIds: ["p1", "p2"] }), people)!;
    const plan = { primaryName: "Anne Lee", preferredBirthFactId: null, decisions: { name: "right" } };
    const adopted = adoptModelProposal(
      { ...current, mergePlan: plan },
      { operation: "merge_people", survivorId: "p2", duplicateId: "p1", mergePlan: null },
    );
    expect(adopted).toMatchObject({ survivorId: "p2", duplicateId: "p1", mergePlan: plan });
    const update = { operation: "update_fact", factId: "f1", dateText: "1801", place: "", detail: "x", extra: 1 };
    expect(adoptModelProposal({ operation: "remove_fact", factId: "f1" }, update)).toEqual(update);
  });

  it("names the fact to remove, or says it is missing", () => {
    const withFact = [person("p1", "Ann", { facts: [fact("f1", "p1", "death", "1700", "York")] })];
    expect(removalLabel(withFact, "f1")).toBe("Death · 1700 · in York");
    expect(removalLabel(withFact, "nope")).toBe("the conflicting fact");
  });
});

describe("duplicate comparison", () => {
  it.each([
    [[], [], "same"],
    [["a"], [], "only-left"],
    [[], ["a"], "only-right"],
    [["Ann", "Anna"], ["ann", "ANNA"], "same"],
    [["Ann", "Anna"], ["Anna", "Ann"], "conflict"],
  ])("compares %j with %j as %s", (left, right, status) => {
    expect(comparisonStatus(left, right)).toBe(status);
  });

  const sources: Source[] = [{ id: "s1", title: "Register", citation: "" }];
  const rels: Relationship[] = [
    { id: "r1", fromId: "dad", toId: "l", kind: "biological_parent" },
    { id: "r2", fromId: "ghost", toId: "r", kind: "spouse" },
  ];

  it("matches records that differ only in case: six matching rows, valid at once", () => {
    const l = person("l", "Ann Lee", {
      variants: ["Nan"],
      notes: "Farmer &amp; wife",
      facts: [fact("b1", "l", "birth", "1800", "York", "s1")],
    });
    const r = person("r", "ann lee", {
      variants: ["nan"],
      notes: "FARMER &amp; WIFE",
      facts: [fact("b2", "r", "birth", "1800", "york", "s1")],
    });
    const rows = comparisonRows([l, r], [l, r], [], sources);
    expect(rows.map((row) => comparisonStatus(row.left, row.right))).toEqual(Array(6).fill("same"));
    expect(rows.find((row) => row.key === "notes")?.left).toEqual(["Farmer & wife"]);
    expect(rows.find((row) => row.key === "sources")?.left).toEqual(["Register"]);
    expect(planIsValid({ primaryName: "Ann Lee", preferredBirthFactId: null, decisions: {} }, rows)).toBe(true);
    expect(planIsValid(null, rows)).toBe(false);
  });

  it("settles conflicts through decisions that set the primary name and preferred birth", () => {
    const l = person("l", "Ann Lee", { variants: ["Nan"], facts: [fact("b1", "l", "birth", "1800")] });
    const r = person("r", "Ann Lee", { facts: [fact("b2", "r", "birth", "1801")] });
    const people = [l, r, person("dad", "Tom Lee")];
    const rows = comparisonRows([l, r], people, rels, []);
    const row = (key: string) => rows.find((x) => x.key === key) as ComparisonRow;
    expect(row("relationships")).toMatchObject({ left: ["Biological parent: Tom Lee"], right: ["Spouse: Unknown person"] });
    const start = { primaryName: "Ann Lee", preferredBirthFactId: "b2", decisions: {} };
    expect(planIsValid(start, rows)).toBe(false);
    const usedRight = decidePlan({ ...start, primaryName: "x" }, row("name"), "right", [l, r]);
    expect(usedRight.primaryName).toBe("Ann Lee");
    expect(decidePlan(start, row("name"), "both", [l, r]).primaryName).toBe("Ann Lee");
    const left = decidePlan(start, row("birth"), "left", [l, r]);
    expect(left.preferredBirthFactId).toBe("b1");
    const both = decidePlan(left, row("birth"), "both", [l, r]);
    expect(both).toEqual({ primaryName: "Ann Lee", preferredBirthFactId: "b1", decisions: { birth: "both" } });
    const done = decidePlan(decidePlan(both, row("name"), "left", [l, r]), row("relationships"), "both", [l, r]);
    expect(planIsValid(done, rows)).toBe(true);
  });

  it("takes the right person's name on Use right and needs no decision for a birth recorded on one side", () => {
    const l = person("l", "Ann Lee", { variants: ["Nan"] });
    const r = person("r", "Anne Leigh", { facts: [fact("b2", "r", "birth", "1801")] });
    const rows = comparisonRows([l, r], [l, r], [], []);
    expect(comparisonStatus(rows[1].left, rows[1].right)).toBe("only-right");
    const plan = decidePlan({ primaryName: "Ann Lee", preferredBirthFactId: null, decisions: {} }, rows[0], "right", [l, r]);
    expect(plan.primaryName).toBe("Anne Leigh");
    expect(planIsValid(plan, rows)).toBe(true);
  });

  it("needs two listed people for a pair", () => {
    expect(comparedPair([person("a", "A")], ["gone", "a"])).toBeNull();
    // Of two records with one id, the later one counts, for the pair and for the names of links.
    const twice = [person("a", "A1"), person("b", "B"), person("a", "A2"), person("c", "C1"), person("c", "C2")];
    const pair = comparedPair(twice, ["a", "b"])!;
    expect(pair.map((p) => p.name)).toEqual(["A2", "B"]);
    const links = [{ id: "r", fromId: "a", toId: "c", kind: "spouse" }];
    expect(comparisonRows(pair, twice, links, []).find((row) => row.key === "relationships")?.left).toEqual(["Spouse: C2"]);
    expect(comparedPair([person("a", "A"), person("b", "B")], ["gone", "b", "a"])?.map((p) => p.id)).toEqual(["b", "a"]);
  });
});

describe("birthplace classification", () => {
  const ann = person("p", "Ann", {
    facts: [
      fact("f1", "p", "birth", "1800", "York"),
      fact("f2", "p", "birth", "", "   "),
      fact("f3", "p", "birth", "c1800", "Yorkshire"),
      fact("f4", "p", "birth", "", "\u0085\u3000"),
      fact("f5", "p", "death", "", "Leeds"),
      fact("f6", "p", "birth", "", "Jorvik"),
    ],
  });
  const bp = issue({ key: "birthplace:p", kind: "birthplace", personIds: ["p"] });

  it("offers only birth facts whose place is not blank by the backend's Unicode trim", () => {
    expect(birthplaceFacts(bp, [ann]).map((f) => f.id)).toEqual(["f1", "f3", "f6"]);
    // U+FEFF is not white space to the backend, so such a place counts.
    const bom = person("p", "Ann", { facts: [fact("z", "p", "birth", "", "\ufeff")] });
    expect(birthplaceFacts(bp, [bom])).toHaveLength(1);
    expect(birthplaceFacts(bp, [])).toEqual([]);
  });

  it("is complete only when every other place is classified, in the order last set", () => {
    let c = choosePreferred("f1");
    expect(classificationComplete(c, 3)).toBe(false);
    c = classify(c, "f6", "same_historical_place");
    c = classify(c, "f3", "alternative_within_preferred");
    expect(classificationComplete(c, 3)).toBe(true);
    c = classify(c, "f6", "unresolved_conflict");
    expect(c.alternatives.map((a) => a.factId)).toEqual(["f3", "f6"]);
    expect(classificationComplete(classify(c, "f3", ""), 3)).toBe(false);
    expect(classificationComplete({ preferredFactId: "", alternatives: c.alternatives }, 3)).toBe(false);
    expect(choosePreferred("f3").alternatives).toEqual([]);
  });
});
