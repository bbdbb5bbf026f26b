// The People view: a searchable index of the open tree's people beside the selected person's profile.
import { ArrowRight, Plus, Search, Users } from "lucide-react";
import { useDeferredValue, useEffect, useMemo, useState } from "react";
import { Button } from "../components/ui";
import { api } from "../lib/api";
import type { Person, Relationship, Source } from "../lib/types";
import type { PeopleEditors } from "./editors";
import { initialOf, lifeDates, personNameLookup, relativeHints } from "./model";
import { usePeopleWindow } from "./usePeopleWindow";
import { shownName } from "../lib/clipText";
import { PersonProfile } from "./PersonProfile";
import { useRecordsAround, type AroundOptions } from "../frame/recordsAround";
import "./people.css";

export const indexRowLimit = 200;

const familyOnly: AroundOptions = {};
const linesOfDescent: AroundOptions = { lines: "descent" };
const noPeople: Person[] = [];
const noRelationships: Relationship[] = [];

export interface PeopleViewProps {
  treeId: string;
  /** The rows are read only while the view is in front. */
  shown: boolean;
  /** The tree core's people, for the names of the selected person's relations. */
  peopleList: Person[];
  relationshipList: Relationship[];
  relationshipsLoading?: boolean;
  /** The tree was opened by its outline: while the frame holds no relationships of it, the profile
   *  reads those around the selected person itself. */
  byOutline?: boolean;
  showError?(failure: unknown): void;
  sourceList: Source[];
  sourcesLoading: boolean;
  selectedPersonId: string | null;
  setSelectedPersonId(personId: string): void;
  treeDataVersion: number;
  editors: PeopleEditors;
}

