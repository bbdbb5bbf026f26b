// The queue's rows: a window of the queue in display order, the selected one pressed, and the way
// to the windows before and after it.
import { ArrowRight } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../components/ui";
import { clipText } from "../lib/clipText";
import { joinClasses } from "../lib/format";
import { categoryLabel, queueLimit, queueWindowText, shownTitleLength, type ReviewIssue } from "./reviewLogic";

export function ReviewQueue({
  queue,
  start,
  total,
  narrowable,
  rowCount,
  selectedKey,
  onSelect,
  onShowFrom,
  startsHere = false,
}: {
  /** The rows of the window, from `start`. */
  queue: ReviewIssue[];
  start: number;
  /** The whole queue's length. */
  total: number;
  /** Whether the filters can still narrow the queue (no category is chosen). */
  narrowable: boolean;
  /** How many of the window's rows are drawn so far. */
  rowCount: number;
  selectedKey: string | null;
  onSelect(key: string): void;
  onShowFrom(start: number): void;
  /** No issue is selected: the first row is where focus starts after a change. */
  startsHere?: boolean;
}) {
  // After a move to other rows the keys go on from the first of them, not from the page's top.
  const listRef = useRef<HTMLUListElement>(null);
  const movedTo = useRef<number | null>(null);
  useEffect(() => {
    if (movedTo.current === null || movedTo.current !== start || rowCount === 0) return;
    movedTo.current = null;
    listRef.current?.querySelector<HTMLButtonElement>(".queue-row")?.focus();
  }, [start, rowCount]);
  const showFrom = (next: number) => {
    movedTo.current = next;
    onShowFrom(next);
  };
  const before = start > 0;
  const after = start + queue.length < total;
  return (
    <div className="review-queue">
      <ul ref={listRef}>
        {queue.slice(0, rowCount).map((issue, index) => (
          <li key={issue.key}>
            <button
              type="button"
              className={joinClasses("queue-row", issue.key === selectedKey && "selected")}
              aria-pressed={issue.key === selectedKey}
              data-focus-fallback={startsHere && index === 0 ? "" : undefined}
              onClick={() => onSelect(issue.key)}
            >
              <span className={`severity-dot severity-${issue.severity}`} aria-hidden="true" />
              <span className="queue-text">
                <strong>{clipText(issue.title, shownTitleLength)}</strong>
                <span className="queue-meta">
                  {categoryLabel(issue.category)} · {issue.severity} severity · {issue.fixEffort} fix
                  {issue.dismissed ? " · dismissed" : issue.reviewed ? " · reviewed" : ""}
                </span>
              </span>
              <ArrowRight size={15} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
      {total > queueLimit && (
        <div className="queue-window">
          <p className="quiet-status">{queueWindowText(start, queue.length, total, narrowable)}</p>
          <div className="queue-window-actions">
            {before && (
              <Button variant="outline" size="sm" onClick={() => showFrom(Math.max(0, start - queueLimit))}>
                Previous {queueLimit}
              </Button>
            )}
            {after && (
              <Button variant="outline" size="sm" onClick={() => showFrom(start + queueLimit)}>
                Next {Math.min(queueLimit, total - start - queue.length)}
              </Button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
