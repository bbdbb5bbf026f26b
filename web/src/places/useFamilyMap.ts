// The MapLibre map of the Map sub-view: made once per mount, given each answer and selection as they
// come, hover cards and clicks on its markers and countries, and a camera that flies to a chosen
// place and keeps it clear of the selected place's card.
import { setWorkerUrl, Map as MapLibreMap, Popup, type MapLayerMouseEvent } from "maplibre-gl";
import "maplibre-gl/dist/maplibre-gl.css";
import workerUrl from "maplibre-gl/dist/maplibre-gl-worker.mjs?url";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { afterNextPaint } from "../lib/afterPaint";
import { takeBoundaries } from "./mapBoundaries";
import { addFamilyLayers, applyPalette, popupContent } from "./mapLayers";
import {
  cardCovers,
  clearOfCard,
  countryEntry,
  countryFeatures,
  entryById,
  keptSelection,
  onGlobe,
  placePoints,
  type FeatureCollection,
  type Palette,
  type PixelBox,
  type PlaceBucket,
  type PlaceMap,
} from "./mapLogic";

setWorkerUrl(workerUrl);

export const worldView = { center: [5, 30] as [number, number], zoom: 1.05 };

export function useFamilyMap({
  placeMap,
  loadError,
  selectedId,
  setSelectedId,
  palette,
  cardSize,
}: {
  placeMap: PlaceMap | null;
  loadError: string;
  selectedId: string | null;
  setSelectedId(id: string | null): void;
  palette: Palette;
  /** Stands for the selection and the size of its card: the camera looks again when it changes. */
  cardSize: string;
}) {
  const pendingTarget = useRef<string | null>(null);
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
  const paletteRef = useRef(palette);
  paletteRef.current = palette;
  // Settles once the first answer (or its failure) has been drawn in the page.
  const firstAnswer = useRef<{ shown: Promise<void>; settle(): void } | null>(null);
  if (!firstAnswer.current) {
    let settle = () => {};
    const shown = new Promise<void>((resolve) => (settle = resolve));
    firstAnswer.current = { shown, settle };
  }

  useEffect(() => {
    const answer = firstAnswer.current;
    if (answer && (placeMap || loadError)) void afterNextPaint().then(answer.settle);
  }, [placeMap, loadError]);

  /** The selected place's card in the map's pixels, when it is drawn. */
  function cardBox(): PixelBox | null {
    const card = cardRef.current;
    const frame = container.current;
    if (!card || !frame) return null;
    const box = card.getBoundingClientRect();
    const origin = frame.getBoundingClientRect();
    return {
      left: box.left - origin.left,
      top: box.top - origin.top,
      right: box.right - origin.left,
      bottom: box.bottom - origin.top,
    };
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

  /** Selects a place chosen in the list and flies to it. */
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
    // The selection's setter is the view's state setter: the map is set up once per mount.
  }, [setSelectedId]);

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

  /** Moves the camera to a zoom (and a centre), over `duration` milliseconds. */
  const ease = (zoom: number, duration: number, center?: [number, number]) =>
    mapRef.current?.easeTo({ zoom, duration, essential: true, ...(center ? { center } : {}) });
  const zoom = () => mapRef.current?.getZoom() ?? 0;

  return { container, cardRef, mapReady, firstDrawn, mapError, choose, ease, zoom };
}
