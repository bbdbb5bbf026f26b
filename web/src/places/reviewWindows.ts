// The resolver's queue read a window at a time: a large tree's queue runs to hundreds of thousands of
// items, of which the view shows a few dozen and the current item's details.
import type { PlaceReviewWindow } from "../lib/types";
import type { PlaceReviewItem } from "./resolverLogic";

export type ReviewWindow = PlaceReviewWindow;

/** How many items one read brings. */
export const reviewPageSize = 100;

/** The pages holding the entries from `start` to `end` (excluded). */
export function pagesOf(start: number, end: number, pageSize = reviewPageSize): number[] {
  const pages: number[] = [];
  if (end <= start) return pages;
  for (let p = Math.floor(start / pageSize); p <= Math.floor((end - 1) / pageSize); p++) pages.push(p);
  return pages;
}

/** The queue as read so far: its length, its filter options and the pages of items read. */
export class ReadQueue {
  constructor(
    readonly total: number,
    readonly eventTypes: string[],
    readonly countries: string[],
    private readonly pages: ReadonlyMap<number, PlaceReviewItem[]> = new Map(),
    private readonly pageSize = reviewPageSize,
  ) {}

  static of(window: ReviewWindow, pageSize = reviewPageSize): ReadQueue {
    return new ReadQueue(window.total, window.eventTypes, window.countries, new Map(), pageSize).with(window);
  }

  /** The queue's first items alone, found before the queue was read: as long as only they are
   * known, they are all it shows. */
  static firstItems(items: PlaceReviewItem[], pageSize = reviewPageSize): ReadQueue {
    return ReadQueue.of({ total: items.length, start: 0, items, eventTypes: [], countries: [] }, pageSize);
  }

  /** The same queue with a window's items taken in (a window starts at a page's start). */
  with(window: ReviewWindow): ReadQueue {
    const pages = new Map(this.pages);
    pages.set(Math.floor(window.start / this.pageSize), window.items);
    return new ReadQueue(this.total, this.eventTypes, this.countries, pages, this.pageSize);
  }

  has(page: number): boolean {
    return this.pages.has(page);
  }

  at(index: number): PlaceReviewItem | undefined {
    return this.pages.get(Math.floor(index / this.pageSize))?.[index % this.pageSize];
  }
}
