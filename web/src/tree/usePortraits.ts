// Portraits of the people the canvas shows. A picture can take the program a while to make the
// first time, so each person's is asked for once per load of the tree and kept; the canvas asks
// for a few people at a time with one request under way, and each request takes only the people
// still in view, so a picture moved out of view before its turn is never asked for.
import { useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import type { Person, Portrait } from "../lib/types";

/** People asked for in one request. */
export const portraitBatch = 8;
/** Portraits kept of people out of view, so that a step back shows them at once; past this many,
 *  those out of view are let go and asked for again when they come back. */
const keptPortraits = 200;

/** The portraits by person id; `people` asks again when the tree's records change. */
export function usePortraits(treeId: string, visibleIds: string[], people: Person[]): Map<string, Portrait> {
  const [portraitsById, setPortraitsById] = useState<Map<string, Portrait>>(() => new Map());
  const shown = useRef(portraitsById);
  shown.current = portraitsById;
  // People whose answer is in (a portrait or none) since the tree's records were last read.
  const answered = useRef(new Set<string>());
  const visible = useRef(visibleIds);
  visible.current = visibleIds;
  // The load of the tree the request under way belongs to, and whether one is under way.
  const load = useRef({ treeId, people, asking: false });
  const [finished, setFinished] = useState(0);

  // A new load asks everyone in view again; the portraits shown stay until their answers replace
  // them (another tree's go at once).
  if (load.current.treeId !== treeId || load.current.people !== people) {
    const otherTree = load.current.treeId !== treeId;
    load.current = { treeId, people, asking: false };
    answered.current = new Set();
    if (otherTree && portraitsById.size > 0) setPortraitsById(new Map());
  }

  const visibleKey = visibleIds.join("|");
  useEffect(() => {
    const current = load.current;
    if (current.asking) return;
    const ids = visible.current.filter((id) => !answered.current.has(id)).slice(0, portraitBatch);
    if (ids.length === 0) return;
    current.asking = true;
    const settle = (portraits: Portrait[]) => {
      if (load.current !== current) return;
      for (const id of ids) answered.current.add(id);
      const next = new Map(shown.current);
      for (const id of ids) next.delete(id);
      for (const portrait of portraits) next.set(portrait.personId, portrait);
      if (next.size > keptPortraits) {
        const inView = new Set(visible.current);
        for (const id of next.keys()) {
          if (!inView.has(id)) next.delete(id);
        }
        for (const id of answered.current) {
          if (!inView.has(id)) answered.current.delete(id);
        }
      }
      setPortraitsById(next);
      current.asking = false;
      setFinished((count) => count + 1);
    };
    // A failed request leaves those people with their generic figure, without a message.
    api.listPortraits(treeId, ids).then(
      (answer) => settle(answer ?? []),
      () => settle([]),
    );
  }, [visibleKey, treeId, people, finished]);

  return portraitsById;
}
