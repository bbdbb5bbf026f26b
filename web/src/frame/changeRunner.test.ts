import { describe, expect, it, vi } from "vitest";
import { errorText } from "../lib/api";
import type { AnalyticsEvent } from "../lib/types";
import type { FocusTarget } from "../lib/focusAfterReload";
import { runChange, stillSavingText, type Activity, type RunnerContext } from "./changeRunner";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A runner context that records what the frame would show, in order. */
function harness({ current = "tree-a" as string | null, open = "tree-a" as string | null } = {}) {
  let activities: Activity[] = [];
  const log: string[] = [];
  const later: (() => void)[] = [];
  const tracked: AnalyticsEvent[] = [];
  let seq = 0;
  const context: RunnerContext = {
    busyKeys: new Set(),
    nextActivityId: () => ++seq,
    currentTreeId: () => current,
    openTreeId: () => open,
    setErrorMessage: (text) => log.push(`banner:${text}`),
    showError: (error) => log.push(`error:${errorText(error)}`),
    showToast: (text, changeId, treeId) => log.push(`toast:${text}|${changeId}|${treeId}`),
    updateActivities: (update) => {
      activities = update(activities);
    },
    track: (event) => {
      tracked.push(event);
      log.push(`track:${event.name}:${"status" in event ? event.status : ""}`);
    },
    refreshTrees: vi.fn(() => Promise.resolve()),
    loadTree: vi.fn(() => Promise.resolve()),
    later: (run) => later.push(run),
    errorText,
  };
  return { context, log, tracked, later, activities: () => activities };
}

describe("a change that succeeds", () => {
  it("walks its row through saving, updating and done, then removes it later", async () => {
    const h = harness();
    const answer = deferred<string>();
    const running = runChange(h.context, () => answer.promise, "Person updated");
    expect(h.activities()).toEqual([
      { id: 1, label: "Person updated", working: "Saving changes…", state: "saving", treeId: "tree-a" },
    ]);
    expect(h.log).toEqual(["banner:"]);

    answer.resolve("p1");
    expect(await running).toBe("p1");
    expect(h.activities()[0].state).toBe("done");
    expect(h.context.refreshTrees).toHaveBeenCalledTimes(1);
    expect(h.context.loadTree).toHaveBeenCalledWith("tree-a");
    expect(h.context.busyKeys.size).toBe(0);

    h.later.forEach((run) => run());
    expect(h.activities()).toEqual([]);
  });

  it("shows updating until both reloads have ended", async () => {
    const h = harness();
    const reload = deferred<void>();
    h.context.loadTree = () => reload.promise;
    const running = runChange(h.context, () => Promise.resolve(null), "Source added");
    await vi.waitFor(() => expect(h.activities()[0].state).toBe("updating"));
    // The lock is free while the view reloads.
    expect(h.context.busyKeys.has("tree-a")).toBe(false);
    reload.reject("Tree not found");
    await running;
    expect(h.activities()[0].state).toBe("done");
  });

  it("calls onCommit, then tracks success, then shows the toast", async () => {
    const h = harness();
    await runChange(h.context, () => Promise.resolve({ id: "t9" }), "Tree created", {
      treeId: null,
      key: "create",
      onCommit: (tree) => h.log.push(`commit:${tree.id}`),
      analytics: {
        success: { name: "tree_created", status: "success" },
        failure: { name: "tree_created", status: "failure" },
      },
      undoChangeId: () => "change-1",
    });
    // A change without a tree never offers undo, even with a change id.
    expect(h.log).toEqual(["banner:", "commit:t9", "track:tree_created:success", "toast:Tree created|change-1|null"]);
    expect(h.context.loadTree).not.toHaveBeenCalled();
  });

  it.each([
    ["refresh off", { refresh: false }, "tree-a", false],
    ["another tree than the open one", { treeId: "tree-b" }, "tree-a", false],
    ["the open tree", {}, "tree-a", true],
  ])("reloads the open tree only when it is the change's tree (%s)", async (_name, options, open, reloads) => {
    const h = harness({ open });
    await runChange(h.context, () => Promise.resolve(null), "Tree renamed", options);
    expect(h.context.refreshTrees).toHaveBeenCalledTimes(1);
    expect((h.context.loadTree as ReturnType<typeof vi.fn>).mock.calls.length > 0).toBe(reloads);
  });

  it("offers undo for the mapped change id of a tree's change", async () => {
    const h = harness();
    await runChange(h.context, () => Promise.resolve("chg-7"), "Review change applied", {
      undoChangeId: (id) => id,
    });
    expect(h.log).toContain("toast:Review change applied|chg-7|tree-a");
  });
});

