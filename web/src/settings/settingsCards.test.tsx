import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ChangeHistoryCard, subjectsLine } from "./ChangeHistoryCard";
import { providerStatusText } from "./SourceDirectoryCard";

afterEach(cleanup);

describe("source directory", () => {
  it.each([
    ["enabled", "Enabled"],
    ["key_required", "Key Required"],
    ["link_only", "Link Only"],
    ["", ""],
  ])("status %j reads %j", (status, text) => expect(providerStatusText(status)).toBe(text));
});

describe("change history", () => {
  it("labels subjects by kind and joins them", () => {
    expect(
      subjectsLine([
        { kind: "person", id: "1", label: "Ann Lee" },
        { kind: "branch", id: null, label: "3 people" },
        { kind: "source", id: "s", label: "Census" },
        { kind: "tree", id: "t", label: "Lee" },
      ]),
    ).toBe("Person: Ann Lee · Context: 3 people · Source: Census · Tree: Lee");
    expect(subjectsLine([])).toBeNull();
  });

  it("lists both people of a merge, and of its undo, as people without their roles", () => {
    expect(
      subjectsLine([
        { kind: "kept", id: "1", label: "John Smith", role: "Kept" },
        { kind: "merged", id: "2", label: "John Smith", role: "Merged" },
      ]),
    ).toBe("Person: John Smith · Person: John Smith");
  });

  it("marks entries without subjects and offers undo only where it is possible", () => {
    render(
      <ChangeHistoryCard
        changes={[
          { id: "1", summary: "Renamed tree", subjects: [], canUndo: false, createdAt: "2026-03-01T10:00:00+00:00" },
          { id: "2", summary: "Removed a fact", subjects: [{ kind: "person", id: "p", label: "Ann" }], canUndo: true },
        ]}
        onUndo={() => {}}
      />,
    );
    expect(screen.getByText("Person details were not recorded for this earlier entry.")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /Undo/ })).toHaveLength(1);
  });
});
