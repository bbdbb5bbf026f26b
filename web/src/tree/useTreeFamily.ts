// The family around the canvas's focused people, read from the backend a family at a time for a
// tree opened by its outline: the canvas asks for the family of a person before it shows them, so
// that it never draws a family from people it has not read. The route from the Home person may cross
// the whole tree: it is read beside the family and shown when it comes, and the move never waits
// for it.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import { useLatestRequest } from "../lib/useLatestRequest";
import type { Person, Relationship } from "../lib/types";
import type { RouteStep } from "../people/kinship";

export interface ShownFamily {
  people: Person[];
  relationships: Relationship[];
  /** The route from the Home person to the first person asked about; null while it is being read. */
  route: RouteStep[] | null;
}

interface ReadFamily {
  people: Person[];
  relationships: Relationship[];
  /** The first person asked about. */
  focus: string | null;
}

/** A route read, and between whom. */
interface ReadRoute {
  home: string | null;
  focus: string | null;
  steps: RouteStep[];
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
  const [family, setFamily] = useState<ReadFamily | null>(null);
  // The last two routes read: one that comes before its family is in does not take the shown
  // family's route away meanwhile.
  const [routesRead, setRoutesRead] = useState<ReadRoute[]>([]);
  const asked = useRef<Asked | null>(null);
  const seq = useRef(0);
  const routes = useLatestRequest();
  // The route asked for last, with the tree's data version it was asked at.
  const routeAsked = useRef<{ home: string | null; focus: string | null; version: number } | null>(null);
  const latest = useRef({ treeId, homePersonId, treeDataVersion, showError });
  latest.current = { treeId, homePersonId, treeDataVersion, showError };

  // Asked again only for another Home person, focus or state of the tree: revealing parents keeps it.
  const readRoute = useCallback(
    (focus: string | null) => {
      const { treeId: tree, homePersonId: home, treeDataVersion: version } = latest.current;
      const last = routeAsked.current;
      if (last && last.home === home && last.focus === focus && last.version === version) return;
      routeAsked.current = { home, focus, version };
      const current = routes.begin();
      const keep = (steps: RouteStep[]) => setRoutesRead((read) => [{ home, focus, steps }, ...read.slice(0, 1)]);
      if (!home || !focus || home === focus) {
        keep([]);
        return;
      }
      api.getTreeRoute(tree, home, focus).then(
        (steps) => {
          if (current()) keep(steps);
        },
        (failure) => {
          if (current()) latest.current.showError(failure);
        },
      );
    },
    [routes],
  );

  // Only the last question is answered: a later one (another click, a change of the tree) replaces it.
  const read = useCallback(() => {
    const question = asked.current;
    const mine = ++seq.current;
    if (!question || question.ids.length === 0) {
      readRoute(null);
      setFamily({ people: [], relationships: [], focus: null });
      return;
    }
    const { treeId: tree, homePersonId: home } = latest.current;
    const focus = question.ids[0];
    readRoute(focus);
    // The Home person is named in the context bar wherever the focus is.
    const ids = home && !question.ids.includes(home) ? [...question.ids, home] : question.ids;
    api.loadTreeFamily(tree, ids).then(
      (read) => {
        if (mine !== seq.current) return;
        setFamily({ people: read.people, relationships: read.relationships, focus });
        const apply = question.apply;
        question.apply = null;
        apply?.();
      },
      (failure) => {
        if (mine === seq.current) latest.current.showError(failure);
      },
    );
  }, [readRoute]);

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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the first focus only starts the canvas
  }, [treeDataVersion, homePersonId, read]);

  const findPeople = useCallback((query: string) => api.findTreePeople(latest.current.treeId, query), []);

  // The route shown is the one between the Home person and the focus shown; another one is still
  // being read. After a change of the tree the route read before stays until the new one is in, as
  // the family does.
  const route = family && routesRead.find((r) => r.home === homePersonId && r.focus === family.focus);
  const shown: ShownFamily | null = family && {
    people: family.people,
    relationships: family.relationships,
    route: route ? route.steps : null,
  };
  return { shown, prepare, findPeople };
}
