// The family around the canvas's focused people, read from the backend a family at a time for a
// tree opened by its outline: the canvas asks for the family of a person before it shows them, so
// that it never draws a family from people it has not read. The route from the Home person comes
// with each family, since it may cross the whole tree.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import type { Person, Relationship } from "../lib/types";
import type { RouteStep } from "../people/kinship";

export interface ShownFamily {
  people: Person[];
  relationships: Relationship[];
  /** The route from the Home person to the first person asked about. */
  route: RouteStep[];
}

interface Asked {
  ids: string[];
  /** Run once the family of `ids` is in, in the same render: the canvas's move to it. */
  apply: (() => void) | null;
}

export interface TreeFamilyOptions {
  treeId: string;
  /** Where the canvas starts: the family read first. */
  firstFocus: string | null;
  homePersonId: string | null;
  /** Changes when the tree's data changes: the family asked for last is read again. */
  treeDataVersion: number;
  showError(failure: unknown): void;
}

export function useTreeFamily({ treeId, firstFocus, homePersonId, treeDataVersion, showError }: TreeFamilyOptions) {
  const [shown, setShown] = useState<ShownFamily | null>(null);
  const asked = useRef<Asked | null>(null);
  const seq = useRef(0);
  const latest = useRef({ treeId, homePersonId, showError });
  latest.current = { treeId, homePersonId, showError };

  // Only the last question is answered: a later one (another click, a change of the tree) replaces it.
  const read = useCallback(() => {
    const question = asked.current;
    const mine = ++seq.current;
    if (!question || question.ids.length === 0) {
      setShown({ people: [], relationships: [], route: [] });
      return;
    }
    const { treeId: tree, homePersonId: home } = latest.current;
    const focus = question.ids[0];
    // The Home person is named in the context bar wherever the focus is.
    const ids = home && !question.ids.includes(home) ? [...question.ids, home] : question.ids;
    Promise.all([
      api.loadTreeFamily(tree, ids),
      home && home !== focus ? api.getTreeRoute(tree, home, focus) : Promise.resolve([] as RouteStep[]),
    ]).then(
      ([family, route]) => {
        if (mine !== seq.current) return;
        setShown({ people: family.people, relationships: family.relationships, route });
        const apply = question.apply;
        question.apply = null;
        apply?.();
      },
      (failure) => {
        if (mine === seq.current) latest.current.showError(failure);
      },
    );
  }, []);

  /** Reads the family of the focus and the people whose parents are shown, then runs `apply`. */
  const prepare = useCallback(
    (focusId: string, expandedIds: readonly string[], apply: () => void) => {
      asked.current = { ids: [focusId, ...expandedIds.filter((id) => id !== focusId)], apply };
      read();
    },
    [read],
  );

  useEffect(() => {
    if (!asked.current) asked.current = { ids: firstFocus ? [firstFocus] : [], apply: null };
    read();
    // The first focus only starts the canvas; later moves come through `prepare`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [treeDataVersion, homePersonId, read]);

  const findPeople = useCallback((query: string) => api.findTreePeople(latest.current.treeId, query), []);

  return { shown, prepare, findPeople };
}
