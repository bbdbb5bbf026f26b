// The resolver's list of the queue. A large tree's queue holds hundreds of thousands of entries, too
// many to draw at once: only those in and near the visible part of the list are drawn, between two
// spacers that keep the list its full length, and each entry tells assistive technology its place in
// the whole queue. An entry not yet read is drawn as an empty row of the same size.
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { offsetShowing, queueRowHeight, queueStripGap, queueStripStride, type PlaceReviewItem } from "./resolverLogic";

// The narrow layout (places.css) lays the queue out as a horizontal strip.
const narrowQuery = "(max-width: 900px)";
function subscribeNarrow(onChange: () => void) {
  const query = typeof window.matchMedia === "function" ? window.matchMedia(narrowQuery) : null;
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}
function isNarrow() {
  return typeof window.matchMedia === "function" && window.matchMedia(narrowQuery).matches;
}

// Until the list has been laid out (and in a page without layout) it is taken to show this much.
const assumedViewport = 800;

type ListVirtualizer = Virtualizer<HTMLUListElement, Element>;

// A list not laid out yet measures nothing; it is then taken to be of the assumed size.
function observeRect(instance: ListVirtualizer, cb: (rect: { width: number; height: number }) => void) {
  return observeElementRect(instance, (rect) =>
    cb(rect.width > 0 && rect.height > 0 ? rect : { width: assumedViewport, height: assumedViewport }),
  );
}

// The offset is set on the list itself (WebKitGTK and the test page both take it), and the list is
// told at once, so that the entries drawn next are those now in view.
function scrollList(list: HTMLElement | null, offset: number, horizontal: boolean) {
  if (!list) return;
  if (horizontal) list.scrollLeft = offset;
  else list.scrollTop = offset;
  list.dispatchEvent(new Event("scroll"));
}

export function ReviewQueue({
  count,
  itemAt,
  index,
  onSelect,
  onShow,
}: {
  count: number;
  itemAt(index: number): PlaceReviewItem | undefined;
  index: number;
  onSelect(index: number): void;
  /** The entries drawn now (end excluded), for whoever reads them. */
  onShow?(start: number, end: number): void;
}) {
  const listRef = useRef<HTMLUListElement>(null);
  const narrow = useSyncExternalStore(subscribeNarrow, isNarrow);
  const stride = narrow ? queueStripStride : queueRowHeight;
  const virtualizer = useVirtualizer({
    count,
    horizontal: narrow,
    getScrollElement: () => listRef.current,
    estimateSize: () => stride,
    overscan: 8,
    initialRect: { width: assumedViewport, height: assumedViewport },
    observeElementRect: observeRect,
    scrollToFn: (offset, _options, instance) => scrollList(instance.scrollElement, offset, narrow),
  });

  // The current entry is scrolled into view whenever it changes (another position, or another queue
  // that puts another item at the same position), before the frame is painted.
  const current = itemAt(index);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const now = narrow ? list.scrollLeft : list.scrollTop;
    const viewport = (narrow ? list.clientWidth : list.clientHeight) || assumedViewport;
    const offset = offsetShowing(index, now, viewport, stride);
    if (offset !== now) scrollList(list, offset, narrow);
  }, [index, current?.factId, count, stride, narrow]);

  const shown = virtualizer.getVirtualItems();
  const start = shown.length > 0 ? shown[0].index : 0;
  const end = shown.length > 0 ? shown[shown.length - 1].index + 1 : 0;
  useEffect(() => {
    onShow?.(start, end);
  }, [onShow, start, end]);

  const spacer = (entries: number) => {
    if (entries === 0) return undefined;
    // In the strip the gap after a spacer stands for one entry's gap.
    const size = narrow ? entries * stride - queueStripGap : entries * stride;
    return narrow ? { width: size, minWidth: size } : { height: size };
  };
  const before = spacer(start);
  const after = spacer(count - end);
  const rows = [];
  for (let i = start; i < end; i++) {
    const item = itemAt(i);
    rows.push(
      <li key={item?.factId ?? `row:${i}`} aria-setsize={count} aria-posinset={i + 1}>
        {item ? (
          <button
            type="button"
            className={i === index ? "is-current" : undefined}
            aria-current={i === index ? "true" : undefined}
            onClick={() => onSelect(i)}
          >
            <strong>{item.rawPlace}</strong>
            <span>
              {item.personName} · {item.eventType}
            </span>
          </button>
        ) : (
          <button type="button" className="resolver-queue-waiting" disabled aria-busy="true">
            <strong>…</strong>
          </button>
        )}
      </li>,
    );
  }
  return (
    <ul ref={listRef} className="resolver-queue" aria-label="Place review queue">
      {before ? <li className="resolver-queue-spacer" aria-hidden="true" style={before} /> : null}
      {rows}
      {after ? <li className="resolver-queue-spacer" aria-hidden="true" style={after} /> : null}
    </ul>
  );
}
