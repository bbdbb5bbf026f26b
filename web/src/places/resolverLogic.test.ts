import { describe, expect, it } from "vitest";
import type { Person } from "../lib/types";
import {
  blankResolution,
  canApprove,
  candidateFromHit,
  coordinateFromText,
  countryOptions,
  eventOptions,
  dotPosition,
  editField,
  nextIndex,
  offsetShowing,
  personWithPlace,
  queueWindow,
  stretchedList,
  resolutionFromCandidate,
  trimPlace,
  type PlaceCandidate,
  type PlaceReviewItem,
} from "./resolverLogic";

const offline: PlaceCandidate = {
  id: "loc:paris",
  label: "Paris, France",
  locality: "Paris",
  county: "",
  region: "",
  country: "France",
  countryCode: "FR",
  latitude: 48.85,
  longitude: 2.35,
  source: "offline",
  confidence: "high",
  rationale: "Exact offline gazetteer match",
  alternatives: ["Paris, Texas"],
  requiresConfirmation: false,
};

describe("resolutions", () => {
  it("carries an offline candidate's id and a model suggestion's none", () => {
    const fromOffline = resolutionFromCandidate("f1", offline);
    expect(fromOffline).toEqual({
      factId: "f1",
      status: "approved",
      gazetteerId: "loc:paris",
      label: "Paris, France",
      locality: "Paris",
      county: "",
      region: "",
      country: "France",
      countryCode: "FR",
      latitude: 48.85,
      longitude: 2.35,
      source: "offline",
      confidence: "high",
      rationale: "Exact offline gazetteer match",
    });
    expect(resolutionFromCandidate("f1", { ...offline, id: "ai:x", source: "ai" }).gazetteerId).toBeNull();
  });

  it("maps a search hit by its level, with no country name", () => {
    for (const [level, field] of [
      ["locality", "locality"],
      ["county", "county"],
      ["region", "region"],
      ["country", null],
    ] as const) {
      const c = candidateFromHit({
        id: "x",
        name: "Name",
        label: "Name, Land",
        level,
        countryCode: "LA",
        longitude: 3,
        latitude: 4,
      });
      for (const key of ["locality", "county", "region"] as const) expect(c[key]).toBe(key === field ? "Name" : "");
      expect(c.country).toBe("");
      expect(c).toMatchObject({ source: "offline", confidence: "medium", rationale: "Manual offline gazetteer search" });
      expect(c).toMatchObject({ latitude: 4, longitude: 3, requiresConfirmation: true, alternatives: [] });
    }
  });

  it("keeps the gazetteer id and confidence when a field is typed", () => {
    const edited = editField(resolutionFromCandidate("f1", offline), "label", "Paris (city)");
    expect(edited).toMatchObject({ label: "Paris (city)", source: "manual", gazetteerId: "loc:paris", confidence: "high" });
  });

  it("approves only with a label and both coordinates, while not busy", () => {
    const blank = blankResolution("f1");
    expect(blank).not.toHaveProperty("gazetteerId");
    expect(canApprove(blank, false)).toBe(false);
    expect(canApprove({ ...blank, label: "x", latitude: 1 }, false)).toBe(false);
    expect(canApprove({ ...blank, label: "x", latitude: 0, longitude: 0 }, false)).toBe(true);
    expect(canApprove({ ...blank, label: "x", latitude: 0, longitude: 0 }, true)).toBe(false);
    // A position off the globe cannot be approved; its edges can.
    expect(canApprove({ ...blank, label: "x", latitude: 90.5, longitude: 0 }, false)).toBe(false);
    expect(canApprove({ ...blank, label: "x", latitude: 0, longitude: -181 }, false)).toBe(false);
    expect(canApprove({ ...blank, label: "x", latitude: Number.NaN, longitude: 0 }, false)).toBe(false);
    expect(canApprove({ ...blank, label: "x", latitude: -90, longitude: 180 }, false)).toBe(true);
  });

  it("reads a cleared coordinate field, or text that is no number, as no coordinate", () => {
    expect(["", "  ", "abc", "1e999", "-"].map(coordinateFromText)).toEqual([null, null, null, null, null]);
    expect(["0", "-33.5", " 12 ", "1e1"].map(coordinateFromText)).toEqual([0, -33.5, 12, 10]);
    // A decimal comma is read; a comma that could be a thousands sign or sits beside a point is not.
    expect(["52,2", "-0,5", ",25", "52,", "1,2,3", "1.2,3", "1,2.3"].map(coordinateFromText)).toEqual([
      52.2,
      -0.5,
      0.25,
      null,
      null,
      null,
      null,
    ]);
  });
});

