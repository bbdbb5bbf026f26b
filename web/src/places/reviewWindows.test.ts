import { describe, expect, it } from "vitest";
import { pagesOf, ReadQueue } from "./reviewWindows";
import type { PlaceReviewItem } from "./resolverLogic";

const items = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ factId: `f${from + i}` }) as PlaceReviewItem);

describe("reviewWindows", () => {
  it("names the pages that hold a range of entries", () => {
    const cases: [number, number, number[]][] = [
      [0, 0, []],
      [5, 5, []],
      [0, 1, [0]],
      [0, 10, [0]],
      [9, 11, [0, 1]],
      [10, 30, [1, 2]],
      [25, 26, [2]],
    ];
    for (const [start, end, pages] of cases) expect(pagesOf(start, end, 10), `${start}-${end}`).toEqual(pages);
  });

  it("finds each entry in the window read for it, and nothing where none was read", () => {
    const first = ReadQueue.of({ total: 25, start: 0, items: items(0, 10), eventTypes: ["birth"], countries: [] }, 10);
    const queue = first.with({ total: 25, start: 20, items: items(20, 5), eventTypes: ["birth"], countries: [] });
    expect([0, 9, 20, 24].map((i) => queue.at(i)?.factId)).toEqual(["f0", "f9", "f20", "f24"]);
    expect([10, 19, 25].map((i) => queue.at(i))).toEqual([undefined, undefined, undefined]);
    expect([queue.has(0), queue.has(1), queue.has(2)]).toEqual([true, false, true]);
    // Taking a window in leaves the queue it came from as it was.
    expect(first.has(2)).toBe(false);
    expect(queue.total).toBe(25);
    expect(queue.eventTypes).toEqual(["birth"]);
  });
});
