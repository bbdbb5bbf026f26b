// The layers the family places map draws on MapLibre: the countries shaded by their people, their
// outlines and the places' markers, with the colours of the theme, and the card shown on hover.
import type { Map as MapLibreMap } from "maplibre-gl";
import { mapAttribution } from "../lib/credits";
import {
  countryFeatures,
  countryFillExpression,
  markerRadiusExpression,
  peopleWord,
  placePoints,
  type FeatureCollection,
  type Palette,
  type PlaceBucket,
  type PlaceMap,
} from "./mapLogic";

/** Adds the countries' and the places' sources and layers, drawn from `placeMap` with `selectedId`
 * chosen; the water layer is the style's own. */
export function addFamilyLayers(
  map: MapLibreMap,
  boundaries: FeatureCollection,
  placeMap: PlaceMap | null,
  selectedId: string | null,
  p: Palette,
) {
  map.addSource("countries", {
    type: "geojson",
    attribution: mapAttribution.shapes,
    data: countryFeatures(boundaries, placeMap?.countries ?? [], selectedId) as never,
  });
  map.addLayer({
    id: "country-ground",
    type: "fill",
    source: "countries",
    paint: { "fill-color": countryFillExpression(p) as never, "fill-opacity": 0.92 },
  });
  map.addLayer({
    id: "country-outline",
    type: "line",
    source: "countries",
    paint: { "line-color": p.countryOutline, "line-width": 0.7 },
  });
  map.addSource("family-places", {
    type: "geojson",
    attribution: mapAttribution.places,
    data: placePoints(placeMap?.places ?? []) as never,
  });
  map.addLayer({
    id: "place-core",
    type: "circle",
    source: "family-places",
    paint: {
      "circle-radius": markerRadiusExpression as never,
      "circle-color": p.placeCore,
      "circle-stroke-color": p.markerStroke,
      "circle-stroke-width": 2,
    },
  });
}

export function applyPalette(map: MapLibreMap, palette: Palette) {
  map.setPaintProperty("water", "background-color", palette.water);
  map.setPaintProperty("country-ground", "fill-color", countryFillExpression(palette) as never);
  map.setPaintProperty("country-outline", "line-color", palette.countryOutline);
  map.setPaintProperty("place-core", "circle-color", palette.placeCore);
  map.setPaintProperty("place-core", "circle-stroke-color", palette.markerStroke);
}

export function popupContent(entry: PlaceBucket): HTMLElement {
  const root = document.createElement("div");
  const name = document.createElement("strong");
  name.textContent = entry.name;
  const count = document.createElement("div");
  count.textContent = `${entry.peopleCount} ${peopleWord(entry.peopleCount)} mapped`;
  root.append(name, count);
  return root;
}
