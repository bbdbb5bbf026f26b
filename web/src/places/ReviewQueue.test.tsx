import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ReviewQueue } from "./ReviewQueue";
import { longestDrawnList, queueRowHeight, type PlaceReviewItem } from "./resolverLogic";

const entry = (i: number): PlaceReviewItem => ({
  factId: `f${i}`,
  personId: `p${i}`,
  personName: `Person ${i}`,
  eventType: "birth",
  eventDate: "",
  rawPlace: `Place ${i}`,
  familyContext: "",
  reason: "no_match",
  status: "pending",
  candidates: [],
});

// jsdom lays nothing out: the list counts as 800 pixels high, the harness's assumed viewport.
const viewport = 800;

function drawn() {
  const list = screen.getByRole("list", { name: "Place review queue" });
  const items = within(list).getAllByRole("listitem", { hidden: true });
  const spacers = items.filter((li) => li.classList.contains("resolver-queue-spacer"));
  const rows = items.filter((li) => !li.classList.contains("resolver-queue-spacer"));
  const heights = spacers.map((li) => parseFloat(li.style.height));
  const lead = items[0].classList.contains("resolver-queue-spacer") ? heights[0] : 0;
  const total = heights.reduce((a, b) => a + b, 0) + rows.length * queueRowHeight;
  const positions = rows.map((li) => Number(li.getAttribute("aria-posinset")));
  // Where each drawn entry's top sits in the drawn list.
  const topOf = (position: number) => lead + (position - positions[0]) * queueRowHeight;
  return { list, rows, positions, total, topOf };
}

async function scrollTo(list: HTMLElement, offset: number) {
  list.scrollTop = offset;
  await act(async () => fireEvent.scroll(list));
}

afterEach(cleanup);

describe("a queue longer than the page can lay out", () => {
  const count = 1_000_000;

  it("is drawn within the longest list and reaches its last entry", async () => {
    render(<ReviewQueue count={count} itemAt={entry} index={0} onSelect={() => {}} />);
    let now = drawn();
    expect(now.total).toBeCloseTo(longestDrawnList, 3);
    expect(now.positions[0]).toBe(1);
    expect(now.rows.length).toBeLessThan(40);

    // Scrolled to the end: the last entry ends where the drawn list ends.
    await scrollTo(now.list, longestDrawnList - viewport);
    now = drawn();
    expect(now.positions.at(-1)).toBe(count);
    expect(now.topOf(count) + queueRowHeight).toBeCloseTo(longestDrawnList, 3);
    expect(now.total).toBeCloseTo(longestDrawnList, 3);

    // In between, the entries in view are those of the same share of the whole queue, one after
    // another at the entries' own pitch, covering the viewport.
    for (const share of [0.25, 0.5, 0.9]) {
      const offset = Math.round((longestDrawnList - viewport) * share);
      await scrollTo(now.list, offset);
      now = drawn();
      const wholeOffset = (offset * (count * queueRowHeight - viewport)) / (longestDrawnList - viewport);
      const first = Math.floor(wholeOffset / queueRowHeight) + 1;
      expect(now.positions).toContain(first);
      expect(now.topOf(first)).toBeLessThanOrEqual(offset);
      expect(now.topOf(first) + queueRowHeight).toBeGreaterThan(offset);
      expect(now.topOf(now.positions.at(-1)!) + queueRowHeight).toBeGreaterThanOrEqual(offset + viewport);
      expect(now.total).toBeCloseTo(longestDrawnList, 3);
    }
  });

  it("scrolls a far current entry whole into view", async () => {
    const { rerender } = render(<ReviewQueue count={count} itemAt={entry} index={0} onSelect={() => {}} />);
    for (const index of [900_000, count - 1, 10, 577_000]) {
      rerender(<ReviewQueue count={count} itemAt={entry} index={index} onSelect={() => {}} />);
      await act(async () => {});
      const now = drawn();
      const current = screen.getByRole("button", { current: true });
      expect(current.textContent).toContain(`Place ${index}`);
      const top = now.topOf(index + 1);
      expect(top).toBeGreaterThanOrEqual(now.list.scrollTop);
      expect(top + queueRowHeight).toBeLessThanOrEqual(now.list.scrollTop + viewport);
    }
  });

  it("leaves a queue that fits drawn as before", async () => {
    const fits = Math.floor(longestDrawnList / queueRowHeight);
    render(<ReviewQueue count={fits} itemAt={entry} index={0} onSelect={() => {}} />);
    const now = drawn();
    expect(now.total).toBe(fits * queueRowHeight);
    await scrollTo(now.list, 1000 * queueRowHeight);
    expect(drawn().topOf(1001)).toBe(1000 * queueRowHeight);
  });
});
