import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FrameForViews } from "../frame/FrameForViews";
import type { EarlyPlaceMap } from "./earlyPlaceMap";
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

function frame(earlyPlaceMap: EarlyPlaceMap | null): FrameForViews {
  return {
    treeId: "t1",
    placesView: "map",
    setPlacesView: () => {},
    peopleLoaded: true,
    peopleList: [],
    relationshipList: [],
    homePersonId: null,
    theme: "light",
    treeDataVersion: 2,
    earlyPlaceMap,
    peopleEditors: { openPerson: () => {}, viewPeople: () => {} },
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
});
