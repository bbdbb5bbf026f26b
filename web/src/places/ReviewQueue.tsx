// The resolver's list of the queue. A large tree's queue holds hundreds of thousands of entries, too
// many to draw at once: only those in and near the visible part of the list are drawn, between two
// spacers that keep the list its full length, and each entry tells assistive technology its place in
// the whole queue. An entry not yet read is drawn as an empty row of the same size. A queue longer
// than the page can lay out is drawn shorter, its scroll position stretched over the whole queue.
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import {
  longestDrawnList,
  offsetShowing,
  queueRowHeight,
  queueStripGap,
  queueStripStride,
  queueWindow,
  stretchedList,
  type PlaceReviewItem,
} from "./resolverLogic";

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

function scrolledBy(list: HTMLElement, horizontal: boolean) {
  const offset = horizontal ? list.scrollLeft : list.scrollTop;
  const size = (horizontal ? list.clientWidth : list.clientHeight) || assumedViewport;
  return { offset, size };
}

// Where a stretched list is scrolled to, read again on every scroll: its entries move against the
// list at another pace than the list itself, so they are placed anew at each step.
function useStretchedScroll(listRef: RefObject<HTMLUListElement | null>, stretched: boolean, horizontal: boolean) {
  const [scrolled, setScrolled] = useState({ offset: 0, size: assumedViewport });
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !stretched) return;
    const read = () =>
      setScrolled((was) => {
        const now = scrolledBy(list, horizontal);
        return now.offset === was.offset && now.size === was.size ? was : now;
      });
    read();
    list.addEventListener("scroll", read, { passive: true });
    return () => list.removeEventListener("scroll", read);
  }, [listRef, stretched, horizontal]);
  return scrolled;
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
  const length = count * stride;
  const stretched = length > longestDrawnList;
  const scrolled = useStretchedScroll(listRef, stretched, narrow);
  // A stretched list places its entries itself; the virtualizer keeps to the lists it can lay out.
  const virtualizer = useVirtualizer({
    count: stretched ? 0 : count,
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
    const drawn = scrolledBy(list, narrow);
    const stretch = stretchedList(length, drawn.size);
    const now = stretch.toWhole(drawn.offset);
    const offset = offsetShowing(index, now, drawn.size, stride);
    if (offset === now) return;
    // Rounded towards the side that keeps the entry whole in view.
    let to = stretch.toDrawn(offset);
    if (stretch.stretched) to = offset < now ? Math.floor(to) : Math.ceil(to);
    scrollList(list, to, narrow);
  }, [index, current?.factId, count, stride, narrow, length]);

  // The entries drawn, and how far into the drawn list the first of them sits.
  let start: number;
  let end: number;
  let lead: number;
  let drawnLength = length;
  if (stretched) {
    const stretch = stretchedList(length, scrolled.size);
    const whole = stretch.toWhole(scrolled.offset);
    ({ start, end } = queueWindow(count, whole, scrolled.size, stride));
    lead = scrolled.offset + start * stride - whole;
    // Entries that would sit before the list's start are out of view anyway.
    if (lead < 0) {
      const past = Math.min(end - start, Math.ceil(-lead / stride));
      start += past;
      lead += past * stride;
    }
    drawnLength = stretch.drawnSize;
  } else {
    const shown = virtualizer.getVirtualItems();
    start = shown.length > 0 ? shown[0].index : 0;
    end = shown.length > 0 ? shown[shown.length - 1].index + 1 : 0;
    lead = start * stride;
  }
  useEffect(() => {
    onShow?.(start, end);
  }, [onShow, start, end]);

  const spacer = (pixels: number) => {
    if (pixels <= 0) return undefined;
    // In the strip the gap after a spacer stands for one entry's gap.
    const size = narrow ? Math.max(0, pixels - queueStripGap) : pixels;
    return narrow ? { width: size, minWidth: size } : { height: size };
  };
  const before = spacer(lead);
  const after = spacer(drawnLength - lead - (end - start) * stride);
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
            // A text longer than the column reads whole on hover.
            title={`${item.rawPlace}\n${item.personName} · ${item.eventType}`}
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
