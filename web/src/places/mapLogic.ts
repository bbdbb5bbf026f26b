// The pure part of the family places map: the data it receives, the filter it sends, the
// direct-line ancestors, the colours of the map and the texts of its panels.
import type { CompactPlaceMap, MapPlace, MapUnresolvedPlace, Person } from "../lib/types";

// The map view reads the compact map: its entries count their people, and the people of the entry
// the user opens are asked for then.
export type PlaceBucket = MapPlace;
export type PlaceMap = CompactPlaceMap;
export type UnresolvedPlace = MapUnresolvedPlace;

export interface PlaceMapFilter {
  eventKinds: string[];
  locationQuery: string;
  yearStart: number | null;
  yearEnd: number | null;
  personIds: string[];
}

export interface Palette {
  water: string;
  countryEmpty: string;
  countrySteps: string[];
  countrySelected: string;
  countryOutline: string;
  placeCore: string;
  markerStroke: string;
}

export const palettes: Record<"light" | "dark", Palette> = {
  light: {
    water: "#dce9ed",
    countryEmpty: "#e9eee6",
    countrySteps: ["#d2e5d7", "#acd1b7", "#78ac83", "#4f874e", "#356c3d", "#245638", "#183c2c"],
    countrySelected: "#b78248",
    countryOutline: "#aab9a6",
    placeCore: "#315844",
    markerStroke: "#fff9ea",
  },
  dark: {
    water: "#1f2328",
    countryEmpty: "#292e33",
    countrySteps: ["#344138", "#40513f", "#4d634a", "#5c7756", "#6f8c65", "#83a077", "#9ab48b"],
    countrySelected: "#d1a867",
    countryOutline: "#596167",
    placeCore: "#b8c9ad",
    markerStroke: "#1f2328",
  },
};

export function paletteFor(theme: string): Palette {
  return theme === "dark" ? palettes.dark : palettes.light;
}

/** The lowest people count of each colour band after the empty one. */
const bandStarts = [1, 2, 6, 10, 30, 80, 200];

export function bandColor(count: number, palette: Palette): string {
  let color = palette.countryEmpty;
  bandStarts.forEach((start, i) => {
    if (count >= start) color = palette.countrySteps[i];
  });
  return color;
}

export const legendBands = ["1", "2–5", "6–9", "10–29", "30–79", "80–199"];

/** The country fill: the selected country in its own colour, the others by their people band. */
export function countryFillExpression(palette: Palette): unknown[] {
  const steps: unknown[] = ["step", ["coalesce", ["get", "count"], 0], palette.countryEmpty];
  bandStarts.forEach((start, i) => steps.push(start, palette.countrySteps[i]));
  return ["case", ["boolean", ["get", "selected"], false], palette.countrySelected, steps];
}

export const markerRadiusExpression = ["interpolate", ["linear"], ["get", "count"], 1, 5, 10, 12];

/** Digits only, at most four. */
export function yearText(typed: string): string {
  return typed.replace(/[^0-9]/g, "").slice(0, 4);
}

export function buildFilter(input: {
  kinds: string[];
  location: string;
  yearFrom: string;
  yearTo: string;
  ancestorsOnly: boolean;
  ancestors: string[];
}): PlaceMapFilter {
  return {
    eventKinds: input.kinds,
    locationQuery: input.location,
    yearStart: input.yearFrom === "" ? null : Number(input.yearFrom),
    yearEnd: input.yearTo === "" ? null : Number(input.yearTo),
    personIds: input.ancestorsOnly ? input.ancestors : [],
  };
}

/** What the map asks with when it starts: every fact. */
export const everyFactFilter: PlaceMapFilter = buildFilter({
  kinds: [],
  location: "",
  yearFrom: "",
  yearTo: "",
  ancestorsOnly: false,
  ancestors: [],
});

export function filtersActive(input: {
  kinds: string[];
  allKinds: string[];
  location: string;
  yearFrom: string;
  yearTo: string;
  ancestorsOnly: boolean;
}): boolean {
  const everyKind = input.allKinds.every((kind) => input.kinds.includes(kind));
  return !everyKind || input.location !== "" || input.yearFrom !== "" || input.yearTo !== "" || input.ancestorsOnly;
}

/** The place list followed by the country list: every lookup takes the first match. */
export function combined(map: PlaceMap | null): PlaceBucket[] {
  return map ? [...map.places, ...map.countries] : [];
}

export function entryById(map: PlaceMap | null, id: string | null): PlaceBucket | undefined {
  return id === null ? undefined : combined(map).find((entry) => entry.id === id);
}

