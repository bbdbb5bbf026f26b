import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { peopleQuery, usePeopleWindow } from "./usePeopleWindow";

const ann = { id: "a", name: "Ann", facts: [] };

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().hold("list_people_window");
  shell.install();
});
afterEach(() => cleanup());

type Props = { treeId: string; shown: boolean; search: string; changed: unknown };

function render(initial: Props) {
  return renderHook((p: Props) => usePeopleWindow(p.treeId, p.shown, p.search, null, p.changed, 200), {
    initialProps: initial,
  });
}

describe("the People view's rows", () => {
  it("are read only while the view is in front, and again when the tree's data changes", async () => {
    const hook = render({ treeId: "t1", shown: false, search: "", changed: 1 });
    expect(shell.callsOf("list_people_window")).toHaveLength(0);
    hook.rerender({ treeId: "t1", shown: true, search: "", changed: 1 });
    await act(async () => shell.take("list_people_window").resolve({ total: 1, offset: 0, people: [ann] }));
    expect(hook.result.current).toEqual({ total: 1, people: [ann], error: null });
    hook.rerender({ treeId: "t1", shown: true, search: "", changed: 2 });
    expect(shell.callsOf("list_people_window")).toHaveLength(2);
  });

  it("keep nothing of the tree shown before, and take no late answer of it", async () => {
    const hook = render({ treeId: "t1", shown: true, search: "", changed: 1 });
    const late = shell.take("list_people_window");
    hook.rerender({ treeId: "t2", shown: true, search: "", changed: 1 });
    await act(async () => late.resolve({ total: 1, offset: 0, people: [ann] }));
    expect(hook.result.current).toEqual({ total: null, people: [], error: null });
    await act(async () => shell.take("list_people_window").resolve({ total: 0, offset: 0, people: [] }));
    expect(hook.result.current.total).toBe(0);
  });

  it("take only the answer to the latest search", async () => {
    const hook = render({ treeId: "t1", shown: true, search: "a", changed: 1 });
    const first = shell.take("list_people_window");
    hook.rerender({ treeId: "t1", shown: true, search: "An", changed: 1 });
    const second = shell.take("list_people_window");
    expect([first.args.query, second.args.query]).toEqual(["a", "an"]);
    await act(async () => second.resolve({ total: 1, offset: 0, people: [ann] }));
    await act(async () => first.resolve({ total: 0, offset: 0, people: [] }));
    expect(hook.result.current.total).toBe(1);
  });
});

describe("the query sent", () => {
  it.each([
    ["", ""],
    ["  Ann ", "ann"],
    ["ÉLISE", "élise"],
    ["ΟΔΥΣΣΕΥΣ", "οδυσσευς"],
    ["\u00a0Zoë\t", "zoë"],
  ])("for %j is %j", (typed, sent) => expect(peopleQuery(typed)).toBe(sent));
});