export function PeopleView(props: PeopleViewProps) {
  const { editors, peopleList } = props;
  const deferredSearch = useDeferredValue(editors.peopleSearch);
  const rows = usePeopleWindow(
    props.treeId,
    props.shown,
    deferredSearch,
    editors.peopleFilterIds,
    // The frame's list changes when the tree's data is read again and at once when a person is saved.
    // A tree opened by its outline holds no such list: its rows are read again with each new
    // version of its data instead.
    props.byOutline ? props.treeDataVersion : peopleList,
    indexRowLimit,
  );
  const selected = useSelectedPerson(props.treeId, props.selectedPersonId, rows.people, peopleList);
  // Rows that read alike (a name and dates several people share) say whose child or spouse each is.
  const hints = useMemo(() => {
    let names: Map<string, string> | null = null;
    const nameOf = (id: string) => (names ??= new Map(peopleList.map((person) => [person.id, person.name]))).get(id);
    return relativeHints(rows.people, props.relationshipList, nameOf);
  }, [rows.people, props.relationshipList, peopleList]);
  // A large tree is not read whole for one profile: its person's links, the names at their ends and
  // the links of the direct lines are read around them alone, even while a dialog has the frame
  // hold the core, which it lets go of once the dialog closes.
  const aroundId = props.byOutline ? props.selectedPersonId : null;
  const around = useRecordsAround(
    props.treeId,
    aroundId === null ? null : [aroundId],
    props.treeDataVersion,
    familyOnly,
    props.showError,
  );
  const lines = useRecordsAround(
    props.treeId,
    aroundId === null ? null : [aroundId],
    props.treeDataVersion,
    linesOfDescent,
    props.showError,
  );
  const namesFrom = aroundId === null ? peopleList : (around?.people ?? noPeople);
  const personName = useMemo(() => personNameLookup(namesFrom), [namesFrom]);
  const relationships =
    aroundId === null ? props.relationshipList : (lines?.relationships ?? around?.relationships ?? noRelationships);
  const relationshipsLoading = aroundId === null ? props.relationshipsLoading : around === null;
  const linesLoading = aroundId === null ? props.relationshipsLoading : lines === null;

  return (
    // Focus that a change's reload took away is given back within this view once its profile is in.
    <div
      className="people-view"
      data-focus-scope="people"
      data-ready={String(selected !== null || props.selectedPersonId === null)}
    >
      <div className="page-head people-head">
        <div>
          <p className="eyebrow">THE PEOPLE IN YOUR TREE</p>
          <h1 className="page-heading">People</h1>
          <p className="lead">Keep the facts, relationships, and evidence together.</p>
        </div>
        <Button onClick={() => void editors.openPersonEditor()}>
          <Plus size={16} aria-hidden="true" />
          Add person
        </Button>
      </div>
      {props.sourcesLoading && <p className="quiet-status">Loading citations…</p>}
      {editors.peopleFilterIds && (
        <div className="people-toolbar">
          <span>Showing people recorded in the selected place</span>
          <button type="button" className="link-button" onClick={() => editors.setPeopleFilterIds(null)}>
            Clear place filter
          </button>
        </div>
      )}
      <div className="people-layout">
        <div className="people-index">
          <label className="people-search">
            <Search size={16} aria-hidden="true" />
            <input
              value={editors.peopleSearch}
              placeholder="Search names and variants"
              aria-label="Search names and variants"
              onChange={(e) => editors.setPeopleSearch(e.target.value)}
            />
          </label>
          {rows.total !== null && <p className="people-count">{rows.total} PEOPLE</p>}
          <div className="people-rows">
            {rows.people.map((person) => (
              <button
                type="button"
                key={person.id}
                className={person.id === props.selectedPersonId ? "person-row selected" : "person-row"}
                onClick={() => props.setSelectedPersonId(person.id)}
              >
                <span className="person-initial" aria-hidden="true">
                  {initialOf(person.name)}
                </span>
                <span className="person-row-text">
                  <strong>{shownName(person.name)}</strong>
                  <small>
                    {lifeDates(person, "Dates unknown")}
                    {hints.has(person.id) ? ` · ${hints.get(person.id)}` : ""}
                  </small>
                </span>
                <ArrowRight size={15} aria-hidden="true" />
              </button>
            ))}
            {rows.total !== null && rows.total > indexRowLimit && (
              <p className="quiet-status">Showing the first 200 matches. Refine your search to narrow the list.</p>
            )}
            {rows.total === 0 && <p className="quiet-status">No people match this search.</p>}
            {rows.error && <p className="quiet-status">{rows.error}</p>}
          </div>
        </div>
        <div className="profile">
          {selected ? (
            <PersonProfile
              treeId={props.treeId}
              treeDataVersion={props.treeDataVersion}
              person={selected}
              relationships={relationships}
              relationshipsLoading={relationshipsLoading}
              linesLoading={linesLoading}
              sources={props.sourceList}
              personName={personName}
              onEdit={() => void editors.openPersonEditor(selected)}
              onAddRelation={() => editors.connectPerson(selected.id)}
              onAddSource={editors.openSourceDialog}
              onAttach={() => void editors.attachMedia()}
              onRemoveRelation={editors.removeRelationship}
            />
          ) : (
            <div className="empty-block profile-empty">
              <Users size={28} aria-hidden="true" />
              <h3 className="small-heading">Select a person</h3>
              <p>Or add someone to begin building your family record.</p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

/** The selected person as a list gives it, or read on its own when neither list holds it. */
function useSelectedPerson(
  treeId: string,
  personId: string | null,
  rows: readonly Person[],
  peopleList: readonly Person[],
): Person | null {
  const listed =
    personId === null
      ? null
      : (peopleList.find((person) => person.id === personId) ?? rows.find((person) => person.id === personId) ?? null);
  const [read, setRead] = useState<Person | null>(null);
  useEffect(() => {
    if (personId === null || listed) return;
    let cancelled = false;
    api.getPerson(treeId, personId).then(
      (person) => {
        if (!cancelled) setRead(person);
      },
      () => {
        if (!cancelled) setRead(null);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [treeId, personId, listed]);
  if (listed) return listed;
  return read && read.id === personId ? read : null;
}