export function countryEntry(map: PlaceMap | null, code: string): PlaceBucket | undefined {
  return combined(map).find((entry) => entry.level === "country" && entry.countryCode === code);
}

/** The selection kept while its entry is listed, else the top place, else the top country. */
export function keptSelection(map: PlaceMap | null, selected: string | null): string | null {
  if (selected !== null && entryById(map, selected)) return selected;
  return map?.places[0]?.id ?? map?.countries[0]?.id ?? null;
}

interface Feature {
  type: "Feature";
  properties: Record<string, unknown> | null;
  geometry: unknown;
}
export interface FeatureCollection {
  type: "FeatureCollection";
  features: Feature[];
}

/** The country shapes with each one's people count and whether it is the selected entry. */
export function countryFeatures(
  shapes: FeatureCollection,
  countries: PlaceBucket[],
  selected: string | null,
): FeatureCollection {
  return {
    ...shapes,
    features: shapes.features.map((feature) => {
      const code = String(feature.properties?.ISO_A2 ?? "");
      const entry = countries.find((c) => c.countryCode === code);
      return {
        ...feature,
        properties: { ...feature.properties, count: entry?.peopleCount ?? 0, selected: !!entry && entry.id === selected },
      };
    }),
  };
}

/** Whether the entry's position lies on the globe; a stored decision may hold any numbers. */
export function onGlobe(entry: { latitude: number; longitude: number }): boolean {
  const { latitude, longitude } = entry;
  return Number.isFinite(latitude) && Number.isFinite(longitude) && Math.abs(latitude) <= 90 && Math.abs(longitude) <= 180;
}

/** A box in the map's own pixels (from its top left corner). */
export interface PixelBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Room kept between the selected place and the card that names it. */
export const cardClearance = 28;

/** Whether the card (with room around it) stands over the point. */
export function cardCovers(card: PixelBox | null, point: { x: number; y: number }, room = cardClearance): boolean {
  return (
    card !== null &&
    point.x >= card.left - room &&
    point.x <= card.right + room &&
    point.y >= card.top - room &&
    point.y <= card.bottom + room
  );
}

/**
 * Where a place should stand so that the card naming it leaves it in view: the middle of the larger
 * part of the map the card leaves free (beside it or above it), as an offset from the map's centre
 * in pixels. Without a card, the centre.
 */
export function clearOfCard(size: { width: number; height: number }, card: PixelBox | null): [number, number] {
  if (!card) return [0, 0];
  const besideWidth = Math.max(0, size.width - card.right);
  const aboveHeight = Math.max(0, card.top);
  const beside = besideWidth * size.height;
  const above = aboveHeight * size.width;
  if (beside === 0 && above === 0) return [0, 0];
  return beside >= above
    ? [Math.round(card.right + besideWidth / 2 - size.width / 2), 0]
    : [0, Math.round(aboveHeight / 2 - size.height / 2)];
}

/** The map's markers: the places whose position lies on the globe (the list still shows the rest). */
export function placePoints(places: PlaceBucket[]): FeatureCollection {
  return {
    type: "FeatureCollection",
    features: places.filter(onGlobe).map((place) => ({
      type: "Feature",
      properties: { id: place.id, count: place.peopleCount },
      geometry: { type: "Point", coordinates: [place.longitude, place.latitude] },
    })),
  };
}

export function peopleWord(count: number): string {
  return count === 1 ? "person" : "people";
}

export function rankLabel(index: number): string {
  return String(index + 1).padStart(2, "0");
}

export function loadErrorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : "Family places could not be loaded.";
}

/** The people of a list whose ids are among `ids`, the first of each id as a search of the list
 * would find it. One pass over the list with the wanted ids at hand: indexing a large tree's every
 * person costs several times more. */
function firstOfIds(people: readonly Person[], ids: readonly string[]): Map<string, Person> {
  const wanted = new Set(ids);
  const found = new Map<string, Person>();
  for (const person of people) {
    if (wanted.has(person.id) && !found.has(person.id)) found.set(person.id, person);
  }
  return found;
}

/** The entry's people that the page knows, at most four, and how many more it knows. A place of a
 * large tree holds thousands of people: they are looked up by id, never searched for in the list. */
export function shownPeople(personIds: readonly string[], people: readonly Person[]): { shown: Person[]; more: number } {
  const byId = firstOfIds(people, personIds);
  const known = personIds.map((id) => byId.get(id)).filter((person): person is Person => !!person);
  return { shown: known.slice(0, 4), more: Math.max(0, known.length - 4) };
}
