import { Clock3, RotateCcw } from "lucide-react";
import { Button } from "../components/ui";
import { quoted, type FocusTarget } from "../lib/focusAfterReload";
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

/**
 * Where focus goes once an undo has been made and the history read again: the next change below the
 * undone one that can still be undone, else the history's heading.
 */
export function focusAfterUndo(changes: readonly Change[], undoneId: string): FocusTarget {
  const at = changes.findIndex((change) => change.id === undoneId);
  const below = changes.slice(at + 1).map((change) => change.id);
  return () => {
    const card = document.querySelector<HTMLElement>('.content [data-focus-scope="history"]');
    if (!card || card.dataset.ready === "false") return null;
    for (const id of below) {
      const undo = card.querySelector<HTMLElement>(`[data-change-id=${quoted(id)}] button`);
      if (undo) return undo;
    }
    return card.querySelector<HTMLElement>("[data-focus-fallback]");
  };
}

export function ChangeHistoryCard({
  changes,
  loading = false,
  onUndo,
}: {
  changes: Change[];
  /** The tree's changes are still being read. */
  loading?: boolean;
  onUndo(change: Change): void;
}) {
  return (
    <SettingsSection
      icon={Clock3}
      title="Change history"
      focusScope="history"
      ready={!loading}
      text="Every change made in this tree is recorded locally with its action, affected person or context, and time. Approved suggestions can be undone when their changed fields have not been edited since approval."
      wide
    >
      {loading ? (
        <p className="quiet-status" role="status">
          Reading the history…
        </p>
      ) : changes.length === 0 ? (
        <p className="quiet-status">No changes yet.</p>
      ) : (
        <ul className="change-list">
          {changes.map((change) => {
            const line = subjectsLine(change.subjects);
            return (
              <li key={change.id} className="change-row" data-change-id={change.id}>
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
