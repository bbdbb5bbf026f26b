import { describe, expect, it } from "vitest";
import type { Person, Relationship } from "../lib/types";
import { buildRelationshipIndex } from "../lib/kinship";
import {
  avatarKind,
  connectorPath,
  displayYear,
  edgeKindClass,
  familyLayout,
  finderIndex,
  finderResults,
  hiddenParentCount,
  lifespanLabel,
  moreOffered,
  panToReveal,
  steppedZoom,
  type BranchLimits,
} from "./layout";

// A small family keyed by single names, so that ids and names sort alike.
function person(id: string, extra: Partial<Person> = {}): Person {
  return { id, name: id, ...extra };
}

let counter = 0;
function rel(fromId: string, toId: string, kind = "biological_parent"): Relationship {
  counter += 1;
  return { id: `r${counter}`, fromId, toId, kind };
}

function setup(names: string[], relationships: Relationship[]) {
  const people = new Map(names.map((n) => [n, person(n)]));
  const index = buildRelationshipIndex(relationships);
  return { people, index, relationships };
}

const limits: BranchLimits = { siblings: 8, children: 8 };

function at(layout: ReturnType<typeof familyLayout>, id: string) {
  const p = layout.positions.get(id);
  return p ? [p.x, p.y] : null;
}

describe("familyLayout", () => {
  it("is empty without a focus or with a focus that is not a person", () => {
    const { people, index } = setup(["Ann"], []);
    for (const focus of [null, "gone"]) {
      const layout = familyLayout(focus, [], limits, index, people);
      expect(layout.visibleIds).toEqual([]);
      expect([layout.siblingCount, layout.siblingsRemaining, layout.childrenRemaining]).toEqual([0, 0, 0]);
    }
  });

  it("places parents above, partners right, children centred below", () => {
    const { people, index } = setup(
      ["Ann", "Dad", "Mum", "Zed", "Cara", "Bea", "Cy"],
      [
        rel("Dad", "Ann"),
        rel("Mum", "Ann"),
        rel("Ann", "Zed", "spouse"),
        rel("Ann", "Bea"),
        rel("Ann", "Cara"),
        rel("Zed", "Cy", "adoptive_parent"),
        rel("Ann", "Cy", "step_parent"),
      ],
    );
    const layout = familyLayout("Ann", [], limits, index, people);
    expect(at(layout, "Ann")).toEqual([0, 0]);
    expect(at(layout, "Dad")).toEqual([-110, -420]);
    expect(at(layout, "Mum")).toEqual([110, -420]);
    expect(at(layout, "Zed")).toEqual([220, 0]);
    expect([at(layout, "Bea"), at(layout, "Cara"), at(layout, "Cy")]).toEqual([
      [-220, 420],
      [0, 420],
      [220, 420],
    ]);
  });

  it("centres a single parent and two children", () => {
    const { people, index } = setup(["Ann", "Mum", "Bo", "Cy"], [rel("Mum", "Ann"), rel("Ann", "Bo"), rel("Ann", "Cy")]);
    const layout = familyLayout("Ann", [], limits, index, people);
    expect(at(layout, "Mum")).toEqual([0, -420]);
    expect([at(layout, "Bo"), at(layout, "Cy")]).toEqual([
      [-110, 420],
      [110, 420],
    ]);
  });

  it("lays out the first siblings by name and counts the rest", () => {
    const sibs = Array.from({ length: 25 }, (_, i) => `S${String(i).padStart(2, "0")}`);
    const { people, index } = setup(["Ann", "Mum", ...sibs], [rel("Mum", "Ann"), ...sibs.map((s) => rel("Mum", s))]);
    const first = familyLayout("Ann", [], limits, index, people);
    expect(first.siblingCount).toBe(25);
    expect(at(first, "S00")).toEqual([-220, 0]);
    expect(at(first, "S07")).toEqual([-1760, 0]);
    expect(at(first, "S08")).toBeNull();
    expect(moreOffered(first.siblingsRemaining)).toBe(12);
    const second = familyLayout("Ann", [], { ...limits, siblings: 20 }, index, people);
    expect(moreOffered(second.siblingsRemaining)).toBe(5);
    const all = familyLayout("Ann", [], { ...limits, siblings: 32 }, index, people);
    expect([all.siblingsRemaining, moreOffered(all.siblingsRemaining)]).toEqual([0, 0]);
  });

  it("puts a sibling who is also a partner on the partner side, still counted as a sibling", () => {
    const { people, index } = setup(
      ["Ann", "Mum", "Bob", "Cid"],
      [rel("Mum", "Ann"), rel("Mum", "Bob"), rel("Mum", "Cid"), rel("Ann", "Bob", "partner")],
    );
    const layout = familyLayout("Ann", [], limits, index, people);
    expect(at(layout, "Bob")).toEqual([220, 0]);
    // Bob's sibling slot next to the focus stays empty.
    expect(at(layout, "Cid")).toEqual([-440, 0]);
    expect(layout.siblingCount).toBe(2);
  });

  it("shares a row between grandparents of both sides, in name order", () => {
    const { people, index } = setup(
      ["Ann", "Dad", "Mum", "Gd1", "Gd2", "Gm1", "Gm2"],
      [rel("Dad", "Ann"), rel("Mum", "Ann"), rel("Gd1", "Dad"), rel("Gd2", "Dad"), rel("Gm1", "Mum"), rel("Gm2", "Mum")],
    );
    const fathers = familyLayout("Ann", ["Dad"], limits, index, people);
    expect([at(fathers, "Gd1"), at(fathers, "Gd2")]).toEqual([
      [-110, -840],
      [110, -840],
    ]);
    expect(hiddenParentCount("Mum", fathers.positions, index, people)).toBe(2);
    const both = familyLayout("Ann", ["Dad", "Mum"], limits, index, people);
    expect(["Gd1", "Gd2", "Gm1", "Gm2"].map((id) => at(both, id))).toEqual([
      [-330, -840],
      [-110, -840],
      [110, -840],
      [330, -840],
    ]);
    expect(hiddenParentCount("Mum", both.positions, index, people)).toBe(0);
  });

  it("adds a half-sibling's other parent to the parents' row and lays it out again", () => {
    const { people, index } = setup(["Ann", "Mum", "Hal", "Bo"], [rel("Mum", "Ann"), rel("Mum", "Hal"), rel("Bo", "Hal")]);
    const layout = familyLayout("Ann", ["Hal"], limits, index, people);
    expect([at(layout, "Bo"), at(layout, "Mum")]).toEqual([
      [-110, -420],
      [110, -420],
    ]);
  });

  it("keeps every walk finite on a parent cycle", () => {
    const { people, index } = setup(["A", "B"], [rel("A", "B"), rel("B", "A")]);
    const layout = familyLayout("A", ["A", "B", "A"], limits, index, people);
    expect(new Set(layout.visibleIds)).toEqual(new Set(["A", "B"]));
  });

  it("ignores relationship ends that are not people of the list", () => {
    const { people, index } = setup(["Ann", "Mum"], [rel("Mum", "Ann"), rel("ghost", "Ann"), rel("Mum", "ghost2")]);
    const layout = familyLayout("Ann", [], limits, index, people);
    expect(layout.visibleIds.sort()).toEqual(["Ann", "Mum"]);
    expect(layout.siblingCount).toBe(0);
  });

  it("lays out a ten-thousand-person tree in a few milliseconds", () => {
    const names: string[] = [];
    const relationships: Relationship[] = [];
    for (let i = 0; i < 10_000; i++) {
      names.push(`P${i}`);
      if (i > 0) relationships.push(rel(`P${Math.floor((i - 1) / 3)}`, `P${i}`));
    }
    const { people, index } = setup(names, relationships);
    // Processor time, not the clock's: other work on the machine does not count against it. The
    // tests run in Node.js, whose process object the page's own types do not declare.
    const { process } = globalThis as unknown as {
      process: { cpuUsage(since?: { user: number; system: number }): { user: number; system: number } };
    };
    const started = process.cpuUsage();
    const layout = familyLayout("P40", ["P13", "P4"], limits, index, people);
    const spent = process.cpuUsage(started);
    expect((spent.user + spent.system) / 1000).toBeLessThan(50);
    expect(layout.visibleIds.length).toBeGreaterThan(5);
  });
});

