// Lists that grow with the tree, drawn a screenful first: how many of `total` entries to draw now.
// When a list grows, the render that shows it draws at most `first` entries, and the whole list
// follows in a background render that typing and clicks interrupt; a list that shrinks or stays
// is drawn whole at once.
import { useDeferredValue } from "react";

export function useDrawnCount(total: number, first: number): number {
  const deferred = useDeferredValue(total);
  return Math.max(Math.min(total, first), Math.min(deferred, total));
}
