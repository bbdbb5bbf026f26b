import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { askBoundariesEarly, dropBoundaries, takeBoundaries } from "./mapBoundaries";

describe("the country boundaries asked for early", () => {
  let fetched: string[];
  let ok: boolean;
  beforeEach(() => {
    fetched = [];
    ok = true;
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { ok, json: async () => ({ type: "FeatureCollection", features: [{ n: fetched.length }] }) };
    });
  });
  afterEach(() => {
    dropBoundaries();
    vi.unstubAllGlobals();
  });

  it("are fetched once and handed to one map; the next map fetches its own", async () => {
    askBoundariesEarly();
    askBoundariesEarly();
    expect(fetched).toEqual(["/maps/countries.geojson"]);
    await expect(takeBoundaries()).resolves.toEqual({ type: "FeatureCollection", features: [{ n: 1 }] });
    await expect(takeBoundaries()).resolves.toEqual({ type: "FeatureCollection", features: [{ n: 2 }] });
    expect(fetched).toHaveLength(2);
  });

  it("are let go when the user leaves the map", () => {
    askBoundariesEarly();
    dropBoundaries();
    void takeBoundaries();
    expect(fetched).toHaveLength(2);
  });

  it("fail for the map that takes them as its own fetch would", async () => {
    ok = false;
    askBoundariesEarly();
    await expect(takeBoundaries()).rejects.toThrow("Country boundaries could not be loaded.");
  });
});
