// The tree opened last, and what opening it needs, are asked for as soon as the page's script runs,
// before the frame is drawn: a large tree's core takes most of a second, which then passes while the
// page starts instead of after it. Each early answer is handed out once, then let go.
//
// A tree of many people is not read whole when it opens: its outline (counts and where the canvas
// starts) is enough, and the canvas reads a family at a time. Smaller trees open with their core.
import { api } from "../lib/api";
import type { TreeCore, TreeOutline } from "../lib/types";

/** From this many people on, a tree opens with its outline instead of its core. */
export const outlineFrom = 20_000;

export type TreeOpening = { core: TreeCore; outline?: undefined } | { outline: TreeOutline; core?: undefined };

/**
 * What opening a tree reads: its core, unless it has many people. `peopleCount` is the catalogue's
 * count when known; when not, the outline is asked first (and the core after it, for a small tree or
 * should the outline fail, whose failure the core then reports).
 */
export function askTreeOpening(treeId: string, peopleCount?: number | null, personId?: string | null): Promise<TreeOpening> {
  const core = (): Promise<TreeOpening> => api.loadTreeCore(treeId).then((answer) => ({ core: answer }));
  if (peopleCount != null && peopleCount < outlineFrom) return core();
  return api.getTreeOutline(treeId, personId).then(
    (outline): TreeOpening | Promise<TreeOpening> => (outline.peopleCount >= outlineFrom ? { outline } : core()),
    () => core(),
  );
}

let lastOpened: Promise<string | null> | null = null;
let opening: { treeId: string; answer: Promise<TreeOpening> } | null = null;

export function startOpeningLastTree(): void {
  const asked = api.getLastOpenedTree();
  lastOpened = asked;
  asked.then(
    (treeId) => {
      if (!treeId) return;
      const answer = askTreeOpening(treeId);
      // A failure is reported by the load that takes the answer.
      answer.catch(() => {});
      opening = { treeId, answer };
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

/** What was asked for at start, when it is this tree's; the first load of any tree lets it go. */
export function takeTreeOpening(treeId: string): Promise<TreeOpening> | null {
  const early = opening;
  opening = null;
  return early && early.treeId === treeId ? early.answer : null;
}
