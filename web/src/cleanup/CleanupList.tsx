// The suggested records of the chosen category, one row each: why it is suggested, its categories,
// a box to choose it for deletion, and the ways to mend it (edit, connect, look for its duplicates).
import { GitBranch, Pencil, Search } from "lucide-react";
import { Button } from "../components/ui";
import type { Person } from "../lib/types";
import { personVariants } from "../review/recordText";
import { cleanupCategoryLabel, type CleanupRecord } from "./cleanupLogic";

export interface CleanupRowActions {
  onEdit(person: Person): void;
  onConnect(person: Person): void;
  onFindDuplicates(person: Person): void;
  /** Marks a person named "?" as an intentional unknown, or takes the mark back. */
  onToggleIntentional(person: Person): void;
}

export function CleanupList({
  records,
  selection,
  onSelect,
  actions,
}: {
  records: CleanupRecord[];
  selection: string[];
  onSelect(id: string, on: boolean): void;
  actions: CleanupRowActions;
}) {
  return (
    <ul className="cleanup-list">
      {records.map((record) => {
        const person = record.person;
        return (
          <li key={person.id} className="cleanup-row">
            <input
              type="checkbox"
              aria-label={`Select ${person.name || "Unnamed person"}`}
              checked={selection.includes(person.id)}
              onChange={(e) => onSelect(person.id, e.target.checked)}
            />
            <div className="cleanup-body">
              <h3 className="small-heading">
                {person.name || "Unnamed person"}
                {record.intentional && <span className="tag">Intentional unknown</span>}
              </h3>
              <p className="muted">{record.evidence}</p>
              <div className="detail-tags">
                {record.categories.map((c) => (
                  <span key={c} className="tag">
                    {cleanupCategoryLabel(c)}
                  </span>
                ))}
              </div>
              <p className="small">
                Deterministic evidence: {person.facts?.length ?? 0} facts, {personVariants(person).length} alternate names.
              </p>
              <div className="row-actions">
                <Button size="sm" variant="outline" onClick={() => actions.onEdit(person)}>
                  <Pencil size={13} aria-hidden="true" /> Edit
                </Button>
                <Button size="sm" variant="outline" onClick={() => actions.onConnect(person)}>
                  <GitBranch size={13} aria-hidden="true" /> Connect
                </Button>
                <Button size="sm" variant="outline" onClick={() => actions.onFindDuplicates(person)}>
                  <Search size={13} aria-hidden="true" /> Find duplicates
                </Button>
                {person.name === "?" && (
                  <Button size="sm" variant="ghost" onClick={() => actions.onToggleIntentional(person)}>
                    {record.intentional ? "Resume cleanup" : "Mark intentional"}
                  </Button>
                )}
              </div>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
