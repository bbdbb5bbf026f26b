// The tree catalogue and the open tree with its per-tree lists: who may apply an answer, and when
// each list is fetched. Late answers are told apart by marks that change without a redraw.
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { api, errorText } from "../lib/api";
import type { Change, Issue, IssueQuery, IssueWindow, Person, Relationship, Source, Tree, TreeOutline } from "../lib/types";
import type { ReviewSort } from "../lib/storage";
import { usePageMemory } from "../lib/pageMemory";
import { useLatestRequest } from "../lib/useLatestRequest";
import { askTreeOpening, takeTreeOpening } from "./earlyTree";
import { forgetRecordsAround } from "./recordsAround";
import { useStableHandler } from "./useStableHandler";
import type { LoadReason, TreeLoading, View } from "./types";

interface LoaderFrame {
  view: View;
  showError(error: unknown): void;
  /** Called when another tree is opened, for the frame state that belongs to the tree shown before. */
  onTreeOpened(): void;
  /** Called when the page leaves a tree (another opened, or closed), for what the views worked out
   *  from its lists and keep outside them. */
  onTreeLeft?(): void;
  /** How many rows of Review's queue one window reads. */
  reviewWindow: number;
  /** The order of Review's queue. */
  reviewSort?: ReviewSort;
}

/** A window of Review's queue, with the tree and the question it answers. */
export interface ShownIssues {
  treeId: string;
  query: IssueQuery;
  answer: IssueWindow;
}

/** The locale the page's collator sorts titles in: the backend sorts Review's queue the same way. */
const collationLocale = new Intl.Collator().resolvedOptions().locale;

const sameQuery = (a: IssueQuery, b: IssueQuery) =>
  a.category === b.category && a.showClosed === b.showClosed && a.sort === b.sort && a.locale === b.locale;

/** Where the last window of a queue of `total` issues starts, in windows of `size` rows. */
export function lastWindowStart(total: number, size: number): number {
  return total <= 0 ? 0 : Math.floor((total - 1) / size) * size;
}

/** The issue with this key among those a window carries. */
export function issueIn(shown: ShownIssues | null, key: string | null): Issue | null {
  if (!shown || key === null) return null;
  const { answer } = shown;
  return (
    answer.issues.find((issue) => issue.key === key) ??
    (answer.selected?.key === key ? answer.selected : null) ??
    (answer.first?.key === key ? answer.first : null)
  );
}

