import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameForViews } from "../frame/FrameForViews";
import { FakeShell } from "../test/fakeShell";
import { askPlaceMapEarly, type EarlyPlaceMap } from "./earlyPlaceMap";
import { PlacesFrame } from "./PlacesFrame";

// The map itself is tested on its own; here only what the frame hands it matters.
vi.mock("./FamilyPlacesMap", () => ({
  default: ({ treeId, early }: { treeId: string; early: EarlyPlaceMap | null }) => (
    <p>{`map of ${treeId} ${early ? "with" : "without"} the early answer`}</p>
  ),
}));
vi.mock("./PlaceResolver", () => ({ PlaceResolver: () => <p>resolver</p> }));

afterEach(() => cleanup());

const early = (treeId: string, treeDataVersion: number): EarlyPlaceMap => ({ treeId, treeDataVersion, take: () => null });

function frame(earlyPlaceMap: EarlyPlaceMap | null, shown: Partial<FrameForViews> = {}): FrameForViews {
  return {
    treeId: "t1",
    placesView: "map",
    setPlacesView: () => {},
    peopleLoaded: true,
    ...shown,
    peopleList: [],
    relationshipList: [],
    homePersonId: null,
    theme: "light",
    treeDataVersion: 2,
    earlyPlaceMap,
    peopleEditors: { openPerson: () => {}, viewPeople: () => {} },
    ...shown,
  } as unknown as FrameForViews;
}

describe("PlacesFrame", () => {
  it.each([
    ["the shown tree load is handed on", early("t1", 2), "with"],
    ["an earlier load of the tree is not", early("t1", 1), "without"],
    ["another tree is not", early("t2", 2), "without"],
    ["no tree is none", null, "without"],
  ])("an early request for %s", async (_, sent, handed) => {
    render(<PlacesFrame frame={frame(sent)} />);
    expect(await screen.findByText(`map of t1 ${handed} the early answer`)).toBeTruthy();
  });

  describe("while the full records are on their way", () => {
    const everyFact = { eventKinds: [], locationQuery: "", yearStart: null, yearEnd: null, personIds: [] };
    let shell: FakeShell;
    beforeEach(() => {
      shell = new FakeShell().hold("get_place_map_compact");
      shell.install();
    });

    it("asks for the map of every fact at once, for the records to take over", async () => {
      render(<PlacesFrame frame={frame(null, { peopleLoaded: false })} />);
      expect(await screen.findByText("Preparing records for the family atlas…")).toBeTruthy();
      expect(shell.callsOf("get_place_map_compact").map((c) => c.args)).toEqual([{ treeId: "t1", filter: everyFact }]);
      askPlaceMapEarly("t1", 2, []);
      expect(shell.callsOf("get_place_map_compact")).toHaveLength(1);
    });

    it.each([
      ["on the resolver", { peopleLoaded: false, placesView: "resolve" }],
      ["once the records are there", { peopleLoaded: true }],
    ] as [string, Partial<FrameForViews>][])("asks nothing %s", async (_, shown) => {
      render(<PlacesFrame frame={frame(null, shown)} />);
      await screen.findByText(/resolver|map of t1/);
      expect(shell.callsOf("get_place_map_compact")).toHaveLength(0);
    });

    it("forgets that request when the user leaves the map before the records arrive", async () => {
      const view = render(<PlacesFrame frame={frame(null, { peopleLoaded: false })} />);
      view.rerender(<PlacesFrame frame={frame(null, { peopleLoaded: false, placesView: "resolve" })} />);
      askPlaceMapEarly("t1", 2, []);
      expect(shell.callsOf("get_place_map_compact")).toHaveLength(2);
    });
  });

  it("shows the map at once when its script arrived while the records were on their way", async () => {
    vi.resetModules();
    new FakeShell().hold("get_place_map_compact").install();
    const { PlacesFrame: FreshFrame } = await import("./PlacesFrame");
    const view = render(<FreshFrame frame={frame(null, { peopleLoaded: false })} />);
    // The script fetched meanwhile.
    await import("./FamilyPlacesMap");
    await new Promise((done) => setTimeout(done, 0));
    view.rerender(<FreshFrame frame={frame(null)} />);
    expect(screen.queryByText("Preparing the family atlas…")).toBeNull();
    expect(screen.getByText("map of t1 without the early answer")).toBeTruthy();
  });
});
