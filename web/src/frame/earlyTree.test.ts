import { afterEach, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { outlineFrom, startOpeningLastTree, takeLastOpenedTree, takeTreeOpening } from "./earlyTree";

const core = { people: [{ id: "p1", name: "Ann" }], relationships: [], homePersonId: "p1" };

afterEach(() => {
  takeLastOpenedTree();
  takeTreeOpening("");
  delete window.wendrakeShell;
});

it.each([
  ["the tree opened last", "t1", { core }],
  ["another tree", "t2", null],
])("hands the core asked for at start once, to the first load of %s", async (_name, loaded, expected) => {
  const shell = new FakeShell({ get_last_opened_tree: () => "t1", load_tree_core: () => core });
  shell.install();
  startOpeningLastTree();
  expect(await takeLastOpenedTree()).toBe("t1");
  expect(takeLastOpenedTree()).toBeNull();
  const early = takeTreeOpening(loaded);
  expect(early ? await early : null).toEqual(expected);
  expect(takeTreeOpening("t1")).toBeNull();
  // Asked once the outline, which this shell does not answer, failed.
  await vi.waitFor(() =>
    expect(shell.callsOf("load_tree_core")).toEqual([{ command: "load_tree_core", args: { treeId: "t1" } }]),
  );
});

it("asks for no core when no tree was open, and leaves a failed core to the load that takes it", async () => {
  new FakeShell({ get_last_opened_tree: () => null }).install();
  startOpeningLastTree();
  expect(await takeLastOpenedTree()).toBeNull();
  expect(takeTreeOpening("t1")).toBeNull();

  const failing = new FakeShell({
    get_last_opened_tree: () => "t1",
    load_tree_core: () => {
      throw "Tree not found";
    },
  });
  failing.install();
  startOpeningLastTree();
  await takeLastOpenedTree();
  await expect(takeTreeOpening("t1")).rejects.toBe("Tree not found");
});

it.each([
  ["a tree of many people opens with its outline alone", outlineFrom, false],
  ["a smaller tree opens with its core", outlineFrom - 1, true],
])("%s", async (_name, peopleCount, coreAsked) => {
  const outline = { peopleCount, relationshipCount: 3, homePersonId: null, firstPersonId: "p1", hasPerson: false };
  const shell = new FakeShell({ get_last_opened_tree: () => "t1", get_tree_outline: () => outline, load_tree_core: () => core });
  shell.install();
  startOpeningLastTree();
  await takeLastOpenedTree();
  expect(await takeTreeOpening("t1")).toEqual(coreAsked ? { core } : { outline });
  expect(shell.callsOf("load_tree_core")).toHaveLength(coreAsked ? 1 : 0);
});
