// The "Resolve places" sub-view: the place review queue one item at a time, with the offline
// candidates, a manual gazetteer search and the local model's suggestions. Decisions go straight to
// the backend; the recorded place text changes only when the reviewer edits it here.
import { Check, CircleAlert, LoaderCircle, Pencil, RotateCcw, Search, SkipForward } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { PlaceAiPanel } from "../ai/PlaceAiPanel";
import type { PlaceAiStatus } from "../ai/placeAi";
import { Button, Input } from "../components/ui";
import { api } from "../lib/api";
import { useLatestRequest } from "../lib/useLatestRequest";
import {
  blankResolution,
  canApprove,
  candidateFromHit,
  confidenceOptions,
  dotPosition,
  editField,
  lowConfidenceQuestion,
  nextIndex,
  personWithPlace,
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
import { ReviewQueue } from "./ReviewQueue";
import { pagesOf, ReadQueue, reviewPageSize } from "./reviewWindows";
import { Coordinate, FilterSelect } from "./ResolverFields";
import "./places.css";

interface Props {
  treeId: string;
  model: string;
  onError(error: unknown): void;
}

export function PlaceResolver({ treeId, model, onError }: Props) {
  const [summary, setSummary] = useState<PlaceResolutionSummary | null>(null);
  // The queue as read so far; until the first window of it is in, the view waits.
  const [queue, setQueue] = useState<ReadQueue | null>(null);
  const [loaded, setLoaded] = useState(false);
  const refreshes = useLatestRequest();
  // Whether the refresh now shown is still the latest: a window read for an older one is dropped.
  const shownRefresh = useRef<() => boolean>(() => false);
  // The pages asked for since the latest refresh.
  const reading = useRef(new Set<number>());
  // The tree and filter of the queue whose window is shown: until one is, its first items may be
  // shown alone.
  const shownFilter = useRef<string | null>(null);
  const [filter, setFilter] = useState<PlaceReviewFilter>({});
  const [index, setIndex] = useState(0);
  const indexRef = useRef(index);
  indexRef.current = index;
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
  const readWindow = useCallback(
    (at: number) => api.listPlaceReviewWindow(treeId, JSON.parse(filterKey), at - (at % reviewPageSize), reviewPageSize),
    [treeId, filterKey],
  );
  // A large tree's queue takes a moment to be read again, so refreshes can overlap (a filter chosen
  // while the last decision's refresh is still on its way): only the latest one is shown. Each reads
  // the window of the current position; the rest is read as it is scrolled to.
  // `firstItems`: the view's own reading of a queue (opened, another filter), which may show the
  // queue's first items before the queue is in; a decision's refresh waits for its window, so that
  // the next item and the focus on it come together.
  const refresh = useCallback(
    async (firstItems = false) => {
      const isLatest = refreshes.begin();
      shownRefresh.current = isLatest;
      // The counts and the model's status come as they come: a large tree's counts take longer than
      // the queue's first window, which is drawn at once.
      const failed = (error: unknown) => {
        if (isLatest()) onErrorRef.current(error);
      };
      void api.placeAiStatus().then((next) => {
        if (isLatest()) setAiStatus(next);
      }, failed);
      // Reading a large tree's queue takes seconds the first time: its first items are found at
      // once and shown meanwhile, with the queue's count and options to follow. They are asked for
      // alone: read beside the queue and the counts (seconds of work on several threads each), they
      // took several times as long.
      const queueKey = `${treeId} ${filterKey}`;
      if (firstItems && shownFilter.current !== queueKey && indexRef.current < reviewPageSize) {
        try {
          const first = await api.listPlaceReviewFirst(treeId, JSON.parse(filterKey), reviewPageSize);
          if (!isLatest()) return;
          if (first.items) setQueue(ReadQueue.firstItems(first.items));
        } catch {
          // The window says what went wrong.
        }
      }
      if (!isLatest()) return;
      void api.getPlaceResolutionSummary(treeId).then((next) => {
        if (isLatest()) setSummary(next);
      }, failed);
      try {
        // A shorter queue puts the current position on its new last item, maybe in an earlier window.
        let window = await readWindow(indexRef.current);
        const at = nextIndex(indexRef.current, window.total);
        if (isLatest() && window.total > 0 && at < window.start) window = await readWindow(at);
        if (!isLatest()) return;
        reading.current = new Set();
        shownFilter.current = queueKey;
        setLoaded(true);
        setQueue(ReadQueue.of(window));
        setIndex((old) => nextIndex(old, window.total));
      } catch (error) {
        if (!isLatest()) return;
        // The view stops waiting and the banner says why.
        setLoaded(true);
        onErrorRef.current(error);
      }
    },
    [treeId, filterKey, readWindow, refreshes],
  );

  // The entries scrolled to are read a window at a time; a window that finds the queue changed
  // (the tree was edited meanwhile) reads it all again.
  const readShown = useCallback(
    (start: number, end: number) => {
      if (!queue) return;
      const isLatest = shownRefresh.current;
      for (const page of pagesOf(start, end)) {
        if (queue.has(page) || reading.current.has(page)) continue;
        reading.current.add(page);
        readWindow(page * reviewPageSize).then(
          (window) => {
            if (!isLatest()) return;
            if (window.total !== queue.total) void refresh();
            else setQueue((old) => (old ? old.with(window) : old));
          },
          (error) => {
            if (!isLatest()) return;
            reading.current.delete(page);
            onErrorRef.current(error);
          },
        );
      }
    },
    [queue, readWindow, refresh],
  );

  useEffect(() => {
    void refresh(true);
  }, [refresh]);
  // Once the view is left, nothing on its way is shown (nor holds the page to be drawn).
  useEffect(() => () => refreshes.outdate(), [refreshes]);

  const total = queue?.total ?? 0;
  const current: PlaceReviewItem | null = queue?.at(index) ?? null;
  const currentFactId = current?.factId ?? null;
  useEffect(() => {
    setExtraCandidates([]);
    setSearchText("");
    setEditing(false);
    setEditText(current?.rawPlace ?? "");
    setSelected(currentFactId ? blankResolution(currentFactId) : null);
    // Only a change of the current fact starts the item afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the item starts afresh on a new current fact only
  }, [currentFactId]);

  useEffect(() => {
    if (editing) editRef.current?.focus();
  }, [editing]);

  // Moved in the commit that draws the next item, not after the paint: a screen reader or a test that
  // sees the new heading finds focus on it already.
  useLayoutEffect(() => {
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

  const setFilterKey = (key: keyof PlaceReviewFilter) => (value: string) => setFilter((old) => ({ ...old, [key]: value }));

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

  const events = queue?.eventTypes ?? [];
  const countries = queue?.countries ?? [];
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
            {summary ? `${summary.reviewed} reviewed · ${total} remaining · ${summary.skipped} skipped` : `${total} remaining`}
          </p>
        ) : (
          <p className="resolver-progress" role="status">
            <LoaderCircle className="spin" size={14} aria-hidden="true" /> Checking place records…
          </p>
        )}
      </div>

      {current && selected ? (
        <div className="resolver-grid">
          <ReviewQueue count={total} itemAt={(i) => queue?.at(i)} index={index} onSelect={setIndex} onShow={readShown} />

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
            <div className="resolver-preview" role="img" aria-label={`Map preview: ${previewLabel || "No place selected"}`}>
              <div className="resolver-preview-map">
                <img src="/maps/world.svg" alt="" />
                {dot ? <span className="resolver-dot" style={{ left: `${dot.left}%`, top: `${dot.top}%` }} /> : null}
              </div>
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
              <Coordinate
                key={`lat:${current.factId}`}
                label="Latitude"
                value={selected.latitude}
                onChange={setCoordinate("latitude")}
              />
              <Coordinate
                key={`lon:${current.factId}`}
                label="Longitude"
                value={selected.longitude}
                onChange={setCoordinate("longitude")}
              />
            </div>
            <Button
              className="resolver-approve"
              disabled={!canApprove(selected, busy)}
              onClick={() => void saveDecision(selected)}
            >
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
      ) : !loaded || total > 0 ? (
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
