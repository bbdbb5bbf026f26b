// The Family tree view of a tree opened by its outline: the canvas shows the family around its focus,
// read a family at a time, with the tree's counts from the outline.
import { useCallback, useMemo, useRef } from "react";
import type { TreeOutline } from "../lib/types";
import { FamilyTreeView } from "./FamilyTreeView";
import { useTreeFamily } from "./useTreeFamily";

export interface FamilyTreeWindowProps {
  treeId: string;
  outline: TreeOutline;
  homePersonId: string | null;
  selectedPersonId: string | null;
  treeDataVersion: number;
  onSelect(personId: string): void;
  onOpenPerson(personId: string): void;
  onAddPerson(): void;
  showError(failure: unknown): void;
}

export function FamilyTreeWindow(props: FamilyTreeWindowProps) {
  const latest = useRef(props);
  latest.current = props;
  const showError = useCallback((failure: unknown) => latest.current.showError(failure), []);
  // Where the canvas starts, as it chooses: the Home person, the selected person, the first person.
  const firstFocus = props.homePersonId || props.selectedPersonId || props.outline.firstPersonId || null;
  const { shown, prepare, findPeople } = useTreeFamily({
    treeId: props.treeId,
    firstFocus,
    homePersonId: props.homePersonId,
    treeDataVersion: props.treeDataVersion,
    showError,
  });
  const route = shown?.route;
  const family = useMemo(
    () => ({ firstPersonId: props.outline.firstPersonId, prepareFamily: prepare, route, findPeople }),
    [props.outline.firstPersonId, prepare, route, findPeople],
  );
  // Nothing is drawn until the first family is in: the canvas never draws a family it has not read.
  if (!shown) return <div className="family-tree-view" aria-busy="true" />;
  return (
    <FamilyTreeView
      treeId={props.treeId}
      people={shown.people}
      relationships={shown.relationships}
      peopleCount={props.outline.peopleCount}
      relationshipCount={props.outline.relationshipCount}
      homePersonId={props.homePersonId}
      selectedPersonId={props.selectedPersonId}
      onSelect={props.onSelect}
      onOpenPerson={props.onOpenPerson}
      onAddPerson={props.onAddPerson}
      family={family}
    />
  );
}
