// The tree opened last, and its core data, are asked for as soon as the page's script runs, before
// the frame is drawn: a large tree's core takes most of a second, which then passes while the page
// starts instead of after it. Each early answer is handed out once, then let go.
import { api } from "../lib/api";
import type { TreeCore } from "../lib/types";

let lastOpened: Promise<string | null> | null = null;
let core: { treeId: string; answer: Promise<TreeCore> } | null = null;

export function startOpeningLastTree(): void {
  const asked = api.getLastOpenedTree();
  lastOpened = asked;
  asked.then(
    (treeId) => {
      if (!treeId) return;
      const answer = api.loadTreeCore(treeId);
      // A failure is reported by the load that takes the answer.
      answer.catch(() => {});
      core = { treeId, answer };
    },
    () => {},
  );
}

/** The tree opened last as asked for at start; null once taken or when not asked. */
export function takeLastOpenedTree(): Promise<string | null> | null {
  const asked = lastOpened;
  lastOpened = null;
  return asked;
}

/** The core data asked for at start, when it is this tree's; the first load of any tree lets it go. */
export function takeTreeCore(treeId: string): Promise<TreeCore> | null {
  const early = core;
  core = null;
  return early && early.treeId === treeId ? early.answer : null;
}
