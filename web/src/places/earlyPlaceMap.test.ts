import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Person } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import {
  askPlaceMapBeforeRecords,
  askPlaceMapEarly,
  dropPlaceMapBeforeRecords,
  everyFactMapFits,
  firstMapFilter,
  takeBoundaries,
} from "./earlyPlaceMap";
import type { PlaceMap } from "./mapLogic";

const people = [
  { id: "a", name: "Ann", facts: [{ kind: "birth" }, { kind: "death" }] },
  { id: "b", name: "Bob", facts: [{ kind: "birth" }] },
  { id: "c", name: "Cy", facts: [] },
] as unknown as Person[];

const place = (personIds: string[], eventKinds = ["birth"]) => ({
  id: "loc:hull",
  name: "Hull",
  level: "locality",
  countryCode: "GB",
  regionCode: null,
  longitude: -0.3,
  latitude: 53.7,
  peopleCount: personIds.length,
  eventKinds,
});
/** Places of those people, and unmatched texts of facts of those kinds. */
const map = (placed: string[][], unresolvedKinds: string[] = []): PlaceMap => ({
  places: placed.map((personIds) => place(personIds)),
  countries: [],
  unresolved: unresolvedKinds.length ? [{ place: "Nowhere", peopleCount: 1 }] : [],
  unresolvedEventKinds: unresolvedKinds,
  mappedPeopleCount: 0,
  totalPeopleCount: 0,
});

const everyFact = { eventKinds: [], locationQuery: "", yearStart: null, yearEnd: null, personIds: [] };
const recordsFilter = { ...everyFact, eventKinds: ["birth", "death"] };

describe("a map of every fact", () => {
  it.each([
    ["nothing mapped", map([]), people, true],
    ["only kinds of the records", map([["a", "b"]], ["death"]), people, true],
    // Its fact is of a kind the records have, so the records' kinds keep it too.
    ["a mapped person the records lack", map([["a", "x"]]), people, true],
    ["a mapped fact of a kind the records lack", { ...map([]), places: [place(["a"], ["birth", "burial"])] }, people, false],
    ["an unmatched fact of a kind the records lack", map([["a"]], ["birth", "burial"]), people, false],
    ["unmatched facts all of the records' kinds", map([], ["birth", "death"]), people, true],
    [
      "a kind that reached the page altered",
      map([["a"]]),
      [{ id: "a", name: "Ann", facts: [{ kind: "bir\uFFFDth" }] }] as unknown as Person[],
      false,
    ],
  ])("with %s is the records' map: %s", (_, answer, records, fits) => {
    expect(everyFactMapFits(answer, records)).toBe(fits);
  });
});

describe("the map's request sent before the records", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().hold("get_place_map_compact");
    shell.install();
  });
  afterEach(() => dropPlaceMapBeforeRecords());

  const key = JSON.stringify(firstMapFilter(people));

  it("asks for every fact once per tree load, and the records take it over instead of asking again", async () => {
    askPlaceMapBeforeRecords("t1", 3);
    askPlaceMapBeforeRecords("t1", 3);
    expect(shell.callsOf("get_place_map_compact").map((c) => c.args)).toEqual([{ treeId: "t1", filter: everyFact }]);
    const early = askPlaceMapEarly("t1", 3, people);
    expect(shell.callsOf("get_place_map_compact")).toHaveLength(1);
    const answer = map([["a"]], ["birth"]);
    shell.take("get_place_map_compact").resolve(answer);
    // With the filter it was asked with, which its entries' people are asked with too.
    await expect(early.take("t1", key)).resolves.toEqual({ map: answer, filterKey: JSON.stringify(everyFact) });
    // Taken over once only: the next records ask afresh.
    askPlaceMapEarly("t1", 3, people);
    expect(shell.callsOf("get_place_map_compact").at(-1)?.args).toEqual({ treeId: "t1", filter: recordsFilter });
  });

  it.each([
    ["does not fit the records", (call: { resolve(v: unknown): void }) => call.resolve(map([], ["burial"]))],
    ["fails", (call: { reject(v: unknown): void }) => call.reject("Database is locked")],
  ])("is asked again with the records' filter when its answer %s", async (_, settle) => {
    askPlaceMapBeforeRecords("t1", 3);
    const early = askPlaceMapEarly("t1", 3, people);
    const taken = early.take("t1", key);
    settle(shell.take("get_place_map_compact"));
    await new Promise((done) => setTimeout(done, 0));
    const again = shell.take("get_place_map_compact");
    expect(again.args).toEqual({ treeId: "t1", filter: recordsFilter });
    const answer = map([["a"]]);
    again.resolve(answer);
    await expect(taken).resolves.toEqual({ map: answer, filterKey: key });
  });

  it.each([
    ["another tree load", () => askPlaceMapEarly("t1", 4, people)],
    ["another tree", () => askPlaceMapEarly("t2", 3, people)],
    [
      "a map the user left",
      () => {
        dropPlaceMapBeforeRecords();
        return askPlaceMapEarly("t1", 3, people);
      },
    ],
  ])("is not taken over by the records of %s", async (_, records) => {
    askPlaceMapBeforeRecords("t1", 3);
    records();
    expect(shell.callsOf("get_place_map_compact")).toHaveLength(2);
    expect(shell.calls[1].args.filter).toEqual(recordsFilter);
  });
});

describe("the country boundaries asked for before the records", () => {
  let fetched: string[];
  let ok: boolean;
  beforeEach(() => {
    new FakeShell().hold("get_place_map_compact").install();
    fetched = [];
    ok = true;
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { ok, json: async () => ({ type: "FeatureCollection", features: [{ n: fetched.length }] }) };
    });
  });
  afterEach(() => {
    dropPlaceMapBeforeRecords();
    vi.unstubAllGlobals();
  });

  it("are fetched once with the map's data and handed to one map; the next map fetches its own", async () => {
    askPlaceMapBeforeRecords("t1", 3);
    askPlaceMapBeforeRecords("t1", 3);
    expect(fetched).toEqual(["/maps/countries.geojson"]);
    await expect(takeBoundaries()).resolves.toEqual({ type: "FeatureCollection", features: [{ n: 1 }] });
    await expect(takeBoundaries()).resolves.toEqual({ type: "FeatureCollection", features: [{ n: 2 }] });
    expect(fetched).toHaveLength(2);
  });

  it("are let go when the user leaves the map", () => {
    askPlaceMapBeforeRecords("t1", 3);
    dropPlaceMapBeforeRecords();
    void takeBoundaries();
    expect(fetched).toHaveLength(2);
  });

  it("fail for the map that takes them as its own fetch would", async () => {
    ok = false;
    askPlaceMapBeforeRecords("t1", 3);
    await expect(takeBoundaries()).rejects.toThrow("Country boundaries could not be loaded.");
  });
});
