// The Map sub-view's filters: the event kinds, the place typed, the years and the direct line, the
// filter they make for the program, and the panel where the user sets them.
import { useMemo, useState } from "react";
import { Button, Input } from "../components/ui";
import { directLineAncestors } from "../lib/kinship";
import type { Relationship } from "../lib/types";
import { buildFilter, filtersActive, yearText } from "./mapLogic";

export type MapFilterState = ReturnType<typeof useMapFilters>;

/** The filters as set, and `filterKey`: the filter they make, as the text the answers are kept by. */
export function useMapFilters(homePersonId: string | null, relationships: Relationship[]) {
  const ancestors = useMemo(() => directLineAncestors(homePersonId, relationships), [homePersonId, relationships]);
  // The kinds chosen; null while every kind is, as at the start (the kinds come with the answer).
  const [chosenKinds, setKinds] = useState<string[] | null>(null);
  const [location, setLocation] = useState("");
  const [yearFrom, setYearFrom] = useState("");
  const [yearTo, setYearTo] = useState("");
  const [ancestorsOnly, setAncestorsOnly] = useState(false);
  // Every kind chosen filters nothing: the same facts as a list of every kind.
  const filter = buildFilter({ kinds: chosenKinds ?? [], location, yearFrom, yearTo, ancestorsOnly, ancestors });
  const clear = () => {
    setKinds(null);
    setLocation("");
    setYearFrom("");
    setYearTo("");
    setAncestorsOnly(false);
  };
  return {
    chosenKinds,
    setKinds,
    location,
    setLocation,
    yearFrom,
    setYearFrom,
    yearTo,
    setYearTo,
    ancestorsOnly,
    setAncestorsOnly,
    filterKey: JSON.stringify(filter),
    clear,
  };
}

export function MapFilters({
  filters,
  allKinds,
  homePersonId,
  relationshipsLoading,
}: {
  filters: MapFilterState;
  /** Every kind of the tree's facts, as the answers give them. */
  allKinds: string[];
  homePersonId: string | null;
  /** The relationships are still on their way: the ancestors are not known yet. */
  relationshipsLoading: boolean;
}) {
  const { location, yearFrom, yearTo, ancestorsOnly, setKinds } = filters;
  const kinds = filters.chosenKinds ?? allKinds;
  const active = filtersActive({ kinds, allKinds, location, yearFrom, yearTo, ancestorsOnly });
  return (
    <div className="family-map-filters">
      <div className="family-map-filters-head">
        <p className="eyebrow">MAP VIEW</p>
        {active ? (
          <Button size="sm" variant="ghost" onClick={filters.clear}>
            Clear filters
          </Button>
        ) : null}
      </div>
      <label className="resolver-field">
        <span>Location</span>
        <Input
          value={location}
          placeholder="City, county, region, or country"
          onChange={(e) => filters.setLocation(e.target.value)}
        />
      </label>
      <fieldset className="family-map-years">
        <legend>Date range</legend>
        <label className="resolver-field">
          <span>From</span>
          <Input inputMode="numeric" value={yearFrom} onChange={(e) => filters.setYearFrom(yearText(e.target.value))} />
        </label>
        <label className="resolver-field">
          <span>To</span>
          <Input inputMode="numeric" value={yearTo} onChange={(e) => filters.setYearTo(yearText(e.target.value))} />
        </label>
      </fieldset>
      <details className="family-map-kinds">
        <summary>Event types {allKinds.every((k) => kinds.includes(k)) ? "All events" : `${kinds.length} selected`}</summary>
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
          onChange={(e) => filters.setAncestorsOnly(e.target.checked)}
        />
        Direct-line ancestors {homePersonId ? "" : <span>Choose a Home person first</span>}
      </label>
    </div>
  );
}
