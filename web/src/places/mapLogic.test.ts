import { describe, expect, it } from "vitest";
import type { Person } from "../lib/types";
import {
  bandColor,
  cardCovers,
  clearOfCard,
  buildFilter,
  countryEntry,
  countryFeatures,
  countryFillExpression,
  filtersActive,
  keptSelection,
  palettes,
  rankLabel,
  shownPeople,
  yearText,
  type PlaceBucket,
  type PlaceMap,
} from "./mapLogic";

const bucket = (id: string, level: string, countryCode: string, peopleCount = 1): PlaceBucket => ({
  id,
  name: id,
  level,
  countryCode,
  regionCode: null,
  longitude: 0,
  latitude: 0,
  peopleCount,
  eventKinds: [],
});

describe("map filter", () => {
  it("keeps digits only, at most four, and sends empty years as null", () => {
    expect(["18a5", "185012", "", "x"].map(yearText)).toEqual(["185", "1850", "", ""]);
    expect(
      buildFilter({ kinds: ["birth"], location: "Hull ", yearFrom: "", yearTo: "1900", ancestorsOnly: false, ancestors: ["a"] }),
    ).toEqual({ eventKinds: ["birth"], locationQuery: "Hull ", yearStart: null, yearEnd: 1900, personIds: [] });
    expect(
      buildFilter({ kinds: [], location: "", yearFrom: "0850", yearTo: "", ancestorsOnly: true, ancestors: ["a"] }),
    ).toMatchObject({ yearStart: 850, personIds: ["a"] });
  });

  it("knows when a filter is in force", () => {
    const allKinds = ["death", "birth", "burial"];
    const base = { kinds: [...allKinds].sort(), allKinds, location: "", yearFrom: "", yearTo: "", ancestorsOnly: false };
    expect(filtersActive(base)).toBe(false);
    expect(filtersActive({ ...base, kinds: ["birth"] })).toBe(true);
    expect(filtersActive({ ...base, yearTo: "1" })).toBe(true);
    expect(filtersActive({ ...base, ancestorsOnly: true })).toBe(true);
  });
});

describe("entries", () => {
  const map: PlaceMap = {
    places: [bucket("country:US", "country", "US", 2), bucket("loc:hull", "locality", "GB")],
    countries: [bucket("country:US", "country", "US", 5), bucket("country:GB", "country", "GB", 1)],
    unresolved: [],
    factKinds: [],
    mappedPeopleCount: 5,
    totalPeopleCount: 6,
  };

  it("looks a country up in the place list first", () => {
    expect(countryEntry(map, "US")?.peopleCount).toBe(2);
    expect(countryEntry(map, "GB")?.id).toBe("country:GB");
    expect(countryEntry(map, "-99")).toBeUndefined();
  });

  it("keeps a listed selection and otherwise falls to the top place, then the top country", () => {
    expect(keptSelection(map, "loc:hull")).toBe("loc:hull");
    expect(keptSelection(map, "gone")).toBe("country:US");
    expect(keptSelection({ ...map, places: [] }, null)).toBe("country:US");
    expect(keptSelection(null, "x")).toBeNull();
  });

  it("colours countries by the country list and marks the selected one", () => {
    const shapes = {
      type: "FeatureCollection" as const,
      features: ["US", "-99", "GB"].map((code) => ({ type: "Feature" as const, properties: { ISO_A2: code }, geometry: null })),
    };
    const joined = countryFeatures(shapes, map.countries, "country:GB").features.map((f) => f.properties);
    expect(joined).toEqual([
      { ISO_A2: "US", count: 5, selected: false },
      { ISO_A2: "-99", count: 0, selected: false },
      { ISO_A2: "GB", count: 1, selected: true },
    ]);
  });

  it("names at most four known people and counts the other known ones", () => {
    const people = ["a", "b", "c", "d", "e"].map((id) => ({ id, name: id.toUpperCase() }) as Person);
    const entry = ["e", "ghost", "a", "b", "c", "d", "z"];
    const { shown, more } = shownPeople(entry, people);
    expect(shown.map((p) => p.id)).toEqual(["e", "a", "b", "c"]);
    expect(more).toBe(1);
    const twice = [{ id: "a", name: "First A" } as Person, ...people];
    expect(shownPeople(entry, twice).shown.map((p) => p.name)).toEqual(["E", "First A", "B", "C"]);
    expect(rankLabel(0)).toBe("01");
    expect(rankLabel(119)).toBe("120");
  });
});

describe("palette", () => {
  it("bands people counts as the legend shows them", () => {
    const p = palettes.light;
    const counts = [0, 1, 2, 5, 6, 9, 10, 29, 30, 79, 80, 199, 200, 5000];
    expect(counts.map((n) => bandColor(n, p))).toEqual([
      p.countryEmpty,
      p.countrySteps[0],
      p.countrySteps[1],
      p.countrySteps[1],
      p.countrySteps[2],
      p.countrySteps[2],
      p.countrySteps[3],
      p.countrySteps[3],
      p.countrySteps[4],
      p.countrySteps[4],
      p.countrySteps[5],
      p.countrySteps[5],
      p.countrySteps[6],
      p.countrySteps[6],
    ]);
    const fill = countryFillExpression(palettes.dark);
    expect(fill[0]).toBe("case");
    expect(fill[2]).toBe(palettes.dark.countrySelected);
    expect(fill[3]).toEqual([
      "step",
      ["coalesce", ["get", "count"], 0],
      "#292e33",
      1,
      "#344138",
      2,
      "#40513f",
      6,
      "#4d634a",
      10,
      "#5c7756",
      30,
      "#6f8c65",
      80,
      "#83a077",
      200,
      "#9ab48b",
    ]);
  });
});

describe("the selected place's card", () => {
  // The card at the map's lower left, as at 1024×700: 300 by 260 pixels of a 520 by 430 map.
  const size = { width: 520, height: 430 };
  const card = { left: 12, top: 118, right: 312, bottom: 378 };

  it.each([
    ["under the card", { x: 150, y: 250 }, true],
    ["just beside it, within the room kept", { x: 330, y: 250 }, true],
    ["clear of it", { x: 420, y: 80 }, false],
  ])("tells whether it covers a place %s", (_case, point, covers) => {
    expect(cardCovers(card, point)).toBe(covers);
    expect(cardCovers(null, point)).toBe(false);
  });

  it.each([
    ["beside a tall card, in the middle of the part to its right", card, [156, 0]],
    ["above a wide, low card", { left: 12, top: 300, right: 508, bottom: 418 }, [0, -65]],
    ["in the centre without a card", null, [0, 0]],
  ] as const)("puts the place it names %s", (_case, box, offset) => {
    const [dx, dy] = clearOfCard(size, box);
    expect([dx, dy]).toEqual(offset);
    // Where the place then stands is clear of the card.
    expect(cardCovers(box, { x: size.width / 2 + dx, y: size.height / 2 + dy }, 0)).toBe(false);
  });
});
