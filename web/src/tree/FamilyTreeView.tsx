// The Family tree view: page head, counts, the canvas and its legend, or the empty state of a
// tree without people.
import { GitBranch, Plus } from "lucide-react";
import { useCallback, useRef } from "react";
import { Button } from "../components/ui";
import type { Person, Relationship } from "../lib/types";
import { TreeCanvas, type TreeCanvasProps } from "./TreeCanvas";
import "./tree.css";

export interface FamilyTreeViewProps {
  treeId: string;
  people: Person[];
  relationships: Relationship[];
  homePersonId: string | null;
  selectedPersonId: string | null;
  onSelect(personId: string): void;
  onOpenPerson(personId: string): void;
  onAddPerson(): void;
  /** The tree's counts, when `people` and `relationships` hold only the families shown. */
  peopleCount?: number;
  relationshipCount?: number;
  /** How the canvas reads a tree a family at a time. */
  family?: Pick<TreeCanvasProps, "firstPersonId" | "prepareFamily" | "route" | "findPeople">;
}

export function FamilyTreeView(props: FamilyTreeViewProps) {
  const { people, relationships } = props;
  const peopleCount = props.peopleCount ?? people.length;
  const relationshipCount = props.relationshipCount ?? relationships.length;
  // The canvas is memoised: hand it callbacks whose identity survives the page's renders.
  const latest = useRef(props);
  latest.current = props;
  const onSelect = useCallback((id: string) => latest.current.onSelect(id), []);
  const onOpenPerson = useCallback((id: string) => latest.current.onOpenPerson(id), []);
  return (
    <div className="family-tree-view">
      <div className="page-head tree-page-head">
        <div>
          <p className="eyebrow">FAMILY CONNECTIONS</p>
          <h1 className="page-heading">Family tree</h1>
          <p className="lead">Explore a focused family group, then reveal each person’s parents when you need them.</p>
        </div>
        <Button onClick={props.onAddPerson}>
          <Plus size={16} aria-hidden="true" />
          Add person
        </Button>
      </div>
      {peopleCount > 0 ? (
        <>
          <p className="tree-view-toolbar">
            {peopleCount} people · {relationshipCount} relationships
          </p>
          <TreeCanvas
            treeId={props.treeId}
            people={people}
            relationships={relationships}
            homePersonId={props.homePersonId}
            selectedPersonId={props.selectedPersonId}
            onSelect={onSelect}
            onOpenPerson={onOpenPerson}
            {...props.family}
          />
          <div className="tree-legend">
            <span>
              <i className="legend-biological" />
              Biological parent-child
            </span>
            <span>
              <i className="legend-other-parent" />
              Adoptive, step, or unknown parent
            </span>
            <span>
              <i className="legend-partner" />
              Partner or spouse
            </span>
          </div>
        </>
      ) : (
        <div className="tree-empty">
          <GitBranch size={28} aria-hidden="true" />
          <h2 className="card-heading">Start with someone you know</h2>
          <p>Add your first person. You can fill in uncertain dates and sources later.</p>
          <Button onClick={props.onAddPerson}>
            <Plus size={16} aria-hidden="true" />
            Add first person
          </Button>
        </div>
      )}
    </div>
  );
}
