// A view that names the frame's handlers in its effects must not start its work again when the
// frame redraws (an error shown, a toast, the theme switched, a list arriving): the place resolver
// once fetched its whole queue again on every such redraw.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode, useEffect, useRef } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { App } from "./App";
import { catalogShell } from "./test/fakeShell";
import type { TreeViewsFrame } from "./TreeViews";

const seen = vi.hoisted(() => ({ commits: 0, starts: 0, changed: new Set<string>() }));

// The views of an open tree are replaced by one that starts its work from every handler of the frame.
vi.mock("./TreeViews", () => ({
  TreeViews: ({ frame }: { frame: TreeViewsFrame }) => <WorkingView frame={frame} />,
}));

// A number for each function seen, the same for as long as the function lives.
const identities = new WeakMap<object, number>();
let identitiesGiven = 0;
function identityOf(value: unknown): number {
  const fn = value as object;
  if (!identities.has(fn)) identities.set(fn, ++identitiesGiven);
  return identities.get(fn)!;
}

function WorkingView({ frame }: { frame: TreeViewsFrame }) {
  const handlers = Object.entries(frame)
    .filter(([, value]) => typeof value === "function")
    .sort(([a], [b]) => (a < b ? -1 : 1));
  const before = useRef<Map<string, unknown> | null>(null);
  useEffect(() => {
    for (const [name, handler] of handlers) {
      if (before.current && before.current.get(name) !== handler) seen.changed.add(name);
    }
    before.current = new Map(handlers);
    seen.commits++;
  });
  // Every handler is a dependency, as a view's effect that calls it would name it: the key changes
  // when any handler's identity does.
  const handlerKey = handlers.map(([, handler]) => identityOf(handler)).join(",");
  useEffect(() => {
    seen.starts++;
  }, [handlerKey]);
  return (
    <div>
      <button type="button" onClick={() => frame.showError("The tree could not be read")}>
        fail
      </button>
      <button type="button" onClick={() => frame.showToast("Saved", null, frame.treeId)}>
        toast
      </button>
    </div>
  );
}

beforeEach(() => {
  window.localStorage.clear();
  seen.commits = 0;
  seen.starts = 0;
  seen.changed.clear();
});
afterEach(() => {
  cleanup();
  delete window.wendrakeShell;
});

it("hands the views the same handlers on every redraw of the frame", async () => {
  const catalog = catalogShell([{ id: "t1", name: "Lee family", peopleCount: 1 }]);
  catalog.setLastOpened("t1");
  catalog.shell.hold("list_intentional_disconnected_groups").install();
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await screen.findByRole("button", { name: "fail" });
  const startsWhenShown = seen.starts;
  const commitsWhenShown = seen.commits;

  // A list arriving, an error shown and dismissed, a toast, the theme switched: each redraws the frame.
  await act(async () => {
    for (const _call of catalog.shell.callsOf("list_intentional_disconnected_groups")) {
      catalog.shell.take("list_intentional_disconnected_groups").resolve(["group-1"]);
    }
  });
  fireEvent.click(screen.getByRole("button", { name: "fail" }));
  expect(await screen.findByText("The tree could not be read")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
  await waitFor(() => expect(screen.queryByText("The tree could not be read")).toBeNull());
  fireEvent.click(screen.getByRole("button", { name: "toast" }));
  expect(await screen.findByText("Saved")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: /^Switch to (dark|light) mode$/ }));

  expect(seen.commits).toBeGreaterThan(commitsWhenShown + 3);
  expect([...seen.changed]).toEqual([]);
  expect(seen.starts).toBe(startsWhenShown);
});
