// The map's first request, sent before the map can send it: the map then needs the full records,
// a render of the whole page and its own set-up before it would ask, and a large tree's answer takes
// a second or more to build.
//
// Shown before the full records have arrived, the Places frame asks at once for the map of every
// kind of fact. The map starts with every kind of the records selected, and the records hold every
// fact of every person listed, so the two filters keep the same facts; the map takes that answer
// only once the records confirm it (below), and otherwise asks again with its own filter.
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import { buildFilter, eventKindsOf, type FeatureCollection, type PlaceMap, type PlaceMapFilter } from "./mapLogic";

/** A map and the filter it was asked with (as JSON text), which its entries' people are asked with. */
export interface AskedPlaceMap {
  map: PlaceMap;
  filterKey: string;
}

export interface EarlyPlaceMap {
  treeId: string;
  /** The tree load whose records the filter was built from. */
  treeDataVersion: number;
  /** The pending answer when it was asked for this tree and this filter, else null; either way
   * the answer is handed out at most once, so every later request is sent afresh. */
  take(treeId: string, filterKey: string): Promise<AskedPlaceMap> | null;
}

/** What the map asks with when it starts: every kind of the records selected, nothing else narrowed. */
export function firstMapFilter(people: Person[]): PlaceMapFilter {
  return buildFilter({
    kinds: eventKindsOf(people),
    location: "",
    yearFrom: "",
    yearTo: "",
    ancestorsOnly: false,
    ancestors: [],
  });
}

/** The filter that keeps every fact: an empty list of kinds filters nothing. */
const everyFactFilter: PlaceMapFilter = { eventKinds: [], locationQuery: "", yearStart: null, yearEnd: null, personIds: [] };

/**
 * Whether a map of every fact is the one that the records' kinds would give, that is, whether every
 * fact on it is of one of those kinds: a matched fact's kind is among its place's kinds, an unmatched
 * one's among the kinds of the unmatched texts. A kind that was not valid text reaches the page
 * altered (as U+FFFD) and would then not be the stored kind, so no kind may hold that character.
 */
export function everyFactMapFits(answer: PlaceMap, people: Person[], kinds = eventKindsOf(people)): boolean {
  if (kinds.some((kind) => kind.includes("\uFFFD"))) return false;
  const asked = new Set(kinds);
  if (!answer.places.every((entry) => entry.eventKinds.every((kind) => asked.has(kind)))) return false;
  return answer.unresolvedEventKinds.every((kind) => asked.has(kind));
}

interface AskedBeforeRecords {
  treeId: string;
  treeDataVersion: number;
  pending: Promise<PlaceMap>;
}

// At most one request waits for the records, made for the map on screen.
let beforeRecords: AskedBeforeRecords | null = null;
// The country boundaries, asked for at the same time for the map that the records will show.
let boundariesBeforeRecords: Promise<FeatureCollection> | null = null;

/** The country boundaries as the map draws them. */
async function fetchBoundaries(): Promise<FeatureCollection> {
  const response = await fetch("/maps/countries.geojson");
  if (!response.ok) throw new Error("Country boundaries could not be loaded.");
  return (await response.json()) as FeatureCollection;
}

/** The boundaries asked for before the records, once; a map that finds none fetches its own. */
export function takeBoundaries(): Promise<FeatureCollection> {
  const asked = boundariesBeforeRecords;
  boundariesBeforeRecords = null;
  return asked ?? fetchBoundaries();
}

/** Asks for the map of every fact while the full records are still on their way; asked once per
 * tree load while the map waits for them. */
export function askPlaceMapBeforeRecords(treeId: string, treeDataVersion: number): void {
  if (beforeRecords && beforeRecords.treeId === treeId && beforeRecords.treeDataVersion === treeDataVersion) return;
  const pending = api.getPlaceMapCompact(treeId, { ...everyFactFilter });
  // A failure is the map's to show, once it takes the answer; one never taken is not shown at all.
  pending.catch(() => {});
  beforeRecords = { treeId, treeDataVersion, pending };
  if (!boundariesBeforeRecords) {
    boundariesBeforeRecords = fetchBoundaries();
    // As with the map's data, a failure is shown by the map that takes these.
    boundariesBeforeRecords.catch(() => {});
  }
}

/** Forgets the request made before the records: the user left the map, and may change the tree
 * elsewhere before it is shown again. */
export function dropPlaceMapBeforeRecords(): void {
  beforeRecords = null;
  boundariesBeforeRecords = null;
}

export function askPlaceMapEarly(treeId: string, treeDataVersion: number, people: Person[]): EarlyPlaceMap {
  const filter = firstMapFilter(people);
  const filterKey = JSON.stringify(filter);
  const asked = beforeRecords;
  beforeRecords = null;
  let pending: Promise<AskedPlaceMap> | null;
  const askOwn = () =>
    api.getPlaceMapCompact(treeId, JSON.parse(filterKey)).then((map): AskedPlaceMap => ({ map, filterKey }));
  if (asked && asked.treeId === treeId && asked.treeDataVersion === treeDataVersion) {
    // Anything else, a failure included, is asked again as the map would have asked it.
    pending = asked.pending.then(
      (map) =>
        everyFactMapFits(map, people, filter.eventKinds) ? { map, filterKey: JSON.stringify(everyFactFilter) } : askOwn(),
      askOwn,
    );
  } else {
    pending = askOwn();
  }
  pending.catch(() => {});
  return {
    treeId,
    treeDataVersion,
    take(askedTree, askedKey) {
      const answer = pending;
      pending = null;
      return answer && askedTree === treeId && askedKey === filterKey ? answer : null;
    },
  };
}
