// The finder's results: found in the people the canvas holds, or asked of the backend for a tree
// read a family at a time. While an answer is on its way the last one stays shown.
import { useEffect, useMemo, useState } from "react";
import type { Person } from "../lib/types";
import { finderIndex, finderResults, type FinderEntry } from "./layout";

export function useFinderResults(
  query: string,
  people: readonly Person[],
  findPeople?: (query: string) => Promise<Person[]>,
): Person[] {
  // The lower-cased names of a whole tree are prepared at its first search, not while the tree opens.
  const entries = useMemo(() => {
    let made: FinderEntry[] | null = null;
    return () => (made ??= finderIndex(people));
  }, [people]);
  const [found, setFound] = useState<Person[]>([]);
  const blank = query.trim() === "";
  useEffect(() => {
    if (!findPeople || blank) return;
    let cancelled = false;
    findPeople(query).then(
      (answer) => {
        if (!cancelled) setFound(answer);
      },
      () => {
        if (!cancelled) setFound([]);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [query, blank, findPeople]);
  useEffect(() => {
    if (blank) setFound([]);
  }, [blank]);
  return useMemo(() => {
    if (blank) return [];
    return findPeople ? found : finderResults(query, entries());
  }, [blank, findPeople, found, query, entries]);
}
