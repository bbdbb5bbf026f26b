// A search of a tree's people by name, answered a few at a time by the program, for the pickers and
// the Home person dialog of a tree too large to list everyone on the page.
import { useEffect, useRef, useState } from "react";
import { api } from "../lib/api";
import type { Person } from "../lib/types";
import { useLatestRequest } from "../lib/useLatestRequest";
import { peopleQuery } from "./usePeopleWindow";

export interface PeopleSearchAsk {
  treeId: string;
  /** What the user typed; trimmed and lower-cased before it is sent. */
  search: string;
  /** Only these people (null for anyone). */
  within?: readonly string[] | null;
  /** These people are never among the matches (a branch's own members). */
  leaveOut?: readonly string[] | null;
  limit: number;
}

export interface PeopleFound {
  /** The first matches, in name order, at most `limit`. */
  people: Person[];
  /** How many match in all; null when more match than are shown but counting them would cost
   *  more than the search (a search past a very large branch). */
  total: number | null;
}

/** The most the program gives in one window. */
const largestWindow = 10000;

/** The most people sent to the program with a search (those to keep to, or those left out to
 *  count): a branch of most of a large tree is hundreds of thousands of ids, megabytes to send with
 *  each search. */
const largestCountedLeftOut = 10000;

const listSets = new WeakMap<readonly string[], ReadonlySet<string>>();
/** A list of people as a set, made once per list (a branch's members can be most of a tree). */
function listSet(list: readonly string[]): ReadonlySet<string> {
  let set = listSets.get(list);
  if (!set) {
    set = new Set(list);
    listSets.set(list, set);
  }
  return set;
}

/**
 * The first matches of a search. People left out are filtered from each window, and the windows
 * read on while one left too few: each next window is sized by the share of people the windows so
 * far kept (at least four times the last, up to the program's largest), so that a search past a
 * branch of most of the tree reads a few windows, not many. How many match in all is then known
 * when every match was read, or is the program's count less the people left out that match, which
 * it counts among those alone; with too many left out to send, the count is not given (null).
 * A search kept to more people than are sent (most of a large tree's people) is kept to them the
 * same way, among the windows of everyone.
 */
export async function findPeople(ask: PeopleSearchAsk, current: () => boolean = () => true): Promise<PeopleFound | null> {
  const query = peopleQuery(ask.search);
  const manyWithin = ask.within != null && ask.within.length > largestCountedLeftOut;
  const within = manyWithin ? null : (ask.within ?? null);
  const first = await api.listPeopleWindow(ask.treeId, query, within, 0, ask.limit);
  const leftOut = ask.leaveOut && ask.leaveOut.length > 0 ? listSet(ask.leaveOut) : null;
  const keptTo = manyWithin ? listSet(ask.within!) : null;
  if (!leftOut && !keptTo) return { people: first.people, total: first.total };
  const keeps = (person: Person) => (!leftOut || !leftOut.has(person.id)) && (!keptTo || keptTo.has(person.id));
  // Everyone matches an empty search, so all of those left out are among the matches: how many
  // others match is known, and the reading stops once they are all found.
  const everyone = query === "" && within === null;
  const othersKnown = everyone && leftOut && !keptTo ? Math.max(0, first.total - leftOut.size) : null;
  const wanted = Math.min(ask.limit, othersKnown ?? ask.limit);
  const people = first.people.filter(keeps);
  let skipped = first.people.length - people.length;
  let read = first.people.length;
  let size = ask.limit;
  while (people.length < wanted && read < first.total) {
    if (!current()) return null;
    const kept = (people.length + 1) / (read + 1);
    size = Math.min(largestWindow, Math.max(size * 4, Math.ceil(((wanted - people.length) / kept) * 2)));
    const next = await api.listPeopleWindow(ask.treeId, query, within, read, size);
    if (next.people.length === 0) break;
    for (const person of next.people) {
      if (keeps(person)) people.push(person);
      else skipped++;
    }
    read += next.people.length;
  }
  const shown = people.slice(0, ask.limit);
  if (othersKnown !== null) return { people: shown, total: othersKnown };
  if (read >= first.total) return { people: shown, total: first.total - skipped };
  if (keptTo || !ask.leaveOut || ask.leaveOut.length > largestCountedLeftOut) return { people: shown, total: null };
  if (!current()) return null;
  const leftOutMatching = (await api.listPeopleWindow(ask.treeId, query, ask.leaveOut, 0, 1)).total;
  return { people: shown, total: Math.max(0, first.total - leftOutMatching) };
}

/**
 * The matches of the search asked for (null asks for none), or null until its first answer. A
 * search asked while another is being answered waits for it, and only the last one asked by then is
 * sent: typing a name at a tree of half a million people sends one search at a time, not one per
 * key. An answer to an earlier question is never taken for the latest one: it stays only while the
 * latest is being answered.
 */
export function usePeopleSearch(
  ask: PeopleSearchAsk | null,
  onError?: (failure: unknown) => void,
): { found: PeopleFound | null; searching: boolean } {
  const requests = useLatestRequest();
  const [answer, setAnswer] = useState<{ key: string; found: PeopleFound } | null>(null);
  const [searching, setSearching] = useState(false);
  const running = useRef(false);
  const waiting = useRef<{ ask: PeopleSearchAsk; key: string; latest: () => boolean } | null>(null);
  const errors = useRef(onError);
  errors.current = onError;
  const key = ask === null ? null : askKey(ask);

  useEffect(() => {
    if (ask === null || key === null) {
      requests.outdate();
      waiting.current = null;
      setAnswer(null);
      return;
    }
    waiting.current = { ask, key, latest: requests.begin() };
    setSearching(true);
    if (running.current) return;
    running.current = true;
    void (async () => {
      while (waiting.current) {
        const next = waiting.current;
        waiting.current = null;
        try {
          const found = await findPeople(next.ask, next.latest);
          if (found && next.latest()) setAnswer({ key: next.key, found });
        } catch (failure) {
          if (next.latest()) errors.current?.(failure);
        }
        if (next.latest()) setSearching(false);
      }
      running.current = false;
    })();
    // The question is its key: the ask's object and arrays may be made afresh each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the ask and its arrays
  }, [key, requests]);

  // Nothing asked of an earlier question is given once the asker has gone.
  useEffect(() => () => requests.outdate(), [requests]);
  // While the next answer is on its way the last one stays (flagged as searching), so that the
  // matches do not vanish at every key.
  const busy = key !== null && searching;
  return { found: answer !== null && (answer.key === key || busy) ? answer.found : null, searching: busy };
}

// A branch's members can be hundreds of thousands of ids: a list of them is told apart by its
// identity, which its owner keeps, not by its text.
const listMarks = new WeakMap<readonly string[], number>();
let lastMark = 0;
function listMark(list: readonly string[] | null | undefined): string {
  if (!list) return "";
  let mark = listMarks.get(list);
  if (mark === undefined) {
    mark = ++lastMark;
    listMarks.set(list, mark);
  }
  return `${mark}`;
}

function askKey(ask: PeopleSearchAsk): string {
  return [ask.treeId, peopleQuery(ask.search), ask.limit, listMark(ask.within), listMark(ask.leaveOut)].join("\u0000");
}