describe("card wording", () => {
  it.each([
    ["abt 1850", "1850"],
    ["3 MAR 1901", "1901"],
    ["BET 1850 AND 1860", "1850"],
    ["18500", "18500"],
    ["ABT 1996 BC", "1996 BC"],
    ["@#DJULIAN@ 1700", "1700"],
    ["Spring", "Spring"],
    ["", ""],
    [null, ""],
  ])("displayYear(%j) is %j", (text, year) => {
    expect(displayYear(text)).toBe(year);
  });

  const fact = (kind: string, dateText: string) => ({
    id: kind,
    personId: "p",
    kind,
    dateText,
    place: "",
    detail: "",
    provenance: "user",
    sourceId: null,
  });
  it.each([
    [[fact("birth", "abt 1850"), fact("death", "1901")], "deceased", "1850–1901"],
    [[fact("birth", "1850")], "living", "1850–Living"],
    [[fact("birth", "1850")], "unknown", "1850–"],
    [[fact("death", "1901")], "living", "Died 1901"],
    [[], "living", "Living"],
    [[], "unknown", "Dates unknown"],
    [[fact("birth", "Spring")], "deceased", "Spring–"],
    [[fact("birth", "1996 BC"), fact("death", "1847 BC")], "deceased", "1996 BC–1847 BC"],
    [[fact("birth", ""), fact("birth", "1790")], "deceased", "Dates unknown"],
  ])("lifespanLabel of %j (%s) is %s", (facts, livingStatus, label) => {
    expect(lifespanLabel(person("p", { facts, livingStatus }))).toBe(label);
  });

  it.each([
    ["F", "woman"],
    ["Woman", "woman"],
    ["female ", "woman"],
    ["M", "man"],
    ["male", "man"],
    ["female?", "neutral"],
    ["", "neutral"],
    [null, "neutral"],
  ])("avatarKind of sex %j is %s", (sex, kind) => {
    expect(avatarKind({ sex })).toBe(kind);
  });

  it.each([
    ["biological_parent", "biological"],
    ["unknown_parent", "unknown"],
    ["spouse", "spouse"],
    ["half_step_parent", "half-step"],
  ])("edgeKindClass(%s) is %s", (kind, cls) => {
    expect(edgeKindClass(kind)).toBe(cls);
  });
});

