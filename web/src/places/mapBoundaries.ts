// The country boundaries the map draws, asked for as soon as the Places view turns to the map: the
// map's own script is then still on its way, and the map would ask only once it has loaded.
import type { FeatureCollection } from "./mapLogic";

// At most one request waits for the map.
let asked: Promise<FeatureCollection> | null = null;

/** The country boundaries as the map draws them. */
async function fetchBoundaries(): Promise<FeatureCollection> {
  const response = await fetch("/maps/countries.geojson");
  if (!response.ok) throw new Error("Country boundaries could not be loaded.");
  return (await response.json()) as FeatureCollection;
}

/** Asks for the boundaries of the map about to be shown, once. */
export function askBoundariesEarly(): void {
  if (asked) return;
  asked = fetchBoundaries();
  // A failure is shown by the map that takes them.
  asked.catch(() => {});
}

/** The boundaries asked for early, once; a map that finds none fetches its own. */
export function takeBoundaries(): Promise<FeatureCollection> {
  const early = asked;
  asked = null;
  return early ?? fetchBoundaries();
}

/** Forgets the boundaries asked for early: the user left the map before it took them. */
export function dropBoundaries(): void {
  asked = null;
}
