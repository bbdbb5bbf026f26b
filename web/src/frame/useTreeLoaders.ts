// The tree catalogue and the open tree with its per-tree lists: who may apply an answer, and when
// each list is fetched. Late answers are told apart by marks that change without a redraw.
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { api, errorText } from "../lib/api";
import type { Change, Issue, Person, Relationship, Source, Tree, TreeOutline } from "../lib/types";
import { forgetCleanupLinks } from "../cleanup/cleanupLogic";
import { useLatestRequest } from "../lib/useLatestRequest";
import { askPlaceMapEarly, dropPlaceMapBeforeRecords, type EarlyPlaceMap } from "../places/earlyPlaceMap";
import { askTreeOpening, takeTreeOpening } from "./earlyTree";
import { useStableHandler } from "./useStableHandler";
import type { LoadReason, PlacesView, TreeLoading, View } from "./types";

interface LoaderFrame {
  view: View;
  placesView: PlacesView;
  showError(error: unknown): void;
  /** Called when another tree is opened, for the frame state that belongs to the tree shown before. */
  onTreeOpened(): void;
  /** A dialog is open: a tree opened by its outline then reads its core for the dialog's lists. */
  dialogOpen?: boolean;
}

export function useTreeLoaders({ view, placesView, showError, onTreeOpened, dialogOpen = false }: LoaderFrame) {
  const [treeList, setTreeList] = useState<Tree[]>([]);
  // Until the first answer the page cannot tell an empty catalogue from one still on its way.
  const [treesLoaded, setTreesLoaded] = useState(false);
  const [currentTreeId, setCurrentTreeId] = useState<string | null>(null);
  const [treeLoading, setTreeLoading] = useState<TreeLoading | null>(null);
  const [peopleList, setPeopleList] = useState<Person[]>([]);
  const [peopleLoaded, setPeopleLoadedState] = useState(false);
  const [peopleLoading, setPeopleLoadingState] = useState(false);
  const [earlyPlaceMap, setEarlyPlaceMap] = useState<EarlyPlaceMap | null>(null);
  const [relationshipList, setRelationshipList] = useState<Relationship[]>([]);
  // Set when the open tree was opened by its outline: the canvas reads it a family at a time, and
  // its core is read only for the views and dialogs that list every person.
  const [treeOutline, setTreeOutline] = useState<TreeOutline | null>(null);
  const [homePersonId, setHomePersonId] = useState<string | null>(null);
  const [selectedPersonId, setSelectedPersonId] = useState<string | null>(null);
  const selectedNow = useRef(selectedPersonId);
  selectedNow.current = selectedPersonId;
  const [sourceList, setSourceList] = useState<Source[]>([]);
  const [sourcesLoading, setSourcesLoading] = useState(false);
  const [issueList, setIssueList] = useState<Issue[]>([]);
  const [issuesLoading, setIssuesLoading] = useState(false);
  const [selectedIssueKey, setSelectedIssueKey] = useState<string | null>(null);
  const [changeList, setChangeList] = useState<Change[]>([]);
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
  const coreRequestedFor = useRef<string | null>(null);
  const treeListNow = useRef(treeList);
  treeListNow.current = treeList;
  const peopleFlags = useRef({ loaded: false, loading: false });
  const currentTreeRef = useRef<string | null>(null);
  currentTreeRef.current = currentTreeId;
  // The issue selected before a reload of the same tree, and whether it was closed then: the reload
  // selects it again while it is still in the list (a birthplace classification in progress is kept
  // with it), unless the change just made closed it (Dismiss, Mark reviewed), when the queue moves on.
  const issueBeforeReload = useRef<{ treeId: string; key: string; closed: boolean } | null>(null);
  const issuesNow = useRef({ list: issueList, key: selectedIssueKey });
  issuesNow.current = { list: issueList, key: selectedIssueKey };
  // Handed to the views, which may keep them in their effects' dependencies.
  const openTreeId = useCallback(() => openTreeRef.current, []);
  const currentTreeNow = useCallback(() => currentTreeRef.current, []);
  // Read when the full records arrive, which may be after the user has moved on.
  const shown = useRef({ view, placesView, treeDataVersion });
  shown.current = { view, placesView, treeDataVersion };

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
    coreRequestedFor.current = null;
    setSourceList([]);
    setIssueList([]);
    setChangeList([]);
    // A reload that follows another one before the issues came back keeps what the first one kept.
    const before =
      reason === "refreshing" ? issuesNow.current.list.find((issue) => issue.key === issuesNow.current.key) : undefined;
    if (before) issueBeforeReload.current = { treeId, key: before.key, closed: !!(before.dismissed || before.reviewed) };
    setSelectedIssueKey(null);
    const current = () => latest() && openTreeRef.current === treeId;
    try {
      const selectedBefore = selectedNow.current;
      const opening = await (takeTreeOpening(treeId) ??
        askTreeOpening(treeId, treeListNow.current.find((tree) => tree.id === treeId)?.peopleCount, selectedBefore));
      if (!current()) return;
      const outline = opening.outline;
      if (outline) {
        // Lists read before a reload stay until the views that need them read the core again.
        setTreeOutline(outline);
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
    setSourceList([]);
    setIssueList([]);
    setChangeList([]);
    setHomePersonId(null);
    setEarlyPlaceMap(null);
    dropPlaceMapBeforeRecords();
    forgetCleanupLinks();
    setTreeOutline(null);
    coreRequestedFor.current = null;
  };

  const openTree = (treeId: string, reason: LoadReason = "opening") => {
    openTreeRef.current = treeId;
    currentTreeRef.current = treeId;
    issueBeforeReload.current = null;
    setSelectedIssueKey(null);
    forgetTreeLists();
    setCurrentTreeId(treeId);
    onTreeOpened();
    void loadTree(treeId, reason);
    api.setLastOpenedTree(treeId).catch(showError);
  };

  const closeTree = () => {
    openTreeRef.current = null;
    currentTreeRef.current = null;
    treeLoads.outdate();
    forgetTreeLists();
    setCurrentTreeId(null);
    setTreeLoading(null);
  };

  /** One per-tree list, fetched at most once per tree load. */
  const loadList = async <T,>(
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

  const loadIssues = (treeId: string) =>
    loadList(
      treeId,
      issuesRequestedFor,
      api.listIssues,
      (issues) => {
        const list = issues;
        const kept = issueBeforeReload.current;
        issueBeforeReload.current = null;
        const again = kept && kept.treeId === treeId ? list.find((issue) => issue.key === kept.key) : undefined;
        const keepAgain = again && (kept!.closed || !(again.dismissed || again.reviewed)) ? again.key : null;
        setIssueList(list);
        setSelectedIssueKey((key) =>
          key && list.some((issue) => issue.key === key)
            ? key
            : (keepAgain ?? list.find((issue) => !issue.dismissed)?.key ?? null),
        );
      },
      setIssuesLoading,
    );

  const loadChanges = (treeId: string) => loadList(treeId, changesRequestedFor, api.listChanges, setChangeList);

  /** The core of a tree opened by its outline, for the views and dialogs that list every person. */
  const loadCore = async (treeId: string) => {
    if (coreRequestedFor.current === treeId) return;
    coreRequestedFor.current = treeId;
    const sameTree = treeLoads.current();
    try {
      const core = await api.loadTreeCore(treeId);
      if (openTreeRef.current !== treeId || !sameTree()) return;
      // The full records, once asked for, are what the views list.
      if (!peopleFlags.current.loaded && !peopleFlags.current.loading) setPeopleList(core.people);
      setRelationshipList(core.relationships);
    } catch (failure) {
      if (openTreeRef.current === treeId && sameTree()) {
        coreRequestedFor.current = null;
        showError(failure);
      }
    }
  };

  const loadPeople = async (treeId: string) => {
    if (peopleFlags.current.loaded || peopleFlags.current.loading) return;
    const latest = peopleRequests.begin();
    setPeopleLoading(true);
    const current = () => openTreeRef.current === treeId && latest();
    try {
      const people = await api.listPeople(treeId, null);
      if (current()) {
        const now = shown.current;
        setEarlyPlaceMap(
          now.view === "places" && now.placesView === "map"
            ? askPlaceMapEarly(treeId, now.treeDataVersion, people)
            : null,
        );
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
    if (treeOutline && (view !== "tree" || dialogOpen)) void loadCore(treeId);
    if (view === "people" || view === "review" || view === "cleanup") void loadSources(treeId);
    if (view === "settings") void loadChanges(treeId);
    // Of the Places view, only the map reads the full records: the resolver's queue carries its own.
    if (view === "cleanup" || (view === "places" && placesView === "map")) void loadPeople(treeId);
    // Review's queue needs only the issues: the full records, needed by the selected issue's
    // detail, are asked for once the issues are in, so that two large answers do not share the
    // page while the user waits for the queue.
    if (view === "review") {
      void loadIssues(treeId).then(() => {
        if (openTreeRef.current === treeId && shown.current.view === "review") void loadPeople(treeId);
      });
    }
  });
  useEffect(() => {
    if (!currentTreeId || treeLoading?.treeId === currentTreeId) return;
    loadForView(currentTreeId);
  }, [view, placesView, currentTreeId, treeLoading, peopleLoaded, peopleLoading, treeOutline, dialogOpen]);

  // The early answer is only for a map shown straight away: once the user moves elsewhere they may
  // change the tree (settle a place, say) before the map is shown.
  useEffect(() => setEarlyPlaceMap(null), [view, placesView]);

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
    earlyPlaceMap,
    relationshipList,
    treeOutline,
    homePersonId,
    selectedPersonId,
    setSelectedPersonId,
    sourceList,
    sourcesLoading,
    issueList,
    issuesLoading,
    selectedIssueKey,
    setSelectedIssueKey,
    changeList,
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
