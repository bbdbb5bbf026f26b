import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import type { PlacesView, View } from "./types";
import { useTreeLoaders } from "./useTreeLoaders";

const people = [
  { id: "a", name: "Ann", facts: [{ kind: "birth" }, { kind: "residence" }] },
  { id: "b", name: "Bob", facts: [{ kind: "marriage" }, { kind: "birth" }] },
];

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell({
    load_tree_core: () => ({ people: [], relationships: [], homePersonId: null }),
    set_last_opened_tree: () => null,
    list_intentional_disconnected_groups: () => [],
  })
    .hold("list_people")
    .hold("get_place_map");
  shell.install();
});
afterEach(() => cleanup());

/** Opens tree t1 on the Places view and hands over its full records while `placesView` shows. */
async function recordsArrive(placesView: PlacesView, view: View = "places") {
  const showError = vi.fn();
  const hook = renderHook(
    (shown: { view: View; placesView: PlacesView }) => useTreeLoaders({ ...shown, showError, onTreeOpened: () => {} }),
    { initialProps: { view, placesView } },
  );
  await act(async () => hook.result.current.openTree("t1"));
  await act(async () => shell.take("list_people").resolve(people));
  return { hook, showError };
}

describe("the Places map's first request", () => {
  it("is sent as the full records arrive on the map, for the filter the map starts with", async () => {
    const { hook, showError } = await recordsArrive("map");
    expect(shell.take("get_place_map").args).toEqual({
      treeId: "t1",
      filter: {
        eventKinds: ["birth", "residence", "marriage"],
        locationQuery: "",
        yearStart: null,
        yearEnd: null,
        personIds: [],
      },
    });
    const early = hook.result.current.earlyPlaceMap;
    expect(early).toMatchObject({ treeId: "t1", treeDataVersion: hook.result.current.treeDataVersion });
    expect(hook.result.current.peopleLoaded).toBe(true);
    expect(showError).not.toHaveBeenCalled();
  });

  it("is let go with the tree's lists when the tree is closed or another one opened", async () => {
    for (const leave of ["close", "open"] as const) {
      const { hook } = await recordsArrive("map");
      expect(hook.result.current.earlyPlaceMap).not.toBeNull();
      await act(async () => (leave === "close" ? hook.result.current.closeTree() : hook.result.current.openTree("t2")));
      expect(hook.result.current.earlyPlaceMap).toBeNull();
      expect(hook.result.current.peopleList).toEqual([]);
      cleanup();
    }
  });

  it("is not sent on another view", async () => {
    const { hook } = await recordsArrive("map", "review");
    expect(shell.callsOf("get_place_map")).toHaveLength(0);
    expect(hook.result.current.earlyPlaceMap).toBeNull();
  });

  it("waits, with the full records, until the map is shown: the resolver needs neither", async () => {
    const hook = renderHook(
      (shown: { placesView: PlacesView }) =>
        useTreeLoaders({ view: "places", ...shown, showError: vi.fn(), onTreeOpened: () => {} }),
      { initialProps: { placesView: "resolve" as PlacesView } },
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(shell.callsOf("list_people")).toHaveLength(0);
    hook.rerender({ placesView: "map" });
    expect(shell.callsOf("list_people")).toHaveLength(1);
    await act(async () => shell.take("list_people").resolve(people));
    expect(shell.callsOf("get_place_map")).toHaveLength(1);
  });

  it("leaves a failure nobody took unreported", async () => {
    const { showError } = await recordsArrive("map");
    await act(async () => shell.take("get_place_map").reject("Invalid tree ID"));
    expect(showError).not.toHaveBeenCalled();
  });

  it.each<[string, View, PlacesView]>([
    ["the resolver", "places", "resolve"],
    ["another view", "people", "map"],
  ])("is dropped when the user moves to %s before the map is shown, whatever they change there", async (_, view, placesView) => {
    const { hook } = await recordsArrive("map");
    hook.rerender({ view, placesView });
    hook.rerender({ view: "places", placesView: "map" });
    expect(hook.result.current.earlyPlaceMap).toBeNull();
  });
});

describe("the Review view's lists", () => {
  const openOnReview = async () => {
    shell.hold("list_issues").on("list_sources", () => []);
    const showError = vi.fn();
    const hook = renderHook(
      (shown: { view: View }) => useTreeLoaders({ ...shown, placesView: "resolve", showError, onTreeOpened: () => {} }),
      { initialProps: { view: "review" as View } },
    );
    await act(async () => hook.result.current.openTree("t1"));
    return { hook, showError };
  };

  it("ask for the full records once the issues are in, and keep the issues' order and selection", async () => {
    const { hook, showError } = await openOnReview();
    expect(shell.callsOf("list_issues")).toHaveLength(1);
    expect(shell.callsOf("list_people")).toHaveLength(0);
    const issues = [
      { key: "k1", dismissed: true },
      { key: "k2", dismissed: false },
    ];
    await act(async () => shell.take("list_issues").resolve(issues));
    expect(hook.result.current.issueList).toEqual(issues);
    expect(hook.result.current.selectedIssueKey).toBe("k2");
    expect(shell.callsOf("list_people")).toEqual([{ command: "list_people", args: { treeId: "t1", search: null } }]);
    await act(async () => shell.take("list_people").resolve(people));
    expect(hook.result.current.peopleLoaded).toBe(true);
    expect(showError).not.toHaveBeenCalled();
  });

  it("ask for the full records after failed issues too, but not once the user has left the view", async () => {
    const failed = await openOnReview();
    await act(async () => shell.take("list_issues").reject("Tree not found"));
    expect(failed.showError).toHaveBeenCalledWith("Tree not found");
    expect(shell.callsOf("list_people")).toHaveLength(1);
    cleanup();

    shell.calls = [];
    const left = await openOnReview();
    left.hook.rerender({ view: "people" });
    await act(async () => shell.take("list_issues").resolve([]));
    expect(shell.callsOf("list_people")).toHaveLength(0);
    expect(left.hook.result.current.peopleLoaded).toBe(false);
  });

  it("keep the selected issue across a reload while it is in the list and the change did not close it", async () => {
    const { hook } = await openOnReview();
    const open = (key: string, marks: { dismissed?: boolean; reviewed?: boolean } = {}) => ({
      key,
      dismissed: false,
      reviewed: false,
      ...marks,
    });
    await act(async () => shell.take("list_issues").resolve([open("k1"), open("k2"), open("k3")]));
    act(() => hook.result.current.setSelectedIssueKey("k2"));
    const reload = async (issues: object[]) => {
      await act(async () => hook.result.current.loadTree("t1"));
      expect(hook.result.current.selectedIssueKey).toBeNull();
      await act(async () => shell.take("list_issues").resolve(issues));
      return hook.result.current.selectedIssueKey;
    };
    // A person edited from the issue: it is still there, and stays selected.
    expect(await reload([open("k1"), open("k2"), open("k3")])).toBe("k2");
    // Marked reviewed or dismissed by the change: the queue moves on to the first open issue.
    expect(await reload([open("k1"), open("k2", { reviewed: true }), open("k3")])).toBe("k1");
    act(() => hook.result.current.setSelectedIssueKey("k3"));
    // Gone from the list: the first issue that is not dismissed.
    expect(await reload([open("k1", { dismissed: true }), open("k2")])).toBe("k2");
    // A closed issue the user chose to read stays chosen.
    act(() => hook.result.current.setSelectedIssueKey("k1"));
    expect(await reload([open("k1", { dismissed: true }), open("k2")])).toBe("k1");
    // Another tree starts from its own first issue.
    await act(async () => hook.result.current.openTree("t2"));
    await act(async () => shell.take("list_issues").resolve([open("k0"), open("k1")]));
    expect(hook.result.current.selectedIssueKey).toBe("k0");
  });
});

describe("a tree of many people", () => {
  const outline = { peopleCount: 500000, relationshipCount: 700000, homePersonId: "h", firstPersonId: "a", hasPerson: false };
  const core = { people, relationships: [{ id: "r1", fromId: "a", toId: "b", kind: "spouse" }], homePersonId: "h" };

  it("opens by its outline and reads its core only for the views and dialogs that list everyone", async () => {
    shell.on("get_tree_outline", () => outline).on("load_tree_core", () => core);
    const hook = renderHook(
      (shown: { view: View; dialogOpen: boolean }) =>
        useTreeLoaders({ ...shown, placesView: "resolve", showError: vi.fn(), onTreeOpened: () => {} }),
      { initialProps: { view: "tree" as View, dialogOpen: false } },
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(hook.result.current.treeOutline).toEqual(outline);
    expect(hook.result.current.treeLoading).toBeNull();
    expect(hook.result.current.homePersonId).toBe("h");
    expect(hook.result.current.selectedPersonId).toBe("a");
    expect(shell.callsOf("get_tree_outline")).toEqual([{ command: "get_tree_outline", args: { treeId: "t1", personId: null } }]);
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);

    // A dialog with pickers of people, then another view: the core once.
    await act(async () => hook.rerender({ view: "tree", dialogOpen: true }));
    expect(hook.result.current.peopleList).toEqual(people);
    expect(hook.result.current.relationshipList).toEqual(core.relationships);
    await act(async () => hook.rerender({ view: "people", dialogOpen: false }));
    expect(shell.callsOf("load_tree_core")).toHaveLength(1);

    // A reload keeps the selection while it is a person, and reads the core again for the view shown.
    await act(async () => hook.result.current.setSelectedPersonId("b"));
    shell.on("get_tree_outline", () => ({ ...outline, hasPerson: true }));
    await act(async () => hook.result.current.loadTree("t1"));
    expect(shell.callsOf("get_tree_outline").at(-1)?.args).toEqual({ treeId: "t1", personId: "b" });
    expect(hook.result.current.selectedPersonId).toBe("b");
    expect(shell.callsOf("load_tree_core")).toHaveLength(2);
  });

  it("opens with its core when its outline counts fewer people", async () => {
    shell.on("get_tree_outline", () => ({ ...outline, peopleCount: 19999 })).on("load_tree_core", () => core);
    const hook = renderHook(() => useTreeLoaders({ view: "tree", placesView: "resolve", showError: vi.fn(), onTreeOpened: () => {} }));
    await act(async () => hook.result.current.openTree("t1"));
    expect(hook.result.current.treeOutline).toBeNull();
    expect(hook.result.current.peopleList).toEqual(people);
    expect(shell.callsOf("load_tree_core")).toHaveLength(1);
  });
});
