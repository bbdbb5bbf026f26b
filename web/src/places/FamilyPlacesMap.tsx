// The Map sub-view of Places: a world map coloured by how many people have matched events in each
// country, a marker per matched place, the ranked places and the texts that still need a match.
// This module and the map library form a script of their own, fetched on first use.
import { Minus, Plus, RotateCcw } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../components/ui";
import type { Relationship } from "../lib/types";
import { MapFilters, useMapFilters } from "./MapFilters";
import { bandColor, entryById, keptSelection, legendBands, paletteFor } from "./mapLogic";
import { PlaceResults } from "./PlaceResults";
import { SelectedPlaceCard, useEntryPeople } from "./SelectedPlaceCard";
import { useFamilyMap, worldView } from "./useFamilyMap";
import { usePlaceMapAnswer } from "./usePlaceMapAnswer";
import "./places.css";

// The smallest people count of each legend row.
const bandFloor = [1, 2, 6, 10, 30, 80];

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
  const filters = useMapFilters(homePersonId, relationships);
  const { placeMap, mapFilterKey, loading, loadError, allKinds } = usePlaceMapAnswer(treeId, filters.filterKey);

  const [selectedId, setSelectedId] = useState<string | null>(null);
  useEffect(() => {
    setSelectedId((old) => keptSelection(placeMap, old));
  }, [placeMap]);
  const entryPeople = useEntryPeople(treeId, placeMap, mapFilterKey, selectedId);

  const palette = paletteFor(theme);
  const map = useFamilyMap({
    placeMap,
    loadError,
    selectedId,
    setSelectedId,
    palette,
    cardSize: `${selectedId}:${entryPeople?.id === selectedId ? entryPeople.named.length : -1}`,
  });
  const { mapReady } = map;

  const selected = entryById(placeMap, selectedId);
  const places = placeMap?.places ?? [];
  const unresolved = placeMap?.unresolved ?? [];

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
            className={mapReady && (map.firstDrawn || !placeMap) ? "family-map-still is-hidden" : "family-map-still"}
            src="/maps/world.svg"
            alt="World map showing country boundaries"
          />
          <div ref={map.container} className="family-map-canvas" />
          <div className="family-map-zoom" role="group" aria-label="Map controls">
            <Button
              size="icon"
              variant="secondary"
              aria-label="Zoom in"
              disabled={!mapReady}
              onClick={() => map.ease(map.zoom() + 1, 220)}
            >
              <Plus size={16} aria-hidden="true" />
            </Button>
            <Button
              size="icon"
              variant="secondary"
              aria-label="Zoom out"
              disabled={!mapReady}
              onClick={() => map.ease(map.zoom() - 1, 220)}
            >
              <Minus size={16} aria-hidden="true" />
            </Button>
            <Button
              size="icon"
              variant="secondary"
              aria-label="Reset world map"
              disabled={!mapReady}
              onClick={() => map.ease(worldView.zoom, 320, worldView.center)}
            >
              <RotateCcw size={16} aria-hidden="true" />
            </Button>
          </div>
          {loading ? <p className="family-map-note">Updating family places…</p> : null}
          {map.mapError ? <p className="family-map-error">Interactive map unavailable: {map.mapError}</p> : null}
          {selected ? (
            <SelectedPlaceCard
              cardRef={map.cardRef}
              selected={selected}
              placeMap={placeMap}
              entryPeople={entryPeople}
              onClose={() => setSelectedId(null)}
              onOpenPerson={onOpenPerson}
              onViewPeople={onViewPeople}
            />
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
        <MapFilters
          filters={filters}
          allKinds={allKinds}
          homePersonId={homePersonId}
          relationshipsLoading={relationshipsLoading}
        />
        <PlaceResults
          places={places}
          unresolved={unresolved}
          loadError={loadError}
          selectedId={selectedId}
          held={mapReady && !map.firstDrawn}
          onChoose={map.choose}
        />
      </aside>
    </div>
  );
}
