// The Map sub-view of Places: a world map coloured by how many people have matched events in each
// country, a marker per matched place, the ranked places and the texts that still need a match.
// This module and the map library form a script of their own, fetched on first use.
import { setWorkerUrl, Map as MapLibreMap, Popup, type MapLayerMouseEvent } from "maplibre-gl";
import "maplibre-gl/dist/maplibre-gl.css";
import workerUrl from "maplibre-gl/dist/maplibre-gl-worker.mjs?url";
import { MapPin, Minus, Plus, RotateCcw, Users, X } from "lucide-react";
import * as Tabs from "@radix-ui/react-tabs";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Button, Input } from "../components/ui";
import { api } from "../lib/api";
import { afterNextPaint } from "../lib/afterPaint";
import { useDrawnCount } from "../lib/useDrawnCount";
import { useLatestRequest } from "../lib/useLatestRequest";
import type { Person, Relationship } from "../lib/types";
import { directLineAncestors } from "../lib/kinship";
import {
  buildFilter,
  cardCovers,
  clearOfCard,
  countryEntry,
  countryFeatures,
  entryById,
  filtersActive,
  keptSelection,
  legendBands,
  bandColor,
  loadErrorText,
  paletteFor,
  onGlobe,
  peopleWord,
  placePoints,
  rankLabel,
  shownPeople,
  yearText,
  type FeatureCollection,
  type PlaceBucket,
  type PixelBox,
  type PlaceMap,
} from "./mapLogic";
import { takeBoundaries } from "./mapBoundaries";
import { addFamilyLayers, applyPalette, popupContent } from "./mapLayers";
import "./places.css";

setWorkerUrl(workerUrl);

/** The ranked places drawn with the map's first frame; the rest follow. */
const firstRankedRows = 40;

// The smallest people count of each legend row.
const bandFloor = [1, 2, 6, 10, 30, 80];

/** The people of one entry of one answer: all their ids, and those the card names. */
interface EntryPeople {
  map: PlaceMap;
  id: string;
  ids: string[];
  named: Person[];
  error: string;
}

/** The people the card names, at most. */
const namedPeople = 4;

const worldView = { center: [5, 30] as [number, number], zoom: 1.05 };

interface Props {
  treeId: string;
  relationships: Relationship[];
  /** The relationships are still on their way: the ancestors are not known yet. */
  relationshipsLoading?: boolean;
  homePersonId: string | null;
  theme: string;
  onOpenPerson(personId: string): void;
  onViewPeople(personIds: string[]): void;
}

