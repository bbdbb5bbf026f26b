// The card of the place selected on the map or in the ranking: the people it names, asked of the
// program when the place is chosen (the map's answer lists none of them), and the way to them all.
import { X, Users } from "lucide-react";
import { useEffect, useState, type Ref } from "react";
import { Button } from "../components/ui";
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import { useLatestRequest } from "../lib/useLatestRequest";
import { entryById, loadErrorText, peopleWord, shownPeople, type PlaceBucket, type PlaceMap } from "./mapLogic";

/** The people of one entry of one answer: all their ids, and those the card names. */
export interface EntryPeople {
  map: PlaceMap;
  id: string;
  ids: string[];
  named: Person[];
  error: string;
}

/** The people the card names, at most. */
const namedPeople = 4;

/** The people of the selected entry, asked for when it is selected with the filter its map was asked with. */
export function useEntryPeople(
  treeId: string,
  placeMap: PlaceMap | null,
  mapFilterKey: string,
  selectedId: string | null,
): EntryPeople | null {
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
  return entryPeople;
}

export function SelectedPlaceCard({
  cardRef,
  selected,
  placeMap,
  entryPeople,
  onClose,
  onOpenPerson,
  onViewPeople,
}: {
  /** The map keeps the selected place clear of the card, by its size. */
  cardRef: Ref<HTMLElement>;
  selected: PlaceBucket;
  placeMap: PlaceMap | null;
  entryPeople: EntryPeople | null;
  onClose(): void;
  onOpenPerson(personId: string): void;
  onViewPeople(personIds: string[]): void;
}) {
  const selectedAnswer = entryPeople && entryPeople.map === placeMap && entryPeople.id === selected.id ? entryPeople : null;
  // Every id the map lists is a person of the tree: those not named are counted.
  const selectedPeople = selectedAnswer
    ? { shown: selectedAnswer.named, more: Math.max(0, selectedAnswer.ids.length - selectedAnswer.named.length) }
    : null;
  return (
    <section ref={cardRef} className="family-map-card" aria-label={`Selected place: ${selected.name}`}>
      <button type="button" className="family-map-card-close" aria-label="Clear selected place" onClick={onClose}>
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
        <Button
          size="sm"
          disabled={!selectedAnswer || !!selectedAnswer.error}
          onClick={() => selectedAnswer && onViewPeople(selectedAnswer.ids)}
        >
          View all {selected.peopleCount} {peopleWord(selected.peopleCount)}
        </Button>
      ) : null}
    </section>
  );
}