describe("connectorPath", () => {
  const size = { width: 156, height: 232 };
  it("runs from the parent's bottom to the child's top through the middle height", () => {
    expect(connectorPath("adoptive_parent", { x: -110, y: -420 }, size, { x: 0, y: 0 }, size)).toBe(
      "M -110 -304 V -210 H 0 V -116",
    );
  });
  it("joins partners edge to edge whichever side the first one stands", () => {
    expect(connectorPath("spouse", { x: 0, y: 0 }, size, { x: 220, y: 0 }, size)).toBe("M 78 0 H 110 V 0 H 142");
    expect(connectorPath("partner", { x: 220, y: 0 }, size, { x: 0, y: 0 }, size)).toBe("M 142 0 H 110 V 0 H 78");
  });
});

describe("finder and zoom", () => {
  const people = [
    person("1", { name: "Mary Ann Smith" }),
    person("2", { name: "Maryanne Jones", variants: ["Polly Jones"] }),
    ...Array.from({ length: 10 }, (_, i) => person(`x${i}`, { name: `Polly ${i}` })),
  ];
  it.each([
    ["mary ", ["1"]],
    ["MARY", ["1", "2"]],
    ["polly", ["2", "x0", "x1", "x2", "x3", "x4"]],
    // A blank always follows the name, variants or not.
    ["smith ", ["1"]],
    ["jones ", ["2"]],
    ["   ", []],
    ["", []],
  ])("finds %j", (query, ids) => {
    expect(finderResults(query, finderIndex(people)).map((p) => p.id)).toEqual(ids);
  });

  it("steps the zoom to the printed values and stops at the ends", () => {
    const press = (from: number, step: number, times: number) => {
      let z = from;
      const seen: number[] = [];
      for (let i = 0; i < times; i++) seen.push((z = steppedZoom(z, step)));
      return seen;
    };
    expect(press(1, 0.15, 5)).toEqual([1.15, 1.3, 1.45, 1.6, 1.7]);
    expect(press(1, -0.15, 4)).toEqual([0.85, 0.7, 0.55, 0.42]);
  });
});

describe("panToReveal", () => {
  const view = { left: 0, top: 100, right: 800, bottom: 600 };
  it.each([
    ["inside", { left: 100, top: 200, right: 300, bottom: 300 }, { x: 0, y: 0 }],
    ["past the right and bottom", { left: 700, top: 550, right: 900, bottom: 650 }, { x: -124, y: -74 }],
    ["past the left and top", { left: -300, top: 20, right: -100, bottom: 120 }, { x: 324, y: 104 }],
    ["wider than the view", { left: 50, top: 200, right: 1000, bottom: 300 }, { x: -26, y: 0 }],
  ])("%s", (_name, box, expected) => expect(panToReveal(box, view, 24)).toEqual(expected));
});
