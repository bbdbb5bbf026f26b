import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Issue, IssueQuery } from "../lib/types";
import { FakeShell } from "../test/fakeShell";
import { issueWindowOf } from "../test/issueWindow";
import { resetPageMemory } from "../lib/pageMemory";
import type { View } from "./types";
import { useTreeLoaders } from "./useTreeLoaders";

const people = [
  { id: "a", name: "Ann", facts: [{ kind: "birth" }, { kind: "residence" }] },
  { id: "b", name: "Bob", facts: [{ kind: "marriage" }, { kind: "birth" }] },
];

let shell: FakeShell;
beforeEach(() => {
  resetPageMemory();
  shell = new FakeShell({
    load_tree_core: () => ({ people: [], relationships: [], homePersonId: null }),
    set_last_opened_tree: () => null,
    list_intentional_disconnected_groups: () => [],
    close_tree: () => [],
  })
    .hold("list_people")
    .hold("get_place_map_compact");
  shell.install();
});
afterEach(() => cleanup());

describe("leaving a tree", () => {
  it("tells the program, once, when the tree is closed or another one opened, and not on a reload", async () => {
    const hook = renderHook(() =>
      useTreeLoaders({ view: "tree", showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
    );
    const closed = () => shell.callsOf("close_tree").map((c) => c.args);
    await act(async () => hook.result.current.openTree("t1"));
    expect(closed()).toEqual([]);
    await act(async () => hook.result.current.openTree("t1", "refreshing"));
    await act(async () => hook.result.current.loadTree("t1"));
    expect(closed()).toEqual([]);
    await act(async () => hook.result.current.openTree("t2"));
    expect(closed()).toEqual([{ treeId: "t1" }]);
    await act(async () => hook.result.current.closeTree());
    await act(async () => hook.result.current.closeTree());
    expect(closed()).toEqual([{ treeId: "t1" }, { treeId: "t2" }]);
  });

  it("reports a refusal as any other failure", async () => {
    shell.on("close_tree", () => {
      throw "Invalid tree ID";
    });
    const showError = vi.fn();
    const hook = renderHook(() => useTreeLoaders({ view: "tree", showError, onTreeOpened: () => {}, reviewWindow: 200 }));
    await act(async () => hook.result.current.openTree("t1"));
    await act(async () => hook.result.current.closeTree());
    expect(showError).toHaveBeenCalledWith("Invalid tree ID");
  });
});

describe("the Places view", () => {
  it("reads no full records", async () => {
    const hook = renderHook(() =>
      useTreeLoaders({ view: "places", showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(shell.callsOf("list_people")).toHaveLength(0);
    expect(hook.result.current.peopleLoaded).toBe(false);
  });
});

describe("the Review view's lists", () => {
  const openOnReview = async (reviewSort: "severity" | "effort" = "severity") => {
    shell.hold("list_issue_window").on("list_sources", () => []);
    const showError = vi.fn();
    const hook = renderHook(
      (shown: { view: View; reviewSort?: "severity" | "effort" }) =>
        useTreeLoaders({ reviewSort, ...shown, showError, onTreeOpened: () => {}, reviewWindow: 200 }),
      { initialProps: { view: "review" as View } as { view: View; reviewSort?: "severity" | "effort" } },
    );
    await act(async () => hook.result.current.openTree("t1"));
    return { hook, showError };
  };
  /** Answers the window asked for as the backend would from this whole list. */
  const answerWindow = async (issues: Issue[]) => {
    const call = shell.take("list_issue_window");
    const { query, start, count, key } = call.args as { query: IssueQuery; start: number; count: number; key: string | null };
    await act(async () => call.resolve(issueWindowOf(issues, query, start, count, key)));
    return call.args;
  };

  it("ask for the queue's first window, then the full records once it is in, and select the first open issue", async () => {
    const { hook, showError } = await openOnReview();
    expect(shell.callsOf("list_issue_window")).toHaveLength(1);
    expect(shell.callsOf("list_issues")).toHaveLength(0);
    expect(shell.callsOf("list_people")).toHaveLength(0);
    const issues = [
      { key: "k2", dismissed: false, category: "chronology" },
      { key: "k1", dismissed: true, category: "chronology" },
    ];
    const asked = await answerWindow(issues);
    expect(asked).toEqual({
      treeId: "t1",
      query: { category: "all", showClosed: false, sort: "severity", locale: new Intl.Collator().resolvedOptions().locale },
      start: 0,
      count: 200,
      key: null,
    });
    expect(hook.result.current.shownIssues?.answer.issues).toEqual([issues[0]]);
    expect(hook.result.current.shownIssues?.answer.active).toBe(1);
    expect(hook.result.current.selectedIssueKey).toBe("k2");
    expect(shell.callsOf("list_people")).toEqual([{ command: "list_people", args: { treeId: "t1", search: null } }]);
    await act(async () => shell.take("list_people").resolve(people));
    expect(hook.result.current.peopleLoaded).toBe(true);
    expect(showError).not.toHaveBeenCalled();
  });

  it("read the rows further down, start again from the top for another filter, and stay there over a reload", async () => {
    const { hook } = await openOnReview();
    const issues = Array.from({ length: 450 }, (_, i) => ({
      key: `d${String(i).padStart(3, "0")}`,
      category: i < 430 ? "duplicates" : "chronology",
      title: `Check ${String(i).padStart(3, "0")}`,
    }));
    await answerWindow(issues);
    act(() => hook.result.current.setIssueCategory("duplicates"));
    await answerWindow(issues);
    act(() => hook.result.current.showIssuesFrom(400));
    expect(hook.result.current.issueStart).toBe(400);
    let asked = await answerWindow(issues);
    expect(asked).toMatchObject({ query: { category: "duplicates" }, start: 400, count: 200 });
    expect(hook.result.current.shownIssues?.answer.issues).toHaveLength(30);
    act(() => hook.result.current.setSelectedIssueKey("d425"));

    // A change closes the selected issue: the reload stays on these rows and moves on to the row
    // that now stands where the closed one stood.
    await act(async () => hook.result.current.loadTree("t1"));
    const reviewed = issues.map((issue) => (issue.key === "d425" ? { ...issue, reviewed: true } : issue));
    asked = await answerWindow(reviewed);
    expect(asked).toMatchObject({ start: 400, key: "d425" });
    expect(hook.result.current.shownIssues?.answer.issues).toHaveLength(29);
    expect(hook.result.current.selectedIssueKey).toBe("d426");

    // Rows that are gone leave the last window there is.
    await act(async () => hook.result.current.loadTree("t1"));
    const fewer = reviewed.filter((_, i) => i < 390 || i >= 430);
    await answerWindow(fewer);
    asked = await answerWindow(fewer);
    expect(asked).toMatchObject({ start: 200 });
    expect(hook.result.current.issueStart).toBe(200);
    expect(hook.result.current.shownIssues?.answer.start).toBe(200);

    act(() => hook.result.current.setIssueCategory("chronology"));
    expect(hook.result.current.issueStart).toBe(0);
    asked = await answerWindow(fewer);
    expect(asked).toMatchObject({ query: { category: "chronology" }, start: 0 });
    // Coming back to a filter starts at its top too.
    act(() => hook.result.current.setIssueCategory("duplicates"));
    expect(hook.result.current.issueStart).toBe(0);
    asked = await answerWindow(fewer);
    expect(asked).toMatchObject({ query: { category: "duplicates" }, start: 0 });
  });

  it("ask for another window when a filter or the sort changes, keeping the rows and the selection until it is in", async () => {
    const { hook } = await openOnReview();
    const issues = [
      { key: "a", category: "chronology", severity: "high", fixEffort: "manual", title: "A" },
      { key: "b", category: "duplicates", severity: "medium", fixEffort: "quick", title: "B" },
      { key: "c", category: "duplicates", severity: "medium", fixEffort: "quick", title: "C", reviewed: true },
    ];
    await answerWindow(issues);
    act(() => hook.result.current.setSelectedIssueKey("a"));
    act(() => hook.result.current.setIssueCategory("duplicates"));
    expect(hook.result.current.shownIssues?.answer.issues.map((i) => i.key)).toEqual(["a", "b"]);
    let asked = await answerWindow(issues);
    expect(asked).toMatchObject({ query: { category: "duplicates", showClosed: false }, key: "a" });
    expect(hook.result.current.shownIssues?.answer.issues.map((i) => i.key)).toEqual(["b"]);
    expect(hook.result.current.shownIssues?.answer.selected?.key).toBe("a");
    expect(hook.result.current.selectedIssueKey).toBe("a");
    act(() => hook.result.current.setShowClosedIssues(true));
    await answerWindow(issues);
    expect(hook.result.current.shownIssues?.answer.issues.map((i) => i.key)).toEqual(["b", "c"]);
    hook.rerender({ view: "review", reviewSort: "effort" });
    asked = await answerWindow(issues);
    expect(asked).toMatchObject({ query: { category: "duplicates", showClosed: true, sort: "effort" } });
    // Nothing more is asked while the question stays the same.
    hook.rerender({ view: "review", reviewSort: "effort" });
    expect(shell.callsOf("list_issue_window")).toHaveLength(4);
    expect(shell.callsOf("list_issues")).toHaveLength(0);
  });

  it("ask again for the sort chosen while the first window was on its way", async () => {
    const { hook } = await openOnReview();
    hook.rerender({ view: "review", reviewSort: "effort" });
    const issues = [{ key: "a", category: "chronology", title: "A" }];
    expect(await answerWindow(issues)).toMatchObject({ query: { sort: "severity" } });
    expect(await answerWindow(issues)).toMatchObject({ query: { sort: "effort" }, key: "a" });
    expect(hook.result.current.shownIssues?.query.sort).toBe("effort");
  });

  it("ask for the full records after a failed window too, but not once the user has left the view", async () => {
    const failed = await openOnReview();
    await act(async () => shell.take("list_issue_window").reject("Tree not found"));
    expect(failed.showError).toHaveBeenCalledWith("Tree not found");
    expect(shell.callsOf("list_people")).toHaveLength(1);
    cleanup();

    shell.calls = [];
    const left = await openOnReview();
    left.hook.rerender({ view: "people" });
    await answerWindow([]);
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
    await answerWindow([open("k1"), open("k2"), open("k3")]);
    act(() => hook.result.current.setSelectedIssueKey("k2"));
    const reload = async (issues: Issue[]) => {
      await act(async () => hook.result.current.loadTree("t1"));
      expect(hook.result.current.selectedIssueKey).toBeNull();
      await answerWindow(issues);
      return hook.result.current.selectedIssueKey;
    };
    // A person edited from the issue: it is still there, and stays selected.
    expect(await reload([open("k1"), open("k2"), open("k3")])).toBe("k2");
    // Marked reviewed or dismissed by the change: the queue moves on to the first open issue.
    expect(await reload([open("k1"), open("k2", { reviewed: true }), open("k3")])).toBe("k1");
    act(() => hook.result.current.setSelectedIssueKey("k3"));
    // Gone from the list: the first issue that is not dismissed.
    expect(await reload([open("k1", { dismissed: true }), open("k2")])).toBe("k2");
    // A closed issue the user chose to read stays chosen, also once the queue no longer shows it.
    act(() => hook.result.current.setShowClosedIssues(true));
    await answerWindow([open("k1", { dismissed: true }), open("k2")]);
    act(() => hook.result.current.setSelectedIssueKey("k1"));
    expect(await reload([open("k1", { dismissed: true }), open("k2")])).toBe("k1");
    act(() => hook.result.current.setShowClosedIssues(false));
    await answerWindow([open("k1", { dismissed: true }), open("k2")]);
    expect(hook.result.current.shownIssues?.answer.issues.map((i) => i.key)).toEqual(["k2"]);
    expect(await reload([open("k1", { dismissed: true }), open("k2")])).toBe("k1");
    // Another tree starts from its own first issue.
    await act(async () => hook.result.current.openTree("t2"));
    expect(hook.result.current.shownIssues).toBeNull();
    await answerWindow([open("k0"), open("k1")]);
    expect(hook.result.current.selectedIssueKey).toBe("k0");
  });
});

describe("a tree of many people", () => {
  const outline = { peopleCount: 500000, relationshipCount: 700000, homePersonId: "h", firstPersonId: "a", hasPerson: false };
  const core = { people, relationships: [{ id: "r1", fromId: "a", toId: "b", kind: "spouse" }], homePersonId: "h" };

  it("opens by its outline and reads its core in no view, and a reload keeps the selected person", async () => {
    shell.on("get_tree_outline", () => outline).on("load_tree_core", () => core);
    const hook = renderHook(
      (shown: { view: View }) => useTreeLoaders({ ...shown, showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
      {
        initialProps: { view: "tree" as View },
      },
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(hook.result.current.treeOutline).toEqual(outline);
    expect(hook.result.current.treeLoading).toBeNull();
    expect(hook.result.current.homePersonId).toBe("h");
    expect(hook.result.current.selectedPersonId).toBe("a");
    expect(shell.callsOf("get_tree_outline")).toEqual([{ command: "get_tree_outline", args: { treeId: "t1", personId: null } }]);
    for (const view of ["cleanup", "places", "people", "settings", "research", "tree"] as View[]) {
      await act(async () => hook.rerender({ view }));
    }
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
    expect(shell.callsOf("list_people")).toHaveLength(0);
    // No relationships are read: a profile must not take that for none.
    expect(hook.result.current.relationshipsOf).toBeNull();

    await act(async () => hook.result.current.setSelectedPersonId("b"));
    shell.on("get_tree_outline", () => ({ ...outline, hasPerson: true }));
    await act(async () => hook.result.current.loadTree("t1"));
    expect(shell.callsOf("get_tree_outline").at(-1)?.args).toEqual({ treeId: "t1", personId: "b" });
    expect(hook.result.current.selectedPersonId).toBe("b");
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
  });

  it("lets go of the lists of a tree read whole once a reload finds it opened by its outline", async () => {
    shell.on("get_tree_outline", () => ({ ...outline, peopleCount: 19999 })).on("load_tree_core", () => core);
    const hook = renderHook(() =>
      useTreeLoaders({ view: "people", showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(hook.result.current.peopleList).toEqual(people);
    shell.on("get_tree_outline", () => outline);
    await act(async () => hook.result.current.loadTree("t1"));
    expect(hook.result.current.treeOutline).toEqual(outline);
    expect(hook.result.current.peopleList).toEqual([]);
    expect(hook.result.current.relationshipList).toEqual([]);
    expect(hook.result.current.relationshipsOf).toBeNull();
  });

  it("reads Review's first window and then neither its core nor every full record", async () => {
    shell
      .on("get_tree_outline", () => outline)
      .on("load_tree_core", () => core)
      .hold("list_issue_window");
    const hook = renderHook(() =>
      useTreeLoaders({ view: "review", showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(shell.callsOf("list_issue_window")).toHaveLength(1);
    await act(async () =>
      shell
        .take("list_issue_window")
        .resolve({ total: 0, start: 0, issues: [], active: 0, counts: {}, first: null, selected: null }),
    );
    expect(hook.result.current.shownIssues?.treeId).toBe("t1");
    expect(shell.callsOf("load_tree_core")).toHaveLength(0);
    expect(shell.callsOf("list_people")).toHaveLength(0);
    expect(hook.result.current.relationshipsOf).toBeNull();
  });

  it("opens with its core when its outline counts fewer people", async () => {
    shell.on("get_tree_outline", () => ({ ...outline, peopleCount: 19999 })).on("load_tree_core", () => core);
    const hook = renderHook(() =>
      useTreeLoaders({ view: "tree", showError: vi.fn(), onTreeOpened: () => {}, reviewWindow: 200 }),
    );
    await act(async () => hook.result.current.openTree("t1"));
    expect(hook.result.current.treeOutline).toBeNull();
    expect(hook.result.current.peopleList).toEqual(people);
    expect(shell.callsOf("load_tree_core")).toHaveLength(1);
  });
});
