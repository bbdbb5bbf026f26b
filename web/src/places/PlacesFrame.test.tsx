import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameForViews } from "../frame/FrameForViews";
import type { Relationship } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { treeFamilyOf } from "../test/treeFamily";
import { forgetRecordsAround } from "../frame/recordsAround";
import { PlacesFrame, type PlacesViewFrame } from "./PlacesFrame";

// The map itself is tested on its own; here only what the frame hands it matters.
vi.mock("./FamilyPlacesMap", () => ({
  default: (props: { treeId: string; relationships: Relationship[]; relationshipsLoading?: boolean }) => (
    <>
      <p>{`map of ${props.treeId}`}</p>
      <p>{props.relationshipsLoading ? "links loading" : `links ${props.relationships.map((r) => r.id).join(",")}`}</p>
    </>
  ),
}));
vi.mock("./PlaceResolver", () => ({ PlaceResolver: () => <p>resolver</p> }));

afterEach(() => {
  cleanup();
  forgetRecordsAround();
});

// The whole frame may be described (what Places never reads, too): the view is handed its part.
function frame(shown: Partial<FrameForViews & PlacesViewFrame> = {}): PlacesViewFrame {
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
    peopleEditors: { openPerson: () => {}, viewPeople: () => {} },
    ...shown,
  } as unknown as PlacesViewFrame;
}

describe("PlacesFrame", () => {
  let fetched: string[];
  let shell: FakeShell;
  beforeEach(() => {
    fetched = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      return { ok: true, json: async () => ({ type: "FeatureCollection", features: [] }) };
    });
    shell = new FakeShell().hold("get_place_map_compact");
    shell.install();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("shows the map without waiting for the full records, and asks for the boundaries meanwhile", async () => {
    render(<PlacesFrame frame={frame({ peopleLoaded: false })} />);
    expect(await screen.findByText("map of t1")).toBeTruthy();
    expect(screen.queryByText("Preparing records for the family atlas…")).toBeNull();
    expect(fetched).toEqual(["/maps/countries.geojson"]);
    // The map of every fact is read meanwhile, for the program to keep for the map's own request.
    expect(shell.callsOf("get_place_map_compact").map((c) => c.args)).toEqual([
      { treeId: "t1", filter: { eventKinds: [], locationQuery: "", yearStart: null, yearEnd: null, personIds: [] } },
    ]);
  });

  it("reads a large tree's Home person's ancestors up their lines for the map, not the tree's core", async () => {
    const people = ["me", "mum", "gran", "kid", "far"].map((id) => ({ id, name: id }));
    const links: Relationship[] = [
      { id: "r1", fromId: "mum", toId: "me", kind: "biological_parent" },
      { id: "r2", fromId: "gran", toId: "mum", kind: "adoptive_parent" },
      { id: "r3", fromId: "me", toId: "kid", kind: "biological_parent" },
      { id: "r4", fromId: "far", toId: "kid", kind: "spouse" },
    ];
    shell.hold("load_tree_family");
    const outline = { peopleCount: 500000, relationshipCount: 4, homePersonId: "me", firstPersonId: "me", hasPerson: true };
    render(<PlacesFrame frame={frame({ treeOutline: outline, relationshipsLoading: true, homePersonId: "me" })} />);
    expect(await screen.findByText("links loading")).toBeTruthy();
    const asked = shell.take("load_tree_family");
    expect(asked.args.personIds).toEqual(["me"]);
    await act(async () => asked.resolve(treeFamilyOf(people, links, ["me"])));
    expect(screen.getByText("links r1,r2,r3,r4")).toBeTruthy();
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("asks for nothing of the map on the resolver", async () => {
    render(<PlacesFrame frame={frame({ placesView: "resolve" })} />);
    await screen.findByText("resolver");
    expect(fetched).toEqual([]);
    expect(shell.calls).toEqual([]);
  });

  it("shows the map at once when it comes back, its script already here", async () => {
    vi.resetModules();
    const { PlacesFrame: FreshFrame } = await import("./PlacesFrame");
    render(<FreshFrame frame={frame()} />);
    expect(await screen.findByText("map of t1")).toBeTruthy();
    cleanup();
    render(<FreshFrame frame={frame()} />);
    expect(screen.queryByText("Preparing the family atlas…")).toBeNull();
    expect(screen.getByText("map of t1")).toBeTruthy();
  });
});
