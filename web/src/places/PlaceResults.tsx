// The map's two lists beside it: the places ranked by how many people they hold, and the texts
// that still need a match.
import * as Tabs from "@radix-ui/react-tabs";
import { MapPin } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useDrawnCount } from "../lib/useDrawnCount";
import { peopleWord, rankLabel, type PlaceBucket, type UnresolvedPlace } from "./mapLogic";

/** The ranked places drawn with the map's first frame; the rest follow. */
const firstRankedRows = 40;

export function PlaceResults({
  places,
  unresolved,
  loadError,
  selectedId,
  held,
  onChoose,
}: {
  places: PlaceBucket[];
  unresolved: UnresolvedPlace[];
  loadError: string;
  selectedId: string | null;
  /** The map is taking in its first data: ranked rows not drawn yet wait for it. */
  held: boolean;
  onChoose(entry: PlaceBucket): void;
}) {
  const [tab, setTab] = useState<"ranked" | "review">("ranked");
  // A large tree has thousands of places: the map shows itself with the first rows of the ranking.
  // While the map takes in its first data, rows not yet drawn wait for it: drawn at the same time,
  // they hold back the map's first frame. Rows already drawn stay.
  const rankedBefore = useRef(0);
  const rankedCount = useDrawnCount(
    held ? Math.min(places.length, Math.max(firstRankedRows, rankedBefore.current)) : places.length,
    firstRankedRows,
  );
  useEffect(() => {
    rankedBefore.current = rankedCount;
  });

  return (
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
                  <button
                    type="button"
                    aria-current={entry.id === selectedId ? "true" : undefined}
                    className={entry.id === selectedId ? "is-selected" : undefined}
                    onClick={() => onChoose(entry)}
                  >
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
  );
}
