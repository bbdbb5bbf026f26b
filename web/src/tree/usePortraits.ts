// Portraits of the people the canvas shows. A picture can take the program a while to make the
// first time, so each person's is asked for once per load of the tree and kept; the canvas asks for
// a few people at a time with at most two requests under way (the program makes portraits on two
// threads), and each request takes only the people still in view, so a picture moved out of view
// before its turn is never asked for.
import { useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import type { Person, Portrait } from "../lib/types";

/** People asked for in one request. */
export const portraitBatch = 2;
/** Requests under way at once. */
export const portraitRequests = 2;
/** Portraits kept of people out of view, so that a step back shows them at once; past this many,
 *  those out of view are let go and asked for again when they come back. */
const keptPortraits = 200;

/** The portraits by person id; `people` asks again when the tree's records change. */
export function usePortraits(treeId: string, visibleIds: string[], people: Person[]): Map<string, Portrait> {
  const [portraitsById, setPortraitsById] = useState<Map<string, Portrait>>(() => new Map());
  const shown = useRef(portraitsById);
  shown.current = portraitsById;
  const visible = useRef(visibleIds);
  visible.current = visibleIds;
  // One load of the tree: the people whose answer is in (a portrait or none) and those asked for.
  const newLoad = () => ({ treeId, people, answered: new Set<string>(), asked: new Set<string>(), requests: 0 });
  const load = useRef(newLoad());
  const [finished, setFinished] = useState(0);

  // A new load asks everyone in view again; the portraits shown stay until their answers replace
  // them (another tree's go at once).
  if (load.current.treeId !== treeId || load.current.people !== people) {
    const otherTree = load.current.treeId !== treeId;
    load.current = newLoad();
    if (otherTree && portraitsById.size > 0) setPortraitsById(new Map());
  }

  const visibleKey = visibleIds.join("|");
  useEffect(() => {
    const current = load.current;
    while (current.requests < portraitRequests) {
      const ids = visible.current.filter((id) => !current.answered.has(id) && !current.asked.has(id)).slice(0, portraitBatch);
      if (ids.length === 0) return;
      for (const id of ids) current.asked.add(id);
      current.requests += 1;
      const settle = (portraits: Portrait[]) => {
        current.requests -= 1;
        for (const id of ids) current.asked.delete(id);
        if (load.current !== current) return;
        for (const id of ids) current.answered.add(id);
        const next = new Map(shown.current);
        for (const id of ids) next.delete(id);
        for (const portrait of portraits) next.set(portrait.personId, portrait);
        if (next.size > keptPortraits) {
          const inView = new Set(visible.current);
          for (const id of next.keys()) {
            if (!inView.has(id)) next.delete(id);
          }
          for (const id of current.answered) {
            if (!inView.has(id)) current.answered.delete(id);
          }
        }
        shown.current = next;
        setPortraitsById(next);
        setFinished((count) => count + 1);
      };
      // A failed request leaves those people with their generic figure, without a message.
      api.listPortraits(treeId, ids).then(
        (answer) => settle(answer ?? []),
        () => settle([]),
      );
    }
  }, [visibleKey, treeId, people, finished]);

  return portraitsById;
}
