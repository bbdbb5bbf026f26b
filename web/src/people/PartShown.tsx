// One record's long lists, drawn a part at a time. A person can hold thousands of facts or name
// variants (a file made to do it, or a tool gone wrong); drawn whole, 20,000 facts kept the page
// busy for over five seconds. A list shows its first part and says how much more there is; each
// press of its button draws the next part.
import { useState } from "react";
import { Button } from "../components/ui";

/** How many of `total` entries to draw: `part` at first, a part more at each `more()`; another
 *  `key` (another person) starts again from the first part. */
export function usePartShown(total: number, part: number, key: unknown): { shown: number; more(): void } {
  const [state, setState] = useState({ key, shown: part });
  const shown = state.key === key ? state.shown : part;
  if (state.key !== key) setState({ key, shown: part });
  return { shown: Math.min(total, shown), more: () => setState({ key, shown: shown + part }) };
}

const count = (n: number) => n.toLocaleString("en");

/** The line under a list drawn in part: how many are shown and a button for the next part. */
export function MoreShown(props: { shown: number; total: number; part: number; noun: string; onMore(): void }) {
  const { shown, total, part, noun } = props;
  if (shown >= total) return null;
  return (
    <div className="part-shown">
      <span className="quiet-status">
        Showing {count(shown)} of {count(total)} {noun}.
      </span>
      <Button variant="ghost" size="sm" onClick={props.onMore}>
        Show {count(Math.min(part, total - shown))} more
      </Button>
    </div>
  );
}