export function useTreeLoaders({
  view,
  showError,
  onTreeOpened,
  onTreeLeft,
  reviewWindow,
  reviewSort = "severity",
}: LoaderFrame) {
  const [treeList, setTreeList] = useState<Tree[]>([]);
  // Until the first answer the page cannot tell an empty catalogue from one still on its way.
  const [treesLoaded, setTreesLoaded] = useState(false);
  const [currentTreeId, setCurrentTreeId] = useState<string | null>(null);
  const [treeLoading, setTreeLoading] = useState<TreeLoading | null>(null);
  const [peopleList, setPeopleList] = useState<Person[]>([]);
  const [peopleLoaded, setPeopleLoadedState] = useState(false);
  const [peopleLoading, setPeopleLoadingState] = useState(false);
  const [relationshipList, setRelationshipList] = useState<Relationship[]>([]);
  // The tree whose relationships `relationshipList` holds (a large tree's come with its core, later).
  const [relationshipsOf, setRelationshipsOf] = useState<string | null>(null);
  // Set when the open tree was opened by its outline: the canvas reads it a family at a time, and
  // no view or dialog reads its core.
  const [treeOutline, setTreeOutline] = useState<TreeOutline | null>(null);
  const [homePersonId, setHomePersonId] = useState<string | null>(null);
  const [selectedPersonId, setSelectedPersonId] = useState<string | null>(null);
  const selectedNow = useRef(selectedPersonId);
  selectedNow.current = selectedPersonId;
  // A person chosen just before a reload (the one a save added) is the one the reload keeps, though
  // the page has not been drawn again between the two.
  const chooseSelectedPerson = useCallback((value: React.SetStateAction<string | null>) => {
    if (typeof value !== "function") selectedNow.current = value;
    setSelectedPersonId(value);
  }, []);
  const [sourceList, setSourceList] = useState<Source[]>([]);
  const [sourcesLoading, setSourcesLoading] = useState(false);
  // Review reads its queue a window at a time: a large tree lists hundreds of thousands of issues,
  // a one-name study tens of millions, of which the view shows the first 200.
  const [shownIssues, setShownIssues] = useState<ShownIssues | null>(null);
  const [issuesLoading, setIssuesLoading] = useState(false);
  const [selectedIssueKey, setSelectedIssueKey] = useState<string | null>(null);
  const [issueCategory, setIssueCategory] = usePageMemory("review.category", "all");
  const [showClosedIssues, setShowClosedIssues] = usePageMemory("review.showClosed", false);
  const issueQuery: IssueQuery = {
    category: issueCategory,
    showClosed: showClosedIssues,
    sort: reviewSort,
    locale: collationLocale,
  };
  const issueQueryNow = useRef(issueQuery);
  issueQueryNow.current = issueQuery;
  // Where the queue's rows start, for the question they were asked for: another filter or sort
  // starts again from the top, a reload of the same tree stays where the user had gone.
  const [issueStartState, setIssueStartState] = useState<{ query: IssueQuery; start: number }>({
    query: issueQuery,
    start: 0,
  });
  const issueStart = sameQuery(issueStartState.query, issueQuery) ? issueStartState.start : 0;
  const issueStartNow = useRef(issueStart);
  issueStartNow.current = issueStart;
  // A question left behind is forgotten with where its rows stood: coming back to it starts at the top.
  const startAsked = issueStartState.query;
  useEffect(() => {
    if (!sameQuery(startAsked, issueQueryNow.current)) setIssueStartState({ query: issueQueryNow.current, start: 0 });
  }, [startAsked, issueCategory, showClosedIssues, reviewSort]);
  const issueWindowRequests = useLatestRequest();
  // The question of the window last asked for after the first one of a load.
  const windowAskedFor = useRef<{ treeId: string; query: IssueQuery; start: number } | null>(null);
  const [changeList, setChangeList] = useState<Change[]>([]);
  // The tree whose changes `changeList` holds: an empty list is "no changes" only once it is read.
  const [changesOf, setChangesOf] = useState<string | null>(null);
  const [treeDataVersion, setTreeDataVersion] = useState(0);
  const [intentionalGroups, setIntentionalGroups] = useState<string[]>([]);

  const openTreeRef = useRef<string | null>(null);
  const treeListRequests = useLatestRequest();
  const treeLoads = useLatestRequest();
  const peopleRequests = useLatestRequest();
  const groupsRequests = useLatestRequest();
  // The groups are asked again for another tree or its new data, never because the caller drew itself again.
  const reportGroupsError = useStableHandler(showError);
  const sourcesRequestedFor = useRef<string | null>(null);
  const issuesRequestedFor = useRef<string | null>(null);
  const changesRequestedFor = useRef<string | null>(null);
  const treeListNow = useRef(treeList);
  treeListNow.current = treeList;
  const peopleFlags = useRef({ loaded: false, loading: false });
  const currentTreeRef = useRef<string | null>(null);
  currentTreeRef.current = currentTreeId;
  // The issue selected before a reload of the same tree, and whether it was closed then: the reload
  // selects it again while it is still in the list (a birthplace classification in progress is kept
  // with it), unless the change just made closed it (Dismiss, Mark reviewed), when the queue moves on.
  const issueBeforeReload = useRef<{ treeId: string; key: string; closed: boolean; row: number } | null>(null);
  const issuesNow = useRef({ shown: shownIssues, key: selectedIssueKey });
  issuesNow.current = { shown: shownIssues, key: selectedIssueKey };
  // Handed to the views, which may keep them in their effects' dependencies.
  const openTreeId = useCallback(() => openTreeRef.current, []);
  const currentTreeNow = useCallback(() => currentTreeRef.current, []);
  // Read when the issues arrive, which may be after the user has moved on.
  const shown = useRef({ view });
  shown.current = { view };

  const setPeopleLoaded = (value: boolean) => {
    peopleFlags.current.loaded = value;
    setPeopleLoadedState(value);
  };
  const setPeopleLoading = (value: boolean) => {
    peopleFlags.current.loading = value;
    setPeopleLoadingState(value);
  };

  const refreshTrees = async () => {
    const latest = treeListRequests.begin();
    try {
      const trees = await api.listTrees();
      if (latest()) setTreeList(trees);
    } catch (failure) {
      showError(failure);
    } finally {
      if (latest()) setTreesLoaded(true);
    }
  };

  const loadTree = async (treeId: string, reason: LoadReason = "refreshing") => {
    const latest = treeLoads.begin();
    if (openTreeRef.current !== treeId) return;
    setTreeLoading({ treeId, reason });
    peopleRequests.outdate();
    setPeopleLoaded(false);
    setPeopleLoading(false);
    setSourcesLoading(false);
    setIssuesLoading(false);
    sourcesRequestedFor.current = null;
    issuesRequestedFor.current = null;
    changesRequestedFor.current = null;
    setSourceList([]);
    setShownIssues(null);
    issueWindowRequests.outdate();
    windowAskedFor.current = null;
    setChangeList([]);
    setChangesOf(null);
    // A reload that follows another one before the issues came back keeps what the first one kept.
    const before = reason === "refreshing" ? (issueIn(issuesNow.current.shown, issuesNow.current.key) ?? undefined) : undefined;
    if (before) {
      const row = issuesNow.current.shown?.answer.issues.findIndex((issue) => issue.key === before.key) ?? -1;
      issueBeforeReload.current = {
        treeId,
        key: before.key,
        closed: !!(before.dismissed || before.reviewed),
        row: Math.max(row, 0),
      };
    }
    setSelectedIssueKey(null);
    const current = () => latest() && openTreeRef.current === treeId;
    try {
      const selectedBefore = selectedNow.current;
      const opening = await (takeTreeOpening(treeId) ??
        askTreeOpening(treeId, treeListNow.current.find((tree) => tree.id === treeId)?.peopleCount, selectedBefore));
      if (!current()) return;
      const outline = opening.outline;
      if (outline) {
        // Lists read before a reload (of a tree read whole until it grew) are let go of: no view
        // lists every person of a tree opened by its outline (a profile reads its own around its
        // person, the dialogs search for theirs).
        setTreeOutline(outline);
        setPeopleList([]);
        setRelationshipList([]);
        setRelationshipsOf(null);
        setHomePersonId(outline.homePersonId);
        setSelectedPersonId((selected) =>
          selected && selected === selectedBefore && outline.hasPerson ? selected : outline.firstPersonId,
        );
        setTreeDataVersion((version) => version + 1);
        setTreeLoading(null);
        return;
      }
      const core = opening.core;
      setTreeOutline(null);
      setPeopleList(core.people);
      setRelationshipList(core.relationships);
      setRelationshipsOf(treeId);
      setHomePersonId(core.homePersonId);
      setSelectedPersonId((selected) =>
        selected && core.people.some((p) => p.id === selected) ? selected : (core.people[0]?.id ?? null),
      );
      setTreeDataVersion((version) => version + 1);
      setTreeLoading(null);
    } catch (failure) {
      if (current()) setTreeLoading({ treeId, reason, error: errorText(failure) });
    }
  };

  /** Drops the lists of the tree that was open, and whatever was worked out from them or asked for
   *  them ahead, so that none of it stays reachable; a people load still running is outdated. */
  const forgetTreeLists = () => {
    peopleRequests.outdate();
    setPeopleLoaded(false);
    setPeopleLoading(false);
    setPeopleList([]);
    setRelationshipList([]);
    setRelationshipsOf(null);
    setSourceList([]);
    setShownIssues(null);
    issueWindowRequests.outdate();
    windowAskedFor.current = null;
    setChangeList([]);
    setChangesOf(null);
    setHomePersonId(null);
    onTreeLeft?.();
    forgetRecordsAround();
    setTreeOutline(null);
  };

  // The program keeps some of a large tree's lists between calls (hundreds of megabytes at 500,000
  // people): it is told when the page leaves the tree, so that it lets go of them.
  const leaveTree = (treeId: string | null) => {
    if (treeId) api.closeTree(treeId).catch(showError);
  };

  const openTree = (treeId: string, reason: LoadReason = "opening") => {
    if (openTreeRef.current !== treeId) leaveTree(openTreeRef.current);
    openTreeRef.current = treeId;
    currentTreeRef.current = treeId;
    issueBeforeReload.current = null;
    setSelectedIssueKey(null);
    setIssueStartState({ query: issueQueryNow.current, start: 0 });
    forgetTreeLists();
    setCurrentTreeId(treeId);
    onTreeOpened();
    void loadTree(treeId, reason);
    api.setLastOpenedTree(treeId).catch(showError);
  };

  const closeTree = () => {
    leaveTree(openTreeRef.current);
    openTreeRef.current = null;
    currentTreeRef.current = null;
    treeLoads.outdate();
    forgetTreeLists();
    setCurrentTreeId(null);
    setTreeLoading(null);
  };

  /** One per-tree list, fetched at most once per tree load. */
  const loadList = async <T>(
    treeId: string,
    mark: React.RefObject<string | null>,
    fetch: (treeId: string) => Promise<T>,
    apply: (value: T) => void,
    setFlag?: (value: boolean) => void,
  ) => {
    if (mark.current === treeId) return;
    mark.current = treeId;
    setFlag?.(true);
    let failed = false;
    try {
      const value = await fetch(treeId);
      if (openTreeRef.current === treeId && mark.current === treeId) apply(value);
    } catch (failure) {
      if (openTreeRef.current === treeId) {
        if (mark.current === treeId) mark.current = null;
        failed = true;
        showError(failure);
      }
    } finally {
      if (openTreeRef.current === treeId && (mark.current === treeId || (failed && mark.current === null))) {
        setFlag?.(false);
      }
    }
  };

  const loadSources = (treeId: string) =>
    loadList(treeId, sourcesRequestedFor, api.listSources, setSourceList, setSourcesLoading);

  /** The window of Review's queue after the tree was (re)loaded, from where the user had gone, and
   *  the issue to select. */
  const loadIssues = (treeId: string) => {
    const kept = issueBeforeReload.current;
    const query = issueQueryNow.current;
    const start = issueStartNow.current;
    // The window also carries the issue kept over the reload, so that it can be selected again.
    const askedKey = issuesNow.current.key ?? (kept && kept.treeId === treeId ? kept.key : null);
    const latest = issueWindowRequests.begin();
    return loadList(
      treeId,
      issuesRequestedFor,
      async (id) => {
        const answer = await api.listIssueWindow(id, query, start, reviewWindow, askedKey);
        // A change that closed the last rows of a later window leaves the last window there is.
        const last = lastWindowStart(answer.total, reviewWindow);
        return answer.issues.length > 0 || start === 0 ? answer : api.listIssueWindow(id, query, last, reviewWindow, askedKey);
      },
      (answer) => {
        if (!latest()) return;
        issueBeforeReload.current = null;
        const shown = { treeId, query, answer };
        if (answer.start !== start) setIssueStartState({ query, start: answer.start });
        const again = kept && kept.treeId === treeId ? issueIn(shown, kept.key) : null;
        const keepAgain = again && (kept!.closed || !(again.dismissed || again.reviewed)) ? again.key : null;
        // Further down the queue the issue first in the whole list is not among the rows shown: the
        // selection moves on to the row that now stands where the closed one stood.
        const firstOpen = answer.first && !answer.first.dismissed ? answer.first.key : null;
        const inRows = (key: string | null) => key !== null && answer.issues.some((issue) => issue.key === key);
        const moveOn =
          answer.start > 0 && !inRows(firstOpen)
            ? (answer.issues[Math.min(kept?.row ?? 0, answer.issues.length - 1)]?.key ?? firstOpen)
            : firstOpen;
        setShownIssues(shown);
        setSelectedIssueKey((key) => (key && issueIn(shown, key) ? key : (keepAgain ?? moveOn)));
      },
      setIssuesLoading,
    );
  };

  /** Another window of the queue once the loaded one answers another question (a filter, the sort,
   *  the rows further on): the rows shown stay until it is in, and the selection stays as it is. */
  const loadIssueWindow = async (treeId: string, query: IssueQuery, start: number) => {
    windowAskedFor.current = { treeId, query, start };
    const latest = issueWindowRequests.begin();
    const sameLoad = treeLoads.current();
    try {
      const answer = await api.listIssueWindow(treeId, query, start, reviewWindow, issuesNow.current.key);
      if (latest() && sameLoad() && openTreeRef.current === treeId) setShownIssues({ treeId, query, answer });
    } catch (failure) {
      if (latest() && sameLoad() && openTreeRef.current === treeId) showError(failure);
    }
  };

  const loadChanges = (treeId: string) =>
    loadList(treeId, changesRequestedFor, api.listChanges, (changes) => {
      setChangeList(changes);
      setChangesOf(treeId);
    });

  const loadPeople = async (treeId: string) => {
    if (peopleFlags.current.loaded || peopleFlags.current.loading) return;
    const latest = peopleRequests.begin();
    setPeopleLoading(true);
    const current = () => openTreeRef.current === treeId && latest();
    try {
      const people = await api.listPeople(treeId, null);
      if (current()) {
        setPeopleList(people);
        setPeopleLoaded(true);
      }
    } catch (failure) {
      if (current()) showError(failure);
    } finally {
      if (current()) setPeopleLoading(false);
    }
  };

  // Each view's lists are fetched when it comes to the front of a loaded tree, and looked at again
  // when the tree or its people list changes state.
  const loadForView = useEffectEvent((treeId: string) => {
    // A tree opened by its outline is never read whole: the canvas reads its own parts; People
    // lists its rows a window at a time, and its profile, Review's detail, the map's filter of
    // direct-line ancestors and the Home person's card in Settings read the few people they show
    // on their own; the resolver's queue and the map's answers carry the people they name;
    // Cleanup's suggestions come worked out by the program; the dialogs that choose a person
    // search for them.
    if (view === "people" || view === "review" || view === "cleanup") void loadSources(treeId);
    if (view === "settings") void loadChanges(treeId);
    // The Places view and Cleanup read none: the map's answers count and name their people
    // themselves, the resolver's queue carries its own, and Cleanup's suggestions come worked out.
    // Review's queue needs only the issues: the full records, needed by the selected issue's
    // detail, are asked for once the issues are in, so that two large answers do not share the
    // page while the user waits for the queue. A tree opened by its outline is never read whole
    // for the detail, which reads its issue's people itself.
    if (view === "review") {
      if (issuesRequestedFor.current !== treeId) {
        const whole = !treeOutline;
        void loadIssues(treeId).then(() => {
          if (whole && openTreeRef.current === treeId && shown.current.view === "review") void loadPeople(treeId);
        });
      } else if (
        shownIssues?.treeId === treeId &&
        !(sameQuery(shownIssues.query, issueQuery) && shownIssues.answer.start === issueStart) &&
        !(
          windowAskedFor.current?.treeId === treeId &&
          sameQuery(windowAskedFor.current.query, issueQuery) &&
          windowAskedFor.current.start === issueStart
        )
      ) {
        void loadIssueWindow(treeId, issueQuery, issueStart);
      }
    }
  });
  useEffect(() => {
    if (!currentTreeId || treeLoading?.treeId === currentTreeId) return;
    loadForView(currentTreeId);
  }, [
    view,
    currentTreeId,
    treeLoading,
    peopleLoaded,
    peopleLoading,
    treeOutline,
    shownIssues,
    issueCategory,
    showClosedIssues,
    reviewSort,
    issueStart,
  ]);

  useEffect(() => {
    const latest = groupsRequests.begin();
    if (!currentTreeId) {
      setIntentionalGroups([]);
      return;
    }
    const treeId = currentTreeId;
    api.listIntentionalDisconnectedGroups(treeId).then(
      (groups) => {
        if (openTreeRef.current === treeId && latest()) setIntentionalGroups(groups);
      },
      (failure) => {
        if (openTreeRef.current === treeId && latest()) reportGroupsError(failure);
      },
    );
  }, [currentTreeId, treeDataVersion, groupsRequests, reportGroupsError]);

  useEffect(() => {
    if (currentTreeId !== null) return;
    openTreeRef.current = null;
    treeLoads.outdate();
    setTreeLoading(null);
    setIssuesLoading(false);
    setSourcesLoading(false);
  }, [currentTreeId, treeLoads]);

  return {
    treeList,
    treesLoaded,
    currentTreeId,
    treeLoading,
    peopleList,
    setPeopleList,
    peopleLoaded,
    relationshipList,
    relationshipsOf,
    treeOutline,
    homePersonId,
    selectedPersonId,
    setSelectedPersonId: chooseSelectedPerson,
    sourceList,
    sourcesLoading,
    shownIssues,
    issuesLoading,
    selectedIssueKey,
    setSelectedIssueKey,
    issueCategory,
    setIssueCategory,
    showClosedIssues,
    setShowClosedIssues,
    issueStart,
    /** Shows the queue's rows from `start` on (a multiple of the window's length). */
    showIssuesFrom: useCallback((start: number) => setIssueStartState({ query: issueQueryNow.current, start }), []),
    changeList,
    changesOf,
    treeDataVersion,
    intentionalGroups,
    setIntentionalGroups,
    /** The tree open right now, for answers and handlers that run after the render that made them. */
    openTreeId,
    currentTreeNow,
    refreshTrees,
    loadTree,
    openTree,
    closeTree,
    loadSources,
  };
}

export type TreeLoaders = ReturnType<typeof useTreeLoaders>;
