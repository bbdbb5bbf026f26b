// The rows the People view shows, read from the backend for the search and place filter in force,
// so that the page never holds the whole list of a large tree for the view.
import { useEffect, useRef, useState } from "react";
import { api, errorText } from "../lib/api";
import type { Person } from "../lib/types";

export interface PeopleRows {
  /** How many people match in all; null until the first answer for this tree. */
  total: number | null;
  /** The matches from the first on, as many as were asked for. */
  people: Person[];
  error: string | null;
}

const none: PeopleRows = { total: null, people: [], error: null };

/** The query the backend matches with: what the user typed, trimmed and lower-cased. */
export function peopleQuery(search: string): string {
  return search.trim().toLowerCase();
}

export function usePeopleWindow(
  treeId: string,
  shown: boolean,
  search: string,
  filterIds: readonly string[] | null,
  /** Any change of it (the tree's data reloaded, a record saved) reads the rows again. */
  changed: unknown,
  limit: number,
): PeopleRows {
  const [rows, setRows] = useState<{ treeId: string; rows: PeopleRows }>({ treeId, rows: none });
  const seq = useRef(0);
  const query = peopleQuery(search);

  useEffect(() => {
    if (!shown) return;
    const mine = ++seq.current;
    api.listPeopleWindow(treeId, query, filterIds, 0, limit).then(
      (window) => {
        if (mine === seq.current) setRows({ treeId, rows: { total: window.total, people: window.people, error: null } });
      },
      (failure) => {
        if (mine === seq.current) setRows({ treeId, rows: { total: null, people: [], error: errorText(failure) } });
      },
    );
  }, [treeId, shown, query, filterIds, changed, limit]);

  // Drops what the view held for another tree at once, so that none of its rows outlive it.
  useEffect(() => () => void ++seq.current, [treeId]);
  return rows.treeId === treeId ? rows.rows : none;
}
