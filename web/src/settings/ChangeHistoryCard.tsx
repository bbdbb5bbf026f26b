import { Clock3, RotateCcw } from "lucide-react";
import { Button } from "../components/ui";
import { formatDateTime } from "../lib/format";
import type { Change, ChangeSubject } from "../lib/types";
import { SettingsSection } from "./SettingsSection";

// The two people of a merge (and of its undo) are stored under their roles as kinds; they are people.
const personKinds = new Set(["person", "kept", "merged"]);

export function subjectKindLabel(kind: string): string {
  if (personKinds.has(kind)) return "Person";
  return kind === "tree" ? "Tree" : kind === "source" ? "Source" : "Context";
}

export function subjectsLine(subjects: ChangeSubject[] | null | undefined): string | null {
  if (!subjects || subjects.length === 0) return null;
  return subjects.map((s) => `${subjectKindLabel(s.kind)}: ${s.label}`).join(" · ");
}

export function ChangeHistoryCard({ changes, onUndo }: { changes: Change[]; onUndo(change: Change): void }) {
  return (
    <SettingsSection
      icon={Clock3}
      title="Change history"
      text="Every change made in this tree is recorded locally with its action, affected person or context, and time. Approved suggestions can be undone when their changed fields have not been edited since approval."
      wide
    >
      {changes.length === 0 ? (
        <p className="quiet-status">No changes yet.</p>
      ) : (
        <ul className="change-list">
          {changes.map((change) => {
            const line = subjectsLine(change.subjects);
            return (
              <li key={change.id} className="change-row">
                <div>
                  <strong>{change.summary}</strong>
                  {line ? (
                    <span className="change-subjects">{line}</span>
                  ) : (
                    <span className="change-subjects muted">Person details were not recorded for this earlier entry.</span>
                  )}
                  {typeof change.createdAt === "string" && (
                    <span className="change-time">{formatDateTime(change.createdAt)}</span>
                  )}
                </div>
                {change.canUndo === true && (
                  <Button size="sm" variant="ghost" onClick={() => onUndo(change)}>
                    <RotateCcw size={14} aria-hidden="true" /> Undo
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </SettingsSection>
  );
}
