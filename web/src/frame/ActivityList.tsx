import { Check, CircleAlert, LoaderCircle, X } from "lucide-react";
import { Button } from "../components/ui";
import type { Activity } from "./changeRunner";
import { importPhaseLabels, type ImportState } from "./types";

interface ActivityListProps {
  importState: ImportState | null;
  activities: Activity[];
  onOpenImportedTree(treeId: string): void;
  onRetryImport?: () => void;
  onDismissImport(): void;
  onReopenDraft(activityId: number): void;
  onDiscardDraft(activityId: number): void;
}

function ImportRow({
  importState,
  onOpenImportedTree,
  onRetryImport,
  onDismissImport,
}: Omit<ActivityListProps, "activities" | "onReopenDraft" | "onDiscardDraft"> & { importState: ImportState }) {
  const { state, progress } = importState;
  return (
    <div className={`activity-row ${state === "error" ? "error" : ""}`} role="status" aria-live="polite">
      {state === "running" && <LoaderCircle className="spin" size={18} aria-hidden="true" />}
      {state === "done" && <Check size={18} aria-hidden="true" />}
      {state === "error" && <CircleAlert size={18} aria-hidden="true" />}
      <div className="activity-text">
        {state === "running" && (
          <>
            <strong>{importPhaseLabels[progress.phase] ?? importPhaseLabels.reading}</strong>
            <span>
              {progress.total !== 0 ? `${progress.completed} of ${progress.total}` : "You can keep using other trees."}
            </span>
          </>
        )}
        {state === "done" && (
          <>
            <strong>{`${importState.name} imported`}</strong>
            <span>Your new tree is ready.</span>
          </>
        )}
        {state === "error" && (
          <>
            <strong>Import failed</strong>
            <span>{importState.error}</span>
          </>
        )}
      </div>
      {state === "done" && importState.treeId && (
        <Button size="sm" variant="outline" onClick={() => onOpenImportedTree(importState.treeId!)}>
          Open tree
        </Button>
      )}
      {state === "error" && onRetryImport && (
        <Button size="sm" variant="outline" onClick={onRetryImport}>
          Retry
        </Button>
      )}
      {state !== "running" && (
        <button type="button" className="activity-dismiss" aria-label="Dismiss import status" onClick={onDismissImport}>
          <X size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

function headline(activity: Activity): string {
  switch (activity.state) {
    case "saving":
      return activity.working;
    case "updating":
      return `${activity.label} · Updating view…`;
    case "done":
      return activity.label;
    case "error":
      return `${activity.label} failed`;
  }
}

export function ActivityList(props: ActivityListProps) {
  if (!props.importState && props.activities.length === 0) return null;
  return (
    <section className="activity-list" aria-label="Background activity">
      {props.importState && <ImportRow {...props} importState={props.importState} />}
      {props.activities.map((activity) => (
        <div
          key={activity.id}
          className={`activity-row ${activity.state === "error" ? "error" : ""}`}
          role="status"
          aria-live="polite"
        >
          {(activity.state === "saving" || activity.state === "updating") && (
            <LoaderCircle className="spin" size={18} aria-hidden="true" />
          )}
          {activity.state === "done" && <Check size={18} aria-hidden="true" />}
          {activity.state === "error" && <CircleAlert size={18} aria-hidden="true" />}
          <div className="activity-text">
            <strong>{headline(activity)}</strong>
            {activity.error && <span>{activity.error}</span>}
          </div>
          {activity.recoverable && (
            <Button size="sm" variant="outline" onClick={() => props.onReopenDraft(activity.id)}>
              Reopen draft
            </Button>
          )}
          {(activity.state === "error" || activity.state === "done") &&
            (activity.recoverable ? (
              <Button
                size="sm"
                variant="ghost"
                aria-label="Discard saved draft"
                onClick={() => props.onDiscardDraft(activity.id)}
              >
                Discard draft
              </Button>
            ) : (
              <button
                type="button"
                className="activity-dismiss"
                aria-label={`Dismiss ${activity.label} status`}
                onClick={() => props.onDiscardDraft(activity.id)}
              >
                <X size={16} aria-hidden="true" />
              </button>
            ))}
        </div>
      ))}
    </section>
  );
}
