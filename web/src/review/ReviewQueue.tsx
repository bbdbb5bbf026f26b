// The queue's rows: the first of the queue in display order, the selected one pressed.
import { ArrowRight } from "lucide-react";
import { clipText } from "../lib/clipText";
import { joinClasses } from "../lib/format";
import { categoryLabel, queueLimit, shownTitleLength, type ReviewIssue } from "./reviewLogic";

export function ReviewQueue({
  queue,
  total,
  rowCount,
  selectedKey,
  onSelect,
  startsHere = false,
}: {
  queue: ReviewIssue[];
  /** The whole queue's length; `queue` holds its first rows. */
  total: number;
  /** How many of the queue's first rows are drawn so far. */
  rowCount: number;
  selectedKey: string | null;
  onSelect(key: string): void;
  /** No issue is selected: the first row is where focus starts after a change. */
  startsHere?: boolean;
}) {
  return (
    <div className="review-queue">
      <ul>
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
        <p className="quiet-status">Showing the first 200 review items. Use the filters to narrow the queue.</p>
      )}
    </div>
  );
}
