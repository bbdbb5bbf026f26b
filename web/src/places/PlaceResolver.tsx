// The "Resolve places" sub-view: the place review queue one item at a time, with the offline
// candidates, a manual gazetteer search and the local model's suggestions. Decisions go straight to
// the backend; the recorded place text changes only when the reviewer edits it here.
import { Check, CircleAlert, LoaderCircle, Pencil, RotateCcw, Search, SkipForward } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { PlaceAiPanel } from "../ai/PlaceAiPanel";
import type { PlaceAiStatus } from "../ai/placeAi";
import { Button, Input } from "../components/ui";
import { afterNextPaint } from "../lib/afterPaint";
import { api } from "../lib/api";
import { useLatestRequest } from "../lib/useLatestRequest";
import {
  blankResolution,
  canApprove,
  candidateFromHit,
  confidenceOptions,
  coordinateFromText,
  coordinateText,
  unreadableCoordinateText,
  countryOptions,
  dotPosition,
  editField,
  eventOptions,
  lowConfidenceQuestion,
  nextIndex,
  offsetShowing,
  personWithPlace,
  queueRowHeight,
  queueStripGap,
  queueStripStride,
  queueWindow,
  reasonOptions,
  reasonText,
  resolutionFromCandidate,
  trimPlace,
  type PlaceCandidate,
  type PlaceResolutionInput,
  type PlaceResolutionSummary,
  type PlaceReviewFilter,
  type PlaceReviewItem,
} from "./resolverLogic";
import "./places.css";

interface Props {
  treeId: string;
  model: string;
  onError(error: unknown): void;
}

function FilterSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: [string, string][];
  onChange(value: string): void;
}) {
  return (
    <label className="resolver-filter">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map(([text, v]) => (
          <option key={`${text}:${v}`} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Coordinate({
  label,
  value,
  onChange,
}: {
  label: string;
  value: number | null;
  onChange(value: number | null): void;
}) {
  // The field keeps the text as typed: a number field would drop "52,2" and show nothing, and a
  // half-typed "-" or "52," would vanish under the user's cursor.
  const [text, setText] = useState(() => coordinateText(value));
  const noteId = useId();
  // A value set from outside (a chosen candidate, Revert) replaces the text; the echo of the
  // user's own typing does not.
  useEffect(() => {
    setText((typed) => {
      const read = coordinateFromText(typed);
      const same = read === value || (read === null && (value === null || Number.isNaN(value)));
      return same ? typed : coordinateText(value === null || Number.isNaN(value) ? null : value);
    });
  }, [value]);
  const unreadable = text.trim() !== "" && coordinateFromText(text) === null;
  return (
    <label className="resolver-field">
      <span>{label}</span>
      <Input
        type="text"
        inputMode="decimal"
        autoComplete="off"
        spellCheck={false}
        value={text}
        aria-invalid={unreadable || undefined}
        aria-describedby={unreadable ? noteId : undefined}
        onChange={(e) => {
          setText(e.target.value);
          onChange(coordinateFromText(e.target.value));
        }}
      />
      {unreadable ? (
        <span id={noteId} className="resolver-field-note" role="status">
          {unreadableCoordinateText}
        </span>
      ) : null}
    </label>
  );
}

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

// A large tree's queue holds well over 100,000 entries, too many to draw at once: only those in and
// near the visible part of the list are drawn, between two spacers that keep the list its full
// length, and each entry tells assistive technology its place in the whole queue.
function ReviewQueue({
  items,
  index,
  onSelect,
}: {
  items: PlaceReviewItem[];
  index: number;
  onSelect(index: number): void;
}) {
  const listRef = useRef<HTMLUListElement>(null);
  const narrow = useSyncExternalStore(subscribeNarrow, isNarrow);
  const stride = narrow ? queueStripStride : queueRowHeight;
  const [view, setView] = useState({ offset: 0, viewport: 0 });

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return null;
    return narrow
      ? { offset: list.scrollLeft, viewport: list.clientWidth }
      : { offset: list.scrollTop, viewport: list.clientHeight };
  }, [narrow]);

  const onScroll = () => {
    const now = measure();
    if (now) setView((old) => (old.offset === now.offset && old.viewport === now.viewport ? old : now));
  };

  useEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(onScroll);
    observer.observe(list);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [measure]);

  // The current entry is scrolled into view whenever it changes (another position, or another queue
  // that puts another item at the same position), before the frame is painted.
  useLayoutEffect(() => {
    const list = listRef.current;
    const now = measure();
    if (!list || !now) return;
    const offset = offsetShowing(index, now.offset, now.viewport || assumedViewport, stride);
    if (offset !== now.offset) {
      if (narrow) list.scrollLeft = offset;
      else list.scrollTop = offset;
    }
    setView({ offset, viewport: now.viewport });
  }, [index, items, stride, narrow, measure]);

  const { start, end } = queueWindow(items.length, view.offset, view.viewport || assumedViewport, stride);
  const spacer = (entries: number) => {
    if (entries === 0) return undefined;
    // In the strip the gap after a spacer stands for one entry's gap.
    const size = narrow ? entries * stride - queueStripGap : entries * stride;
    return narrow ? { width: size, minWidth: size } : { height: size };
  };
  const before = spacer(start);
  const after = spacer(items.length - end);
  return (
    <ul ref={listRef} className="resolver-queue" aria-label="Place review queue" onScroll={onScroll}>
      {before ? <li className="resolver-queue-spacer" aria-hidden="true" style={before} /> : null}
      {items.slice(start, end).map((item, k) => {
        const i = start + k;
        return (
          <li key={item.factId} aria-setsize={items.length} aria-posinset={i + 1}>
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
          </li>
        );
      })}
      {after ? <li className="resolver-queue-spacer" aria-hidden="true" style={after} /> : null}
    </ul>
  );
}

export function PlaceResolver({ treeId, model, onError }: Props) {
  const [summary, setSummary] = useState<PlaceResolutionSummary | null>(null);
  const [items, setItems] = useState<PlaceReviewItem[]>([]);
  // Until the first queue is in, the view shows the leading items of the one on its way, if any.
  const [loaded, setLoaded] = useState(false);
  const [arriving, setArriving] = useState<PlaceReviewItem[] | null>(null);
  const loadedRef = useRef(false);
  const refreshes = useLatestRequest();
  const [filter, setFilter] = useState<PlaceReviewFilter>({});
  const [index, setIndex] = useState(0);
  const [selected, setSelected] = useState<PlaceResolutionInput | null>(null);
  const [editText, setEditText] = useState("");
  const [editing, setEditing] = useState(false);
  const [aiStatus, setAiStatus] = useState<PlaceAiStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [searchText, setSearchText] = useState("");
  const [extraCandidates, setExtraCandidates] = useState<PlaceCandidate[]>([]);
  const editRef = useRef<HTMLInputElement>(null);
  const editButtonRef = useRef<HTMLButtonElement>(null);
  const itemStartRef = useRef<HTMLHeadingElement>(null);
  // Where keyboard focus goes once the view has drawn what a decision or an edit left: "item" the
  // start of the item now current (the next place, or the word that none is left), "edit" the
  // button that opened the recorded-place editor. Focus is moved only when it was lost meanwhile
  // (its control was disabled or removed) or still stands on that control; a user who went on
  // elsewhere keeps their place.
  const focusAfter = useRef<{ to: "item" | "edit"; from: Element | null } | null>(null);

  // The frame hands a new error handler with each of its renders; the queue is fetched again only
  // for another tree or filter, never because the frame drew itself again.
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const filterKey = JSON.stringify(filter);
  // A large tree's queue takes seconds to arrive, so refreshes can overlap (a filter chosen while
  // the last decision's refresh is still on its way): only the latest one is shown.
  const refresh = useCallback(async () => {
    const isLatest = refreshes.begin();
    // Nothing more of this refresh is on its way.
    const stopWaiting = () => {
      loadedRef.current = true;
      setLoaded(true);
      setArriving(null);
    };
    // The first items are drawn before the rest of the queue (or any other large answer) is taken
    // in, which holds the page.
    const showFirst = (first: PlaceReviewItem[]) => {
      if (!isLatest() || loadedRef.current) return;
      // Drawn now: a render left to the scheduler waits behind the rest of the queue.
      flushSync(() => setArriving(first));
      return afterNextPaint();
    };
    try {
      const [nextSummary, nextItems, nextStatus] = await Promise.all([
        api.getPlaceResolutionSummary(treeId),
        api.listPlaceReviewItems(treeId, JSON.parse(filterKey), showFirst),
        api.placeAiStatus(),
      ]);
      if (!isLatest()) return;
      const list = nextItems;
      stopWaiting();
      setSummary(nextSummary);
      setItems(list);
      setAiStatus(nextStatus);
      setIndex((old) => nextIndex(old, list.length));
    } catch (error) {
      if (!isLatest()) return;
      // The view stops waiting and the banner says why.
      stopWaiting();
      onErrorRef.current(error);
    }
  }, [treeId, filterKey, refreshes]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  // Once the view is left, nothing on its way is shown (nor holds the page to be drawn).
  useEffect(() => () => refreshes.outdate(), [refreshes]);

  const shown = loaded ? items : (arriving ?? items);
  const current: PlaceReviewItem | null = shown[index] ?? null;
  const currentFactId = current?.factId ?? null;
  useEffect(() => {
    setExtraCandidates([]);
    setSearchText("");
    setEditing(false);
    setEditText(current?.rawPlace ?? "");
    setSelected(currentFactId ? blankResolution(currentFactId) : null);
    // Only a change of the current fact starts the item afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentFactId]);

  useEffect(() => {
    if (editing) editRef.current?.focus();
  }, [editing]);

  useEffect(() => {
    const pending = focusAfter.current;
    if (!pending) return;
    const target = pending.to === "edit" ? editButtonRef.current : itemStartRef.current;
    if (!target) return;
    focusAfter.current = null;
    const active = document.activeElement;
    if (!active || active === document.body || active === pending.from || !active.isConnected) target.focus();
  });

  /** Keeps keyboard focus on the control that started a request while the busy flag disables it. */
  const holdFocus = (from: Element | null) => {
    if (from instanceof HTMLElement && from.isConnected && document.activeElement !== from) from.focus();
  };

  const setFilterKey = (key: keyof PlaceReviewFilter) => (value: string) =>
    setFilter((old) => ({ ...old, [key]: value }));

  async function saveDecision(resolution: PlaceResolutionInput | null) {
    if (!current || !resolution) return;
    if (resolution.status === "approved" && resolution.confidence === "low" && !window.confirm(lowConfidenceQuestion)) {
      return;
    }
    const from = document.activeElement;
    setBusy(true);
    try {
      await api.savePlaceResolution(treeId, resolution);
      await refresh();
      // Set once the queue is in: the view's next drawing shows the item that is now current.
      focusAfter.current = { to: "item", from };
    } catch (error) {
      // The failed control takes focus again before the banner does, so that dismissing the banner
      // comes back to it.
      flushSync(() => setBusy(false));
      holdFocus(from);
      onError(error);
    } finally {
      setBusy(false);
    }
  }

  async function revert() {
    if (!current) return;
    try {
      await api.revertPlaceResolution(treeId, current.factId);
      await refresh();
    } catch (error) {
      onError(error);
    }
  }

  async function saveRecordedText() {
    if (!current) return;
    const from = document.activeElement;
    setBusy(true);
    try {
      const person = await api.getPerson(treeId, current.personId);
      await api.savePerson(treeId, personWithPlace(person, current.factId, editText));
      setEditing(false);
      await refresh();
      focusAfter.current = { to: "item", from };
    } catch (error) {
      flushSync(() => setBusy(false));
      holdFocus(from);
      onError(error);
    } finally {
      setBusy(false);
    }
  }

  async function search() {
    if (!current || Array.from(trimPlace(searchText)).length < 2) return;
    try {
      const hits = await api.searchGazetteer(searchText);
      setExtraCandidates(hits.map(candidateFromHit));
    } catch (error) {
      onError(error);
    }
  }

  const events = useMemo(() => eventOptions(items), [items]);
  const countries = useMemo(() => countryOptions(items), [items]);
  const candidates = current ? [...current.candidates, ...extraCandidates] : [];
  const previewLabel = selected?.label ?? "";
  const dot = selected && selected.latitude !== null ? dotPosition(selected.latitude, selected.longitude) : null;
  const edit = (field: "label" | "locality" | "region" | "country") => (e: { target: { value: string } }) =>
    setSelected((old) => (old ? editField(old, field, e.target.value) : old));
  const setCoordinate = (field: "latitude" | "longitude") => (value: number | null) =>
    setSelected((old) => (old ? { ...old, [field]: value, source: "manual" } : old));

  return (
    <section className="place-resolver">
      <header className="resolver-head">
        <div>
          <p className="eyebrow">AI SUGGESTIONS, HUMAN-CONFIRMED</p>
          <h2>Resolve places</h2>
          <p>Original place text remains unchanged unless you explicitly edit it.</p>
        </div>
        <div className="resolver-counts">
          {(
            [
              [summary?.unresolved ?? 0, " unresolved"],
              [summary?.ambiguous ?? 0, " ambiguous"],
              [summary?.resolved ?? 0, " resolved"],
            ] as const
          ).map(([count, label]) => (
            <div key={label}>
              <strong>{count}</strong>
              <span>{label}</span>
            </div>
          ))}
        </div>
      </header>

      <div className="resolver-controls">
        <FilterSelect label="Reason" value={filter.reason ?? ""} options={reasonOptions} onChange={setFilterKey("reason")} />
        <FilterSelect
          label="Event"
          value={filter.eventType ?? ""}
          options={[["All events", ""], ...events.map((e): [string, string] => [e, e])]}
          onChange={setFilterKey("eventType")}
        />
        <FilterSelect
          label="Confidence"
          value={filter.confidence ?? ""}
          options={confidenceOptions}
          onChange={setFilterKey("confidence")}
        />
        <FilterSelect
          label="Country"
          value={filter.country ?? ""}
          options={[["All countries", ""], ...countries.map((c): [string, string] => [c, c])]}
          onChange={setFilterKey("country")}
        />
        {loaded ? (
          <p className="resolver-progress">
            {summary?.reviewed ?? 0} reviewed · {items.length} remaining · {summary?.skipped ?? 0} skipped
          </p>
        ) : (
          <p className="resolver-progress" role="status">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Checking place records…
          </p>
        )}
      </div>

      {current && selected ? (
        <div className="resolver-grid">
          <ReviewQueue items={shown} index={index} onSelect={setIndex} />

          <div className="resolver-middle">
            <p className="eyebrow">RECORDED PLACE</p>
            {editing ? (
              <div className="resolver-recorded-edit">
                <Input
                  ref={editRef}
                  value={editText}
                  placeholder="Place as recorded"
                  onChange={(e) => setEditText(e.target.value)}
                />
                <Button size="sm" disabled={busy} onClick={() => void saveRecordedText()}>
                  Save recorded text
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => {
                    focusAfter.current = { to: "edit", from: document.activeElement };
                    setEditText(current.rawPlace);
                    setEditing(false);
                  }}
                >
                  Cancel
                </Button>
              </div>
            ) : (
              <div className="resolver-recorded">
                <h3 ref={itemStartRef} tabIndex={-1}>
                  {current.rawPlace}
                </h3>
                <Button ref={editButtonRef} size="sm" variant="outline" onClick={() => setEditing(true)}>
                  <Pencil size={14} aria-hidden="true" />
                  Edit recorded place
                </Button>
              </div>
            )}
            <p className="resolver-fact">
              <strong>{current.personName}</strong> · {current.eventType} {current.eventDate || "date unknown"}
              {current.familyContext ? ` · related to ${current.familyContext}` : ""}
            </p>
            <p className="resolver-reason">
              <CircleAlert size={14} className="shrink-0" aria-hidden="true" />
              {reasonText(current.reason)}
            </p>
            <PlaceAiPanel
              item={current}
              status={aiStatus}
              onStatus={setAiStatus}
              model={model}
              busy={busy}
              onBusy={setBusy}
              onSuggestions={setExtraCandidates}
              onError={onError}
            />
            <h4>Candidates</h4>
            {candidates.length === 0 ? (
              <p className="resolver-empty-candidates">No offline candidate found. Search or enter a location manually.</p>
            ) : (
              <ul className="resolver-candidates">
                {candidates.map((c, i) => (
                  <li key={`${c.id}:${i}`}>
                    <button
                      type="button"
                      className={c.label === selected.label ? "is-selected" : undefined}
                      onClick={() => setSelected(resolutionFromCandidate(current.factId, c))}
                    >
                      <span className="resolver-candidate-main">
                        <strong>{c.label}</strong>
                        <span>
                          {c.source === "ai" ? "AI suggestion" : "Offline match"} · {c.confidence} confidence
                        </span>
                      </span>
                      <span className="resolver-candidate-why">
                        {c.rationale}
                        {c.alternatives.length > 0 ? ` · Alternatives: ${c.alternatives.join(", ")}` : ""}
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <div className="resolver-search">
              <Input
                value={searchText}
                placeholder="Search the offline gazetteer"
                onChange={(e) => setSearchText(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void search();
                }}
              />
              <Button size="sm" variant="outline" onClick={() => void search()}>
                <Search size={14} aria-hidden="true" /> Search
              </Button>
            </div>
          </div>

          <div className="resolver-editor">
            <p className="eyebrow">SELECTED RESOLUTION</p>
            <div
              className="resolver-preview"
              role="img"
              aria-label={`Map preview: ${previewLabel || "No place selected"}`}
            >
              <img src="/maps/world.svg" alt="" />
              {dot ? <span className="resolver-dot" style={{ left: `${dot.left}%`, top: `${dot.top}%` }} /> : null}
            </div>
            <label className="resolver-field">
              <span>Display label</span>
              <Input value={selected.label} onChange={edit("label")} />
            </label>
            <label className="resolver-field">
              <span>Locality</span>
              <Input value={selected.locality} onChange={edit("locality")} />
            </label>
            <label className="resolver-field">
              <span>Region/state</span>
              <Input value={selected.region} onChange={edit("region")} />
            </label>
            <label className="resolver-field">
              <span>Country</span>
              <Input value={selected.country} onChange={edit("country")} />
            </label>
            <div className="resolver-coordinates">
              <Coordinate key={`lat:${current.factId}`} label="Latitude" value={selected.latitude}
                onChange={setCoordinate("latitude")} />
              <Coordinate key={`lon:${current.factId}`} label="Longitude" value={selected.longitude}
                onChange={setCoordinate("longitude")} />
            </div>
            <Button className="resolver-approve" disabled={!canApprove(selected, busy)} onClick={() => void saveDecision(selected)}>
              <Check size={16} aria-hidden="true" />
              Approve resolution
            </Button>
            <div className="resolver-actions">
              <Button
                size="sm"
                variant="outline"
                disabled={busy}
                onClick={() => void saveDecision(blankResolution(current.factId, "skipped"))}
              >
                <SkipForward size={14} aria-hidden="true" />
                Skip
              </Button>
              <Button
                size="sm"
                variant="outline"
                disabled={busy}
                onClick={() => void saveDecision(blankResolution(current.factId, "permanently_unresolved"))}
              >
                Keep unresolved
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void revert()}>
                <RotateCcw size={14} aria-hidden="true" />
                Revert
              </Button>
            </div>
          </div>
        </div>
      ) : !loaded ? (
        <div className="empty-block" role="status">
          <LoaderCircle className="spin" size={22} aria-hidden="true" />
          <p>Checking place records…</p>
        </div>
      ) : (
        <div className="resolver-done">
          <Check size={40} aria-hidden="true" />
          <h3 ref={itemStartRef} tabIndex={-1}>
            No place records need review
          </h3>
          <p>Offline matches and your approved resolutions are reflected on the map.</p>
        </div>
      )}
    </section>
  );
}
