import { afterEach, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { startOpeningLastTree, takeLastOpenedTree, takeTreeCore } from "./earlyTree";

const core = { people: [{ id: "p1", name: "Ann" }], relationships: [], homePersonId: "p1" };

afterEach(() => {
  takeLastOpenedTree();
  takeTreeCore("");
  delete window.wendrakeShell;
});

it.each([
  ["the tree opened last", "t1", core],
  ["another tree", "t2", null],
])("hands the core asked for at start once, to the first load of %s", async (_name, loaded, expected) => {
  const shell = new FakeShell({ get_last_opened_tree: () => "t1", load_tree_core: () => core });
  shell.install();
  startOpeningLastTree();
  expect(await takeLastOpenedTree()).toBe("t1");
  expect(takeLastOpenedTree()).toBeNull();
  const early = takeTreeCore(loaded);
  expect(early ? await early : null).toEqual(expected);
  expect(takeTreeCore("t1")).toBeNull();
  expect(shell.callsOf("load_tree_core")).toEqual([{ command: "load_tree_core", args: { treeId: "t1" } }]);
});

it("asks for no core when no tree was open, and leaves a failed core to the load that takes it", async () => {
  new FakeShell({ get_last_opened_tree: () => null }).install();
  startOpeningLastTree();
  expect(await takeLastOpenedTree()).toBeNull();
  expect(takeTreeCore("t1")).toBeNull();

  const failing = new FakeShell({
    get_last_opened_tree: () => "t1",
    load_tree_core: () => {
      throw "Tree not found";
    },
  });
  failing.install();
  startOpeningLastTree();
  await takeLastOpenedTree();
  await expect(takeTreeCore("t1")).rejects.toBe("Tree not found");
});
