// The People view: a searchable index of the open tree's people beside the selected person's profile.
import { ArrowRight, Plus, Search, Users } from "lucide-react";
import { useDeferredValue, useMemo } from "react";
import { Button } from "../components/ui";
import type { Person, Relationship, Source } from "../lib/types";
import type { PeopleEditors } from "./editors";
import { initialOf, lifeDates, matchPeople, personNameLookup } from "./model";
import { shownName } from "../lib/clipText";
import { PersonProfile } from "./PersonProfile";
import "./people.css";

export const indexRowLimit = 200;

export interface PeopleViewProps {
  treeId: string;
  /** Matching runs only while the view is in front. */
  shown: boolean;
  peopleList: Person[];
  relationshipList: Relationship[];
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
  const matches = useMemo(
    () => (props.shown ? matchPeople(peopleList, deferredSearch, editors.peopleFilterIds) : []),
    [props.shown, peopleList, deferredSearch, editors.peopleFilterIds],
  );
  const personName = useMemo(() => personNameLookup(peopleList), [peopleList]);
  const selected = peopleList.find((person) => person.id === props.selectedPersonId) ?? null;

  return (
    <div className="people-view">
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
          <p className="people-count">{matches.length} PEOPLE</p>
          <div className="people-rows">
            {matches.slice(0, indexRowLimit).map((person) => (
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
                  <small>{lifeDates(person, "Dates unknown")}</small>
                </span>
                <ArrowRight size={15} aria-hidden="true" />
              </button>
            ))}
            {matches.length > indexRowLimit && (
              <p className="quiet-status">Showing the first 200 matches. Refine your search to narrow the list.</p>
            )}
            {matches.length === 0 && <p className="quiet-status">No people match this search.</p>}
          </div>
        </div>
        <div className="profile">
          {selected ? (
            <PersonProfile
              treeId={props.treeId}
              treeDataVersion={props.treeDataVersion}
              person={selected}
              relationships={props.relationshipList}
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
