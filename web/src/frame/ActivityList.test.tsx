import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ActivityList } from "./ActivityList";
import type { Activity } from "./changeRunner";
import type { ImportState } from "./types";

afterEach(cleanup);

const handlers = () => ({
  onOpenImportedTree: vi.fn(),
  onRetryImport: vi.fn(),
  onDismissImport: vi.fn(),
  onReopenDraft: vi.fn(),
  onDiscardDraft: vi.fn(),
});

const running = (progress: ImportState["progress"]): ImportState => ({
  state: "running",
  path: "/home/a/lee.ged",
  name: "Lee family",
  progress,
});

describe("import row", () => {
  it.each([
    [running({ phase: "people", completed: 40, total: 120 }), ["Importing people", "40 of 120"]],
    [running({ phase: "reading", completed: 0, total: 0 }), ["Reading GEDCOM", "You can keep using other trees."]],
    [running({ phase: "relationships", completed: 3, total: 9 }), ["Connecting families", "3 of 9"]],
    [
      { ...running({ phase: "finalizing", completed: 1, total: 1 }), state: "done", treeId: "t1" } as ImportState,
      ["Lee family imported", "Your new tree is ready."],
    ],
    [
      { ...running({ phase: "facts", completed: 1, total: 2 }), state: "error", error: "Not a GEDCOM file" } as ImportState,
      ["Import failed", "Not a GEDCOM file"],
    ],
  ])("shows %#", (importState, texts) => {
    render(<ActivityList importState={importState} activities={[]} {...handlers()} />);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    // A running import cannot be dismissed.
    expect(screen.queryByRole("button", { name: "Dismiss import status" }) === null).toBe(importState.state === "running");
  });

  it("opens the imported tree and retries a failed import", () => {
    const h = handlers();
    const { rerender } = render(
      <ActivityList
        importState={{ ...running({ phase: "people", completed: 1, total: 1 }), state: "done", treeId: "t1" }}
        activities={[]}
        {...h}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Open tree" }));
    expect(h.onOpenImportedTree).toHaveBeenCalledWith("t1");
    rerender(
      <ActivityList
        importState={{ ...running({ phase: "people", completed: 1, total: 1 }), state: "error", error: "x" }}
        activities={[]}
        {...h}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(h.onRetryImport).toHaveBeenCalled();
  });
});

describe("change rows", () => {
  const base = { label: "Person updated", working: "Saving changes…", treeId: "t" };

  it.each([
    ["saving", "Saving changes…", false],
    ["updating", "Person updated · Updating view…", false],
    ["done", "Person updated", true],
    ["error", "Person updated failed", true],
  ] as const)("%s reads %s", (state, headline, dismissible) => {
    render(<ActivityList importState={null} activities={[{ id: 1, ...base, state }]} {...handlers()} />);
    expect(screen.getByText(headline)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Dismiss Person updated status" }) !== null).toBe(dismissible);
  });

  it("offers a failed save's draft back, or its discarding", () => {
    const h = handlers();
    const failed: Activity = { id: 4, ...base, state: "error", error: "Enter a name", recoverable: true };
    render(<ActivityList importState={null} activities={[failed]} {...h} />);
    expect(screen.getByText("Enter a name")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reopen draft" }));
    fireEvent.click(screen.getByRole("button", { name: "Discard saved draft" }));
    expect(h.onReopenDraft).toHaveBeenCalledWith(4);
    expect(h.onDiscardDraft).toHaveBeenCalledWith(4);
  });

  it("shows nothing without an import or a change", () => {
    const { container } = render(<ActivityList importState={null} activities={[]} {...handlers()} />);
    expect(container.innerHTML).toBe("");
  });
});
