// The map's first request, sent by the frame the moment the full records arrive: the map then needs
// a render of the whole page and its own set-up before it would ask, and a large tree's answer takes
// seconds to build.
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import { buildFilter, eventKindsOf, type PlaceMapFilter } from "./mapLogic";

export interface EarlyPlaceMap {
  treeId: string;
  /** The tree load whose records the filter was built from. */
  treeDataVersion: number;
  /** The pending answer when it was asked for this tree and this filter, else null; either way
   * the answer is handed out at most once, so every later request is sent afresh. */
  take(treeId: string, filterKey: string): Promise<unknown> | null;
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

export function askPlaceMapEarly(treeId: string, treeDataVersion: number, people: Person[]): EarlyPlaceMap {
  const filter = firstMapFilter(people);
  const filterKey = JSON.stringify(filter);
  let pending: Promise<unknown> | null = api.getPlaceMap(treeId, JSON.parse(filterKey));
  // A failure is the map's to show, once it takes the answer; one never taken is not shown at all.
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
