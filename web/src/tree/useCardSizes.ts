// The drawn sizes of the canvas's cards, which the layout needs to place connectors and branches.
import { useLayoutEffect, useState, type RefObject } from "react";
import type { Person } from "../lib/types";
import type { Size } from "./layout";

const sameSize = (a: Size | undefined, b: Size) => !!a && a.width === b.width && a.height === b.height;

/** Sizes by person id of the cards in `cards`, watched afresh for each new layout or new records;
 * sizes are stored only when they differ, so stable cards cause no renders. */
export function useCardSizes(cards: RefObject<Map<string, HTMLElement>>, layout: object, people: Person[]): Map<string, Size> {
  const [cardSizes, setCardSizes] = useState<Map<string, Size>>(() => new Map());
  useLayoutEffect(() => {
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      setCardSizes((current) => {
        let next: Map<string, Size> | null = null;
        for (const entry of entries) {
          const id = (entry.target as HTMLElement).dataset.personId;
          if (!id) continue;
          const size = { width: entry.contentRect.width, height: entry.contentRect.height };
          if (sameSize((next ?? current).get(id), size)) continue;
          next ??= new Map(current);
          next.set(id, size);
        }
        return next ?? current;
      });
    });
    for (const element of cards.current.values()) observer.observe(element);
    return () => observer.disconnect();
  }, [cards, layout, people]);
  return cardSizes;
}
