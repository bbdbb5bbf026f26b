// Portraits of the people the canvas shows: one request per visible set; late answers are dropped.
import { useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import type { Person, Portrait } from "../lib/types";

/** The portraits by person id; `people` asks again when the tree's records change. */
export function usePortraits(treeId: string, visibleIds: string[], people: Person[]): Map<string, Portrait> {
  const [portraitsById, setPortraitsById] = useState<Map<string, Portrait>>(() => new Map());
  // The same set drawn again (a new list of the same ids) asks nothing.
  const visibleKey = visibleIds.join("|");
  const idsRef = useRef(visibleIds);
  idsRef.current = visibleIds;
  useEffect(() => {
    const ids = idsRef.current;
    if (ids.length === 0) {
      setPortraitsById((current) => (current.size === 0 ? current : new Map()));
      return;
    }
    let cancelled = false;
    api.listPortraits(treeId, ids).then(
      (answer) => {
        if (cancelled) return;
        const map = new Map<string, Portrait>();
        for (const item of answer ?? []) map.set(item.personId, item);
        setPortraitsById(map);
      },
      () => {
        if (!cancelled) setPortraitsById(new Map());
      },
    );
    return () => {
      cancelled = true;
    };
  }, [visibleKey, treeId, people]);
  return portraitsById;
}