describe("the lock", () => {
  it("refuses a second change of the same tree without starting it, and lets other keys run", async () => {
    const h = harness();
    const first = deferred<null>();
    const running = runChange(h.context, () => first.promise, "Person updated");
    const second = vi.fn(() => Promise.resolve(null));

    expect(await runChange(h.context, second, "Issue dismissed")).toBeUndefined();
    expect(second).not.toHaveBeenCalled();
    expect(h.log.at(-1)).toBe(`banner:${stillSavingText}`);
    expect(h.activities()).toHaveLength(1);
    expect(h.tracked).toEqual([]);

    // A rename of another tree and a create run beside it.
    const other = runChange(h.context, () => Promise.resolve(null), "Tree renamed", { treeId: "tree-b" });
    const create = runChange(h.context, () => Promise.resolve(null), "Tree created", { treeId: null, key: "create" });
    expect(h.activities()).toHaveLength(3);
    await Promise.all([other, create]);

    first.resolve(null);
    await running;
    expect(h.activities().every((a) => a.state === "done")).toBe(true);
  });

  it.each([
    ["no tree at all", { current: null }, {}, "catalog"],
    ["an explicit null tree", { current: "tree-a" }, { treeId: null }, "catalog"],
    ["an explicit key", { current: "tree-a" }, { key: "restore" }, "restore"],
    ["the open tree by default", { current: "tree-a" }, {}, "tree-a"],
  ])("takes its key from %s", async (_name, where, options, key) => {
    const h = harness(where);
    const hold = deferred<null>();
    void runChange(h.context, () => hold.promise, "Backup created", options);
    expect([...h.context.busyKeys]).toEqual([key]);
    hold.resolve(null);
  });
});

describe("a change that fails", () => {
  it("keeps an error row, calls onError with the row's id, tracks the failure before the banner", async () => {
    const h = harness();
    const onError = vi.fn();
    const result = await runChange(h.context, () => Promise.reject("Enter a name"), "Person added", {
      onError,
      analytics: {
        success: { name: "source_added", status: "success" },
        failure: { name: "source_added", status: "failure" },
      },
    });
    expect(result).toBeUndefined();
    expect(h.activities()).toEqual([
      {
        id: 1,
        label: "Person added",
        working: "Saving changes…",
        state: "error",
        treeId: "tree-a",
        error: "Enter a name",
      },
    ]);
    expect(onError).toHaveBeenCalledWith("Enter a name", 1);
    expect(h.log).toEqual(["banner:", "track:source_added:failure", "error:Enter a name"]);
    expect(h.context.busyKeys.size).toBe(0);
    expect(h.context.refreshTrees).not.toHaveBeenCalled();
    expect(h.later).toEqual([]);
  });
});

describe("default events by label", () => {
  it.each([
    ["Issue dismissed", "dismissed"],
    ["Review item marked reviewed", "marked_reviewed"],
    ["Records marked not duplicates", "marked_reviewed"],
  ])("%s sends issue_reviewed %s", async (label, reviewAction) => {
    const h = harness();
    await runChange(h.context, () => Promise.resolve(null), label);
    await runChange(h.context, () => Promise.reject("x"), label);
    expect(h.tracked).toEqual([
      { name: "issue_reviewed", status: "success", reviewAction },
      { name: "issue_reviewed", status: "failure", reviewAction },
    ]);
  });

  it("other labels send nothing", async () => {
    const h = harness();
    await runChange(h.context, () => Promise.resolve(null), "Person updated");
    expect(h.tracked).toEqual([]);
  });
});

describe("keyboard focus across the reload", () => {
  const target = (name: string): FocusTarget => Object.assign((): HTMLElement | null => null, { label: name });
  const named = (t: unknown): string | null => (t as { label?: string } | null)?.label ?? null;

  const cases: [string, (() => FocusTarget | null) | undefined, string, string | null][] = [
    ["without a choice, the control worked with", undefined, "worked on", "worked on"],
    ["the change's own place", (): FocusTarget => target("next issue"), "worked on", "next issue"],
    ["nowhere when the change says so", (): FocusTarget | null => null, "worked on", null],
  ];
  it.each(cases)("goes to %s, named before the reload starts", async (_case, focusAfter, atStart, expected) => {
    const h = harness();
    const order: string[] = [];
    const wished: (string | null)[] = [];
    h.context.focusAtStart = () => target(atStart);
    h.context.focusAfterReload = (t) => {
      order.push("focus");
      wished.push(named(t));
    };
    h.context.loadTree = vi.fn(() => {
      order.push("reload");
      return Promise.resolve();
    });
    await runChange(h.context, () => Promise.resolve("r"), "Issue dismissed", focusAfter ? { focusAfter } : {});
    expect(wished).toEqual(expected === null ? [] : [expected]);
    expect(order).toEqual(expected === null ? ["reload"] : ["focus", "reload"]);
  });

  it("asks for none when the change fails or reloads nothing", async () => {
    const h = harness();
    const focusAfterReload = vi.fn();
    h.context.focusAtStart = () => target("worked on");
    h.context.focusAfterReload = focusAfterReload;
    await runChange(h.context, () => Promise.reject("Issue is no longer present"), "Issue dismissed");
    await runChange(h.context, () => Promise.resolve(1), "Tree renamed", { refresh: false });
    await runChange(h.context, () => Promise.resolve(1), "Tree created", { treeId: null });
    expect(focusAfterReload).not.toHaveBeenCalled();
  });
});
