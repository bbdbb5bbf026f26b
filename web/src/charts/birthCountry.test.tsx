import { renderToStaticMarkup } from "react-dom/server";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Relationship } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { AncestorCountryChart, BirthCountryChart, DescendantCountryChart } from "./BirthCountryChart";
import { birthCountrySlices, sliceColour, type PlaceMap } from "./birthCountry";

afterEach(cleanup);

const country = (countryCode: string, name: string, personIds: string[]) => ({ countryCode, name, personIds });
const place = (countryCode: string, regionCode: string | null, personIds: string[]) => ({
  countryCode,
  name: "somewhere",
  regionCode,
  personIds,
});

// a: Scotland only; b: two nations of the UK; c: France; d: France and Spain; e: nowhere.
const map: PlaceMap = {
  countries: [country("GB", "United Kingdom", ["a", "b"]), country("FR", "France", ["c", "d"]), country("ES", "Spain", ["d"])],
  places: [place("GB", "SCT", ["a", "b"]), place("GB", "ENG", ["b"]), place("FR", "IDF", ["c"])],
};

const brief = (ids: string[], m: PlaceMap, split = false) =>
  birthCountrySlices(ids, m, { splitUnitedKingdom: split }).slices.map((s) => [s.key, s.label, s.count]);

describe("birthCountrySlices", () => {
  it("counts each person once, under one country or as not mapped", () => {
    const summary = birthCountrySlices(["a", "b", "c", "d", "e", "a"], map);
    expect([summary.total, summary.mapped]).toEqual([5, 3]);
    expect(brief(["a", "b", "c", "d", "e"], map)).toEqual([
      ["GB", "United Kingdom", 2],
      ["FR", "France", 1],
      ["unmapped", "Not mapped", 2],
    ]);
    expect(summary.slices.at(-1)).toMatchObject({ unmapped: true, fraction: 0.4 });
  });

  it("splits the United Kingdom only when asked and only for one nation", () => {
    expect(brief(["a", "b"], map, true)).toEqual([
      ["GB:SCT", "Scotland", 1],
      ["GB", "United Kingdom", 1],
    ]);
    expect(brief(["a"], map, false)).toEqual([["GB", "United Kingdom", 1]]);
    const odd: PlaceMap = { countries: [country("GB", "United Kingdom", ["x"])], places: [place("GB", "XX", ["x"])] };
    expect(brief(["x"], odd, true)).toEqual([["GB", "United Kingdom", 1]]);
  });

  it("orders equal counts by label and colours slices round the palette, not mapped apart", () => {
    const names = ["Peru", "Chile", "Brazil", "Denmark", "Egypt", "Fiji", "Ghana", "India"];
    const eight: PlaceMap = { countries: names.map((n, i) => country(n.slice(0, 2), n, [`p${i}`])), places: [] };
    const summary = birthCountrySlices([...names.map((_, i) => `p${i}`), "lost"], eight);
    expect(summary.slices.map((s) => s.label)).toEqual([...[...names].sort(), "Not mapped"]);
    expect(summary.slices.map((s, i) => sliceColour(s, i))).toEqual([
      "#b45f3d",
      "#b78b39",
      "#668c55",
      "#3e7d73",
      "#4e6f9b",
      "#725886",
      "#a16a86",
      "#b45f3d",
      "#c8c8bb",
    ]);
  });

  it("gives an empty summary for no people", () => {
    expect(birthCountrySlices([], map)).toEqual({ total: 0, mapped: 0, slices: [] });
  });
});

const rel = (id: string, fromId: string, toId: string, kind = "biological_parent"): Relationship => ({ id, fromId, toId, kind });

describe("birth-country charts", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
    shell.install();
  });
  const flush = () => act(async () => {});

  it("sends nothing for a person without direct descendants; adoptive and step children do not count", async () => {
    render(
      <DescendantCountryChart
        treeId="t"
        rootId="root"
        relationships={[rel("1", "root", "k1", "adoptive_parent"), rel("2", "root", "k2", "step_parent")]}
        treeDataVersion={1}
      />,
    );
    await flush();
    screen.getByText("No direct descendant are linked to this person yet.");
    expect(shell.calls).toHaveLength(0);
  });

  it("asks only for the ancestors' births and shows Scotland apart", async () => {
    shell.on("get_place_map", () => map);
    render(
      <AncestorCountryChart
        treeId="t"
        rootId="root"
        relationships={[rel("1", "a", "root"), rel("2", "c", "root", "unknown_parent"), rel("3", "e", "a")]}
        treeDataVersion={1}
      />,
    );
    await flush();
    expect(shell.calls).toEqual([
      { command: "get_place_map", args: { treeId: "t", filter: { eventKinds: ["birth"], personIds: ["a", "c", "e"] } } },
    ]);
    screen.getByRole("img", { name: "Birth countries for 3 direct ancestor" });
    screen.getByText("Scotland");
    expect(document.querySelector(".country-donut-centre")!.textContent).toBe("2 of 3mapped");
    const tooltips = [...document.querySelectorAll(".country-donut-slice title")].map((t) => t.textContent);
    expect(tooltips).toEqual(["France: 1 ancestor (33%)", "Scotland: 1 ancestor (33%)", "Not mapped: 1 ancestor (33%)"]);
    const offsets = [...document.querySelectorAll(".country-donut-slice")].map((c) =>
      Number(c.getAttribute("stroke-dashoffset")),
    );
    expect(offsets[0]).toBeCloseTo(0);
    expect(offsets[2]).toBeCloseTo(-2 / 3);
  });

  it("shows the fixed sentence for a backend refusal and an Error's own message", async () => {
    shell.on("get_place_map", () => {
      throw "Command get_place_map not found";
    });
    const { rerender } = render(
      <BirthCountryChart treeId="t" personIds={["a"]} treeDataVersion={1} relationshipLabel="ancestor" />,
    );
    await flush();
    screen.getByText("Birth countries could not be loaded.");
    shell.on("get_place_map", () => {
      throw new Error("Disk on fire");
    });
    rerender(<BirthCountryChart treeId="t" personIds={["a"]} treeDataVersion={2} relationshipLabel="ancestor" />);
    await flush();
    screen.getByText("Disk on fire");
  });

  it("drops an answer that arrives after the inputs changed", async () => {
    shell.hold("get_place_map");
    const { rerender } = render(
      <BirthCountryChart treeId="t" personIds={["a"]} treeDataVersion={1} relationshipLabel="descendant" />,
    );
    screen.getByText("Loading descendant birth countries…");
    rerender(<BirthCountryChart treeId="t" personIds={["c"]} treeDataVersion={1} relationshipLabel="descendant" />);
    const first = shell.take("get_place_map");
    const second = shell.take("get_place_map");
    await act(async () => first.resolve(map));
    screen.getByText("Loading descendant birth countries…");
    await act(async () => second.resolve(map));
    screen.getByText("France");
    expect(screen.queryByText("United Kingdom")).toBeNull();
  });

  it("says it is loading from its very first paint, before any answer", () => {
    const first = renderToStaticMarkup(
      <BirthCountryChart treeId="t" personIds={["a"]} treeDataVersion={1} relationshipLabel="descendant" />,
    );
    expect(first).toContain("Loading descendant birth countries…");
    expect(first).not.toContain("No direct");
  });
});