export default function FamilyPlacesMap({
  treeId,
  relationships,
  relationshipsLoading = false,
  homePersonId,
  theme,
  onOpenPerson,
  onViewPeople,
}: Props) {
  // Every kind of the tree's facts, as the answers give them.
  const [allKinds, setAllKinds] = useState<string[]>([]);
  const ancestors = useMemo(() => directLineAncestors(homePersonId, relationships), [homePersonId, relationships]);

  // The kinds chosen; null while every kind is, as at the start (the kinds come with the answer).
  const [chosenKinds, setKinds] = useState<string[] | null>(null);
  const kinds = chosenKinds ?? allKinds;
  const [location, setLocation] = useState("");
  const [yearFrom, setYearFrom] = useState("");
  const [yearTo, setYearTo] = useState("");
  const [ancestorsOnly, setAncestorsOnly] = useState(false);

  const [placeMap, setPlaceMap] = useState<PlaceMap | null>(null);
  // The filter the shown map was asked with: its entries' people are asked for with it.
  const [mapFilterKey, setMapFilterKey] = useState("");
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const mapRequests = useLatestRequest();

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const pendingTarget = useRef<string | null>(null);
  const [tab, setTab] = useState<"ranked" | "review">("ranked");

  const container = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLElement>(null);
  // The selection a flight from the list is on its way to: the flight keeps it clear of the card.
  const flyingTo = useRef<string | null>(null);
  // A place chosen in the list, to fly to once its card is drawn.
  const flyWhenDrawn = useRef<string | null>(null);
  const mapRef = useRef<MapLibreMap | null>(null);
  const shapes = useRef<FeatureCollection | null>(null);
  const popup = useRef<Popup | null>(null);
  const [mapReady, setMapReady] = useState(false);
  // Whether the map has drawn the first answer it was given.
  const [firstDrawn, setFirstDrawn] = useState(false);
  const [mapError, setMapError] = useState("");
  // The handlers bound once at set-up read the latest lists through these.
  const latest = useRef<{ map: PlaceMap | null; selected: string | null }>({ map: null, selected: null });
  latest.current.map = placeMap;
  latest.current.selected = selectedId;
  // The answer and selection that the map's sources were last given. A large tree's boundaries and
  // places take the map's workers a good part of a second to take in, so the map starts with the
  // data already here rather than empty and then filled.
  const drawn = useRef<{ map: PlaceMap | null; selected: string | null } | null>(null);
  const palette = paletteFor(theme);
  const paletteRef = useRef(palette);
  paletteRef.current = palette;
  // Settles once the first answer (or its failure) has been drawn in the page.
  const firstAnswer = useRef<{ shown: Promise<void>; settle(): void } | null>(null);
  if (!firstAnswer.current) {
    let settle = () => {};
    const shown = new Promise<void>((resolve) => (settle = resolve));
    firstAnswer.current = { shown, settle };
  }

  // Every kind chosen filters nothing: the same facts as a list of every kind.
  const filter = buildFilter({ kinds: chosenKinds ?? [], location, yearFrom, yearTo, ancestorsOnly, ancestors });
  const filterKey = JSON.stringify(filter);

  useEffect(() => {
    const latest = mapRequests.begin();
    setLoading(true);
    setLoadError("");
    api.getPlaceMapCompact(treeId, JSON.parse(filterKey)).then(
      (answer) => {
        if (!latest()) return;
        setPlaceMap(answer);
        setMapFilterKey(filterKey);
        // Listed as the page sorts texts; kept as they were while they stay the same.
        const factKinds = [...answer.factKinds].sort();
        setAllKinds((old) =>
          old.length === factKinds.length && old.every((kind, i) => kind === factKinds[i]) ? old : factKinds,
        );
        setLoading(false);
      },
      (failure) => {
        if (!latest()) return;
        setLoadError(loadErrorText(failure));
        setLoading(false);
      },
    );
  }, [treeId, filterKey, mapRequests]);

  useEffect(() => {
    setSelectedId((old) => keptSelection(placeMap, old));
  }, [placeMap]);

  useEffect(() => {
    const answer = firstAnswer.current;
    if (answer && (placeMap || loadError)) void afterNextPaint().then(answer.settle);
  }, [placeMap, loadError]);

  // The people of the selected entry, asked for when it is selected: the map lists none of them.
  const [entryPeople, setEntryPeople] = useState<EntryPeople | null>(null);
  const peopleRequests = useLatestRequest();
  useEffect(() => {
    const entry = entryById(placeMap, selectedId);
    if (!placeMap || !entry) return;
    const latest = peopleRequests.begin();
    const shown = { map: placeMap, id: entry.id };
    (async () => {
      try {
        const { personIds } = await api.getPlaceMapPeople(treeId, JSON.parse(mapFilterKey), entry.id);
        const first = personIds.slice(0, namedPeople);
        // The first few by id, as the map lists them: a large tree's place holds thousands.
        const found = first.length ? (await api.listPeopleWindow(treeId, "", first, 0, first.length)).people : [];
        if (latest()) setEntryPeople({ ...shown, ids: personIds, named: shownPeople(first, found).shown, error: "" });
      } catch (failure) {
        if (latest()) setEntryPeople({ ...shown, ids: [], named: [], error: loadErrorText(failure) });
      }
    })();
  }, [treeId, placeMap, mapFilterKey, selectedId, peopleRequests]);

  /** The selected place's card in the map's pixels, when it is drawn. */
  function cardBox(): PixelBox | null {
    const card = cardRef.current;
    const frame = container.current;
    if (!card || !frame) return null;
    const box = card.getBoundingClientRect();
    const origin = frame.getBoundingClientRect();
    return { left: box.left - origin.left, top: box.top - origin.top, right: box.right - origin.left, bottom: box.bottom - origin.top };
  }

  /** Where a place the camera moves to stands: clear of the card that names it. */
  function cameraOffset(): [number, number] {
    const frame = container.current;
    return frame ? clearOfCard({ width: frame.clientWidth, height: frame.clientHeight }, cardBox()) : [0, 0];
  }

  function flyTo(entry: PlaceBucket) {
    const map = mapRef.current;
    // The map refuses a position off the globe by throwing, which would blank the whole page.
    if (!map || !onGlobe(entry)) return;
    map.stop();
    flyingTo.current = entry.id;
    map.flyTo({
      center: [entry.longitude, entry.latitude],
      zoom: entry.level === "country" ? 2.6 : 6,
      offset: cameraOffset(),
      duration: 320,
      essential: true,
    });
  }

  function choose(entry: PlaceBucket) {
    const map = mapRef.current;
    if (!mapReady || !map || !map.isStyleLoaded()) {
      pendingTarget.current = entry.id;
      setSelectedId(entry.id);
      return;
    }
    // The card already names the place: the flight can leave it clear at once.
    if (entry.id === selectedId) {
      flyTo(entry);
      return;
    }
    // Otherwise the flight starts as soon as the card is drawn, so that it knows the card's size.
    flyWhenDrawn.current = entry.id;
    setSelectedId(entry.id);
  }

  useLayoutEffect(() => {
    const id = flyWhenDrawn.current;
    if (id === null || id !== selectedId) return;
    flyWhenDrawn.current = null;
    const entry = entryById(placeMap, id);
    if (entry) flyTo(entry);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flight reads the map and the card through refs
  }, [selectedId]);

  // Map set-up, once per mount.
  useEffect(() => {
    if (!container.current) return;
    let map: MapLibreMap;
    try {
      map = new MapLibreMap({
        container: container.current,
        center: worldView.center,
        zoom: worldView.zoom,
        minZoom: 0.7,
        maxZoom: 12,
        // The data's makers are credited on the map itself, as GeoNames' licence asks.
        attributionControl: { compact: false },
        style: {
          version: 8,
          sources: {},
          layers: [{ id: "water", type: "background", paint: { "background-color": paletteRef.current.water } }],
        },
      });
    } catch (error) {
      setMapError(error instanceof Error && error.message ? error.message : "MapLibre failed to initialize.");
      return;
    }
    mapRef.current = map;
    let alive = true;

    const hide = () => {
      popup.current?.remove();
      map.getCanvas().style.cursor = "";
    };
    const show = (entry: PlaceBucket, event: MapLayerMouseEvent) => {
      popup.current?.setLngLat(event.lngLat).setDOMContent(popupContent(entry)).addTo(map);
      map.getCanvas().style.cursor = "pointer";
    };

    map.on("error", (event) => {
      if (!alive) return;
      const message = (event as { error?: { message?: string } }).error?.message;
      setMapError(message || "MapLibre failed to initialize.");
      setMapReady(false);
      setFirstDrawn(true);
    });
    map.on("load", async () => {
      try {
        const collection = await takeBoundaries();
        // Taking in a large tree's boundaries and places holds the page's one thread for a good
        // part of a second (more where the map is drawn without a graphics card): the map waits
        // for its first answer, which would otherwise wait for it, and for the counts and rows
        // to be drawn.
        await firstAnswer.current?.shown;
        if (!alive) return;
        shapes.current = collection;
        const p = paletteRef.current;
        // The selection the first answer brings, when the map loads before the page has taken it.
        const now = { map: latest.current.map, selected: keptSelection(latest.current.map, latest.current.selected) };
        addFamilyLayers(map, collection, now.map, now.selected, p);
        drawn.current = now;
        if (now.map) map.once("idle", () => alive && setFirstDrawn(true));
        popup.current = new Popup({ closeButton: false, closeOnClick: false, offset: 12, className: "place-hover-popup" });

        map.on("mousemove", "place-core", (event) => {
          const id = event.features?.[0]?.properties?.id;
          const entry = entryById(latest.current.map, typeof id === "string" ? id : null);
          if (entry) show(entry, event);
        });
        map.on("mouseleave", "place-core", hide);
        map.on("click", "place-core", (event) => {
          const id = event.features?.[0]?.properties?.id;
          if (typeof id === "string") setSelectedId(id);
        });
        const countryUnder = (event: MapLayerMouseEvent) =>
          countryEntry(latest.current.map, String(event.features?.[0]?.properties?.ISO_A2 ?? ""));
        // The country under a marker hears the same pointer after the marker does: it leaves the
        // marker's card and choice alone, or every marker would show and select its country.
        const onMarker = (event: MapLayerMouseEvent) =>
          map.queryRenderedFeatures(event.point, { layers: ["place-core"] }).length > 0;
        map.on("mousemove", "country-ground", (event) => {
          if (onMarker(event)) return;
          const entry = countryUnder(event);
          if (entry) show(entry, event);
          else hide();
        });
        map.on("mouseleave", "country-ground", hide);
        map.on("click", "country-ground", (event) => {
          if (onMarker(event)) return;
          const entry = countryUnder(event);
          if (entry) setSelectedId(entry.id);
        });
        setMapReady(true);
      } catch (error) {
        if (alive) setMapError(error instanceof Error ? error.message : String(error));
      }
    });

    const observer = new ResizeObserver(() => map.resize());
    observer.observe(container.current);
    return () => {
      alive = false;
      observer.disconnect();
      popup.current?.remove();
      map.remove();
      mapRef.current = null;
    };
  }, []);

  // Map data and pending camera target. The sources take new data at once, even while still busy with
  // earlier data: they queue it and keep only the latest, so a large tree's first answer does not wait
  // for the empty map to be drawn. The rest waits for the map to settle and runs again.
  const [settled, setSettled] = useState(0);
  const answerSeen = useRef<PlaceMap | null>(null);
  useEffect(() => {
    const map = mapRef.current;
    if (!mapReady || !map || !shapes.current) return;
    // An answer that moves the selection is followed by a render with the new selection: the map
    // waits for that one rather than take a large tree's boundaries in twice.
    const fresh = answerSeen.current !== placeMap;
    answerSeen.current = placeMap;
    if (fresh && keptSelection(placeMap, selectedId) !== selectedId) return;
    if (drawn.current?.map !== placeMap || drawn.current.selected !== selectedId) {
      (map.getSource("family-places") as { setData(d: unknown): void } | undefined)?.setData(
        placePoints(placeMap?.places ?? []),
      );
      (map.getSource("countries") as { setData(d: unknown): void } | undefined)?.setData(
        countryFeatures(shapes.current, placeMap?.countries ?? [], selectedId),
      );
      drawn.current = { map: placeMap, selected: selectedId };
      if (placeMap) map.once("idle", () => setFirstDrawn(true));
    }
    if (!map.isStyleLoaded()) {
      map.once("idle", () => setSettled((n) => n + 1));
      return;
    }
    map.resize();
    if (pendingTarget.current !== null) {
      const entry = entryById(placeMap, pendingTarget.current);
      pendingTarget.current = null;
      if (entry) flyTo(entry);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the camera's helpers read the map and the card through refs: they are the same every render
  }, [placeMap, selectedId, mapReady, settled]);

  useEffect(() => {
    const map = mapRef.current;
    if (mapReady && map && map.isStyleLoaded()) applyPalette(map, palette);
  }, [palette, mapReady]);

  // A place chosen on the map itself, or whose card grew once its people came in, is moved out from
  // under the card when the card covers it; the camera keeps its zoom.
  const cardSize = `${selectedId}:${entryPeople?.id === selectedId ? entryPeople.named.length : -1}`;
  useEffect(() => {
    const map = mapRef.current;
    const entry = entryById(placeMap, selectedId);
    if (!mapReady || !map || !entry || !onGlobe(entry)) return;
    const keepClear = () => {
      if (mapRef.current !== map || latest.current.selected !== entry.id || map.isMoving()) return;
      const point = map.project([entry.longitude, entry.latitude]);
      if (!cardCovers(cardBox(), point)) return;
      map.easeTo({ center: [entry.longitude, entry.latitude], offset: cameraOffset(), duration: 320, essential: true });
    };
    if (map.isMoving() || flyingTo.current === entry.id) {
      flyingTo.current = null;
      map.once("moveend", keepClear);
      return () => void map.off("moveend", keepClear);
    }
    keepClear();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the card's size stands for the selection and its people; the helpers read refs
  }, [cardSize, mapReady, placeMap]);

  const ease = (zoom: number, duration: number, center?: [number, number]) =>
    mapRef.current?.easeTo({ zoom, duration, essential: true, ...(center ? { center } : {}) });

  const selected = entryById(placeMap, selectedId);
  const selectedAnswer =
    selected && entryPeople && entryPeople.map === placeMap && entryPeople.id === selected.id ? entryPeople : null;
  // Every id the map lists is a person of the tree: those not named are counted.
  const selectedPeople = selectedAnswer
    ? { shown: selectedAnswer.named, more: Math.max(0, selectedAnswer.ids.length - selectedAnswer.named.length) }
    : null;
  const active = filtersActive({ kinds, allKinds, location, yearFrom, yearTo, ancestorsOnly });
  const places = placeMap?.places ?? [];
  const unresolved = placeMap?.unresolved ?? [];
  // A large tree has thousands of places: the map shows itself with the first rows of the ranking.
  // While the map takes in its first data, rows not yet drawn wait for it: drawn at the same time,
  // they hold back the map's first frame. Rows already drawn stay.
  const rankedBefore = useRef(0);
  const rankedHeld = mapReady && !firstDrawn;
  const rankedCount = useDrawnCount(
    rankedHeld ? Math.min(places.length, Math.max(firstRankedRows, rankedBefore.current)) : places.length,
    firstRankedRows,
  );
  useEffect(() => {
    rankedBefore.current = rankedCount;
  });

  return (
    <div className="family-map">
      <div className="family-map-main">
        <p className="family-map-summary" aria-live="polite">
          <span>
            <strong>{placeMap?.mappedPeopleCount ?? 0}</strong> people mapped
          </span>
          <span>{unresolved.length} places need review</span>
          <span>Distinct people per area</span>
        </p>
        <div className="family-map-panel">
          {/* Kept until the map has drawn its answer: its countries take the map's workers a moment
              longer than its markers. */}
          <img
            className={mapReady && (firstDrawn || !placeMap) ? "family-map-still is-hidden" : "family-map-still"}
            src="/maps/world.svg"
            alt="World map showing country boundaries"
          />
          <div ref={container} className="family-map-canvas" />
          <div className="family-map-zoom" role="group" aria-label="Map controls">
            <Button size="icon" variant="secondary" aria-label="Zoom in" disabled={!mapReady}
              onClick={() => ease((mapRef.current?.getZoom() ?? 0) + 1, 220)}>
              <Plus size={16} aria-hidden="true" />
            </Button>
            <Button size="icon" variant="secondary" aria-label="Zoom out" disabled={!mapReady}
              onClick={() => ease((mapRef.current?.getZoom() ?? 0) - 1, 220)}>
              <Minus size={16} aria-hidden="true" />
            </Button>
            <Button size="icon" variant="secondary" aria-label="Reset world map" disabled={!mapReady}
              onClick={() => ease(worldView.zoom, 320, worldView.center)}>
              <RotateCcw size={16} aria-hidden="true" />
            </Button>
          </div>
          {loading ? <p className="family-map-note">Updating family places…</p> : null}
          {mapError ? <p className="family-map-error">Interactive map unavailable: {mapError}</p> : null}
          {selected ? (
            <section ref={cardRef} className="family-map-card" aria-label={`Selected place: ${selected.name}`}>
              <button type="button" className="family-map-card-close" aria-label="Clear selected place"
                onClick={() => setSelectedId(null)}>
                <X size={14} aria-hidden="true" />
              </button>
              <p className="eyebrow">SELECTED PLACE</p>
              <h3>{selected.name}</h3>
              <p className="family-map-card-count">
                <Users size={14} aria-hidden="true" />
                {selected.peopleCount} distinct {peopleWord(selected.peopleCount)}
              </p>
              <div className="family-map-card-people">
                {selectedPeople?.shown.map((person) => (
                  <Button key={person.id} size="sm" variant="outline" onClick={() => onOpenPerson(person.id)}>
                    {person.name}
                  </Button>
                ))}
                {selectedPeople && selectedPeople.more > 0 ? <span>+{selectedPeople.more} more</span> : null}
              </div>
              {selectedAnswer?.error ? <p className="family-map-error">{selectedAnswer.error}</p> : null}
              {selected.peopleCount > 0 ? (
                <Button size="sm" disabled={!selectedAnswer || !!selectedAnswer.error}
                  onClick={() => selectedAnswer && onViewPeople(selectedAnswer.ids)}>
                  View all {selected.peopleCount} {peopleWord(selected.peopleCount)}
                </Button>
              ) : null}
            </section>
          ) : null}
          <div className="family-map-legend">
            <span>People</span>
            {legendBands.map((band, i) => (
              <span key={band} className="family-map-band">
                <i style={{ background: bandColor(bandFloor[i], palette) }} />
                {band}
              </span>
            ))}
          </div>
        </div>
      </div>

      <aside className="family-map-side">
        <div className="family-map-filters">
          <div className="family-map-filters-head">
            <p className="eyebrow">MAP VIEW</p>
            {active ? (
              <Button size="sm" variant="ghost" onClick={() => {
                setKinds(null);
                setLocation("");
                setYearFrom("");
                setYearTo("");
                setAncestorsOnly(false);
              }}>
                Clear filters
              </Button>
            ) : null}
          </div>
          <label className="resolver-field">
            <span>Location</span>
            <Input value={location} placeholder="City, county, region, or country" onChange={(e) => setLocation(e.target.value)} />
          </label>
          <fieldset className="family-map-years">
            <legend>Date range</legend>
            <label className="resolver-field">
              <span>From</span>
              <Input inputMode="numeric" value={yearFrom} onChange={(e) => setYearFrom(yearText(e.target.value))} />
            </label>
            <label className="resolver-field">
              <span>To</span>
              <Input inputMode="numeric" value={yearTo} onChange={(e) => setYearTo(yearText(e.target.value))} />
            </label>
          </fieldset>
          <details className="family-map-kinds">
            <summary>
              Event types {allKinds.every((k) => kinds.includes(k)) ? "All events" : `${kinds.length} selected`}
            </summary>
            {allKinds.map((kind) => (
              <label key={kind}>
                <input
                  type="checkbox"
                  checked={kinds.includes(kind)}
                  onChange={(e) =>
                    setKinds((old) => {
                      const now = old ?? allKinds;
                      return e.target.checked ? [...now, kind] : now.filter((k) => k !== kind);
                    })
                  }
                />
                {kind}
              </label>
            ))}
          </details>
          <label className="family-map-ancestors">
            <input
              type="checkbox"
              checked={ancestorsOnly}
              disabled={!homePersonId || relationshipsLoading}
              onChange={(e) => setAncestorsOnly(e.target.checked)}
            />
            Direct-line ancestors {homePersonId ? "" : <span>Choose a Home person first</span>}
          </label>
        </div>

        <Tabs.Root asChild value={tab} onValueChange={(value) => setTab(value === "review" ? "review" : "ranked")}>
          <div className="family-map-results">
            <Tabs.List aria-label="Place results" className="family-map-tabs">
              <Tabs.Trigger value="ranked">Most represented {places.length}</Tabs.Trigger>
              <Tabs.Trigger value="review">Needs review {unresolved.length}</Tabs.Trigger>
            </Tabs.List>
            <Tabs.Content value={tab} className="tab-panel" tabIndex={undefined}>
              {loadError ? (
                <p className="family-map-error">{loadError}</p>
              ) : tab === "ranked" ? (
                <ol className="family-map-ranked">
                  {places.slice(0, rankedCount).map((entry, i) => (
                    <li key={entry.id}>
                      <button type="button" aria-current={entry.id === selectedId ? "true" : undefined}
                        className={entry.id === selectedId ? "is-selected" : undefined} onClick={() => choose(entry)}>
                        <span className="family-map-rank">{rankLabel(i)}</span>
                        <span>
                          <strong>{entry.name}</strong>
                          <span>
                            {entry.peopleCount} {peopleWord(entry.peopleCount)} · {entry.eventKinds.join(", ")}
                          </span>
                        </span>
                      </button>
                    </li>
                  ))}
                </ol>
              ) : unresolved.length === 0 ? (
                <p className="family-map-note">Every recorded place has a map match.</p>
              ) : (
                // The list scrolls in its box and holds no control, so it takes focus itself for the keys.
                <ul className="family-map-unresolved" tabIndex={0} aria-label="Places that need review">
                  {unresolved.map((entry) => (
                    <li key={entry.place}>
                      <MapPin size={14} aria-hidden="true" />
                      <span>
                        <strong>{entry.place}</strong>
                        <span>
                          {entry.peopleCount} {peopleWord(entry.peopleCount)} · needs a reliable match
                        </span>
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </Tabs.Content>
          </div>
        </Tabs.Root>
      </aside>
    </div>
  );
}