describe("queue helpers", () => {
  it("keeps the position after a refresh, or falls to the new last item", () => {
    expect([nextIndex(2, 5), nextIndex(4, 4), nextIndex(0, 0), nextIndex(3, 1)]).toEqual([2, 3, 0, 0]);
  });

  it("offers each candidate country code once, in order of first appearance", () => {
    const item = (codes: string[]) =>
      ({ candidates: codes.map((countryCode) => ({ ...offline, countryCode })) }) as unknown as PlaceReviewItem;
    expect(countryOptions([item(["US", ""]), item(["AU", "US"])])).toEqual(["US", "AU"]);
    expect(countryOptions([item([]), item([""])])).toEqual([]);
  });

  it("offers each event type once, in order of first appearance", () => {
    const item = (eventType: string) => ({ eventType, candidates: [] }) as unknown as PlaceReviewItem;
    expect(eventOptions(["death", "birth", "death", "", "birth"].map(item))).toEqual(["death", "birth", ""]);
    expect(eventOptions([])).toEqual([]);
  });

  it("places the preview dot inside the box", () => {
    expect(dotPosition(0, 0)).toEqual({ left: 50, top: 50 });
    expect(dotPosition(12, null)).toEqual({ left: 50, top: (90 - 12) / 1.8 });
    expect(dotPosition(90, -180)).toEqual({ left: 5, top: 5 });
    expect(dotPosition(-90, 180)).toEqual({ left: 95, top: 95 });
  });
});

describe("recorded place text", () => {
  it("trims every kind of Unicode white space, as the backend does", () => {
    expect(trimPlace("\u3000\u0085 Hull\t\n\u00a0")).toBe("Hull");
    expect(trimPlace("\t\u2003\u0085")).toBe("");
    expect(trimPlace("\ufeff")).toBe("\ufeff");
  });

  it("sends the person back with only the edited fact's place changed", () => {
    const person = {
      id: "p1",
      name: "Ann",
      variants: ["Anne"],
      notes: null,
      livingStatus: "deceased",
      sex: "F",
      facts: [
        { id: "f1", kind: "birth", dateText: "1900", place: "Hul", detail: null, sourceId: "s1" },
        { id: "f2", kind: "death", dateText: null, place: " York ", detail: "d", sourceId: null },
      ],
    } as unknown as Person;
    const input = personWithPlace(person, "f1", " \u3000 ");
    expect(input).toEqual({
      id: "p1",
      name: "Ann",
      variants: ["Anne"],
      notes: "",
      livingStatus: "deceased",
      sex: "F",
      facts: [
        { id: "f1", kind: "birth", dateText: "1900", place: "", detail: "", sourceId: "s1" },
        { id: "f2", kind: "death", dateText: "", place: " York ", detail: "d", sourceId: null },
      ],
    });
  });
});

describe("the drawn part of a long queue", () => {
  it("covers the visible entries and a few either side, within the list", () => {
    const cases: [number, number, number, { start: number; end: number }][] = [
      // count, offset, viewport → window (stride 50, 2 more either side)
      [0, 0, 500, { start: 0, end: 0 }],
      [5, 0, 500, { start: 0, end: 5 }],
      [1000, 0, 500, { start: 0, end: 12 }],
      [1000, 10_000, 500, { start: 198, end: 212 }],
      [1000, 10_025, 500, { start: 198, end: 213 }],
      [1000, 49_800, 500, { start: 994, end: 1000 }],
      // scrolled past the end after the list got shorter
      [10, 49_800, 500, { start: 10, end: 10 }],
      [1000, -40, 500, { start: 0, end: 12 }],
    ];
    for (const [count, offset, viewport, expected] of cases) {
      expect(queueWindow(count, offset, viewport, 50, 2), `${count} ${offset}`).toEqual(expected);
    }
  });

  it("scrolls as little as it takes to show an entry whole", () => {
    const cases: [number, number, number, number][] = [
      // index, offset, viewport → offset (stride 50)
      [3, 0, 500, 0],
      [9, 0, 500, 0],
      [10, 0, 500, 50],
      [400, 0, 500, 19_550],
      [2, 400, 500, 100],
      [12, 400, 500, 400],
      // a list lower than one entry shows the entry's top
      [7, 0, 20, 350],
    ];
    for (const [index, offset, viewport, expected] of cases) {
      expect(offsetShowing(index, offset, viewport, 50), `${index} ${offset}`).toBe(expected);
    }
  });

  it("draws a list too long to lay out shorter, meeting the whole list at both ends", () => {
    // Short enough: drawn as it is.
    const short = stretchedList(1000, 300, 5000);
    expect([short.drawnSize, short.stretched, short.toWhole(123), short.toDrawn(123)]).toEqual([1000, false, 123, 123]);
    const exact = stretchedList(5000, 300, 5000);
    expect([exact.drawnSize, exact.stretched]).toEqual([5000, false]);
    // Too long: the top and the last screenful meet; positions between run at one pace.
    for (const [size, viewport] of [
      [20_000, 300],
      [58 * 1_000_000, 800],
      [58 * 600_000, 0],
    ]) {
      const longest = size === 20_000 ? 5000 : 16_000_000;
      const list = stretchedList(size, viewport, longest);
      expect(list.stretched).toBe(true);
      expect(list.drawnSize).toBe(longest);
      expect(list.toWhole(0)).toBe(0);
      expect(list.toWhole(longest - viewport)).toBeCloseTo(size - viewport, 3);
      expect(list.toDrawn(list.toWhole(4321))).toBeCloseTo(4321, 6);
      expect(list.toWhole(2000) - list.toWhole(1000)).toBeCloseTo(list.toWhole(1000), 6);
    }
    // A viewport as long as the drawn list leaves nothing to stretch over.
    expect(stretchedList(20_000, 5000, 5000).toWhole(10)).toBe(10);
  });
});
