// The page's root: every piece of frame state, the loaders that fill it, and the change runner.
import { useEffect, useMemo, useRef, useState } from "react";
import { api, errorText, openFileDialog, saveFileDialog, trackIfAllowed } from "./lib/api";
import { outcomeEvents } from "./lib/analytics";
import {
  readStoredSettings,
  storageKeys,
  writeStored,
  type ReviewSort,
  type Theme,
} from "./lib/storage";
import type {
  AnalyticsEvent,
  AnalyticsStatus,
  Change,
  Issue,
  OllamaStatus,
  Person,
  Provider,
  Relationship,
  Source,
  Tree,
} from "./lib/types";
import { ActivityList } from "./frame/ActivityList";
import {
  runChange as runChangeWith,
  type Activity,
  type RunChangeOptions,
  type RunnerContext,
} from "./frame/changeRunner";
import { ErrorBanner } from "./frame/ErrorBanner";
import { Sidebar } from "./frame/Sidebar";
import { TreeViews, type FrameForViews } from "./frame/TreeViews";
import { Toast } from "./frame/Toast";
import { TopBar } from "./frame/TopBar";
import { TreeDialogs } from "./frame/TreeDialogs";
import { TreeLoadingScreen } from "./frame/TreeLoadingScreen";
import type {
  DialogKey,
  Draft,
  ImportState,
  LoadReason,
  PlacesView,
  ToastState,
  TreeLoading,
  View,
} from "./frame/types";
import { Welcome } from "./frame/Welcome";
import { ImportDialog } from "./import/ImportDialog";
import { useImportFlow } from "./import/importFlow";
import { SettingsPage } from "./settings/SettingsPage";
import { analyticsSaveFailedText } from "./settings/AnalyticsCard";
import { usePeopleEditors } from "./people/editors";
import { PeopleDialogs } from "./people/PeopleDialogs";
import { HomePersonCard } from "./people/HomePersonCard";

const toastMs = 7000;

/** The draft an editor should show when it opens again after a failed save. */
export interface ReopenedDraft {
  kind: "person" | "source";
  draft: unknown;
  variants?: string;
}

export function App() {
  const stored = useMemo(readStoredSettings, []);

  const [treeList, setTreeList] = useState<Tree[]>([]);
  const [currentTreeId, setCurrentTreeId] = useState<string | null>(null);
  const [treeLoading, setTreeLoading] = useState<TreeLoading | null>(null);
  const [view, setView] = useState<View>("tree");
  const [placesView, setPlacesView] = useState<PlacesView>("map");
  const [peopleList, setPeopleList] = useState<Person[]>([]);
  const [peopleLoaded, setPeopleLoadedState] = useState(false);
  const [peopleLoading, setPeopleLoadingState] = useState(false);
  const [relationshipList, setRelationshipList] = useState<Relationship[]>([]);
  const [homePersonId, setHomePersonId] = useState<string | null>(null);
  const [selectedPersonId, setSelectedPersonId] = useState<string | null>(null);
  const [sourceList, setSourceList] = useState<Source[]>([]);
  const [sourcesLoading, setSourcesLoading] = useState(false);
  const [issueList, setIssueList] = useState<Issue[]>([]);
  const [issuesLoading, setIssuesLoading] = useState(false);
  const [selectedIssueKey, setSelectedIssueKey] = useState<string | null>(null);
  const [changeList, setChangeList] = useState<Change[]>([]);
  const [treeDataVersion, setTreeDataVersion] = useState(0);
  const [intentionalGroups, setIntentionalGroups] = useState<string[]>([]);
  const [providerList, setProviderList] = useState<Provider[]>([]);
  const [localAiStatus, setLocalAiStatus] = useState<OllamaStatus | null>(null);
  const [selectedModel, setSelectedModel] = useState("");
  const [analyticsState, setAnalyticsState] = useState<AnalyticsStatus | null>(null);
  const [analyticsSaving, setAnalyticsSaving] = useState(false);
  const [openDialog, setOpenDialog] = useState<DialogKey | null>(null);
  const [treeNameDraft, setTreeNameDraft] = useState("");
  const [dialogTreeId, setDialogTreeId] = useState<string | null>(null);
  const [importState, setImportState] = useState<ImportState | null>(null);
  const [activities, setActivities] = useState<Activity[]>([]);
  const [drafts, setDrafts] = useState<Record<number, Draft>>({});
  const [reopenedDraft, setReopenedDraft] = useState<ReopenedDraft | null>(null);
  const [toast, setToast] = useState<ToastState | null>(null);
  const [errorMessage, setErrorMessage] = useState("");
  const [theme, setTheme] = useState<Theme>(stored.theme);
  const [reviewSort, setReviewSort] = useState<ReviewSort>(stored.reviewSort);
  const [selectedProviders, setSelectedProviders] = useState<string[]>(stored.selectedProviders);
  const [intentionalUnknowns, setIntentionalUnknowns] = useState<string[]>(stored.intentionalUnknowns);
  // Held for the research and review views: opening a tree clears both.
  const [researchResult, setResearchResult] = useState<unknown>(null);
  const [aiSuggestion, setAiSuggestion] = useState<unknown>(null);

  // Marks read by late answers; they change without a redraw.
  const openTreeRef = useRef<string | null>(null);
  const treeListSeq = useRef(0);
  const treeLoadSeq = useRef(0);
  const peopleSeq = useRef(0);
  const groupsSeq = useRef(0);
  const sourcesRequestedFor = useRef<string | null>(null);
  const issuesRequestedFor = useRef<string | null>(null);
  const changesRequestedFor = useRef<string | null>(null);
  const peopleFlags = useRef({ loaded: false, loading: false });
  const busyKeys = useRef(new Set<string>());
  const activitySeq = useRef(0);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const startedOnce = useRef({ lastOpened: false, analytics: false });
  const analyticsRef = useRef<AnalyticsStatus | null>(null);
  analyticsRef.current = analyticsState;
  const currentTreeRef = useRef<string | null>(null);
  currentTreeRef.current = currentTreeId;
  const draftsRef = useRef(drafts);
  draftsRef.current = drafts;

  const setPeopleLoaded = (value: boolean) => {
    peopleFlags.current.loaded = value;
    setPeopleLoadedState(value);
  };
  const setPeopleLoading = (value: boolean) => {
    peopleFlags.current.loading = value;
    setPeopleLoadingState(value);
  };

  const showError = (error: unknown) => setErrorMessage(errorText(error));
  const track = (event: AnalyticsEvent) => trackIfAllowed(analyticsRef.current, api.trackAnalyticsEvent, event);

  const showToast = (text: string, changeId: string | null, treeId: string | null) => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    setToast({ text, changeId, treeId });
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToast(null);
    }, toastMs);
  };

  // ---- Loaders ----------------------------------------------------------------------------

  const refreshTrees = async () => {
    const seq = ++treeListSeq.current;
    try {
      const trees = await api.listTrees();
      if (seq === treeListSeq.current) setTreeList(trees);
    } catch (failure) {
      showError(failure);
    }
  };

  const loadTree = async (treeId: string, reason: LoadReason = "refreshing") => {
    const seq = ++treeLoadSeq.current;
    if (openTreeRef.current !== treeId) return;
    setTreeLoading({ treeId, reason });
    peopleSeq.current++;
    setPeopleLoaded(false);
    setPeopleLoading(false);
    setSourcesLoading(false);
    setIssuesLoading(false);
    sourcesRequestedFor.current = null;
    issuesRequestedFor.current = null;
    changesRequestedFor.current = null;
    setSourceList([]);
    setIssueList([]);
    setChangeList([]);
    setSelectedIssueKey(null);
    const current = () => seq === treeLoadSeq.current && openTreeRef.current === treeId;
    try {
      const core = await api.loadTreeCore(treeId);
      if (!current()) return;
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

  const openTree = (treeId: string, reason: LoadReason = "opening") => {
    openTreeRef.current = treeId;
    currentTreeRef.current = treeId;
    peopleSeq.current++;
    setPeopleLoaded(false);
    setPeopleLoading(false);
    setCurrentTreeId(treeId);
    setPeopleList([]);
    setRelationshipList([]);
    setSourceList([]);
    setIssueList([]);
    setChangeList([]);
    setHomePersonId(null);
    setView("tree");
    setResearchResult(null);
    setAiSuggestion(null);
    void loadTree(treeId, reason);
    api.setLastOpenedTree(treeId).catch(showError);
  };

  const closeTree = () => {
    openTreeRef.current = null;
    currentTreeRef.current = null;
    treeLoadSeq.current++;
    peopleSeq.current++;
    setPeopleLoaded(false);
    setPeopleLoading(false);
    setCurrentTreeId(null);
    setTreeLoading(null);
    setPeopleList([]);
    setRelationshipList([]);
    setSourceList([]);
    setIssueList([]);
    setChangeList([]);
    setHomePersonId(null);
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
        const list = issues as Issue[];
        setIssueList(list);
        setSelectedIssueKey((key) =>
          key && list.some((issue) => issue.key === key) ? key : (list.find((issue) => !issue.dismissed)?.key ?? null),
        );
      },
      setIssuesLoading,
    );

  const loadChanges = (treeId: string) => loadList(treeId, changesRequestedFor, api.listChanges, setChangeList);

  const loadPeople = async (treeId: string) => {
    if (peopleFlags.current.loaded || peopleFlags.current.loading) return;
    const seq = ++peopleSeq.current;
    setPeopleLoading(true);
    const current = () => openTreeRef.current === treeId && seq === peopleSeq.current;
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

  // ---- The change runner ----------------------------------------------------------------------

  const runnerContext: RunnerContext = {
    busyKeys: busyKeys.current,
    nextActivityId: () => ++activitySeq.current,
    currentTreeId: () => currentTreeRef.current,
    openTreeId: () => openTreeRef.current,
    setErrorMessage,
    showError,
    showToast,
    updateActivities: setActivities,
    track,
    refreshTrees,
    loadTree: (treeId) => loadTree(treeId),
    later: (run, ms) => void setTimeout(run, ms),
    errorText,
  };

  const runChange = <T,>(action: () => Promise<T>, label: string, options: RunChangeOptions<T> = {}) =>
    runChangeWith(runnerContext, action, label, options);

  /** An onError for the person and source editors: keeps what failed so it can be reopened. */
  const keepDraft =
    (treeId: string, kind: Draft["kind"], draft: unknown, variants?: string) => (_failure: unknown, activityId: number) => {
      setDrafts((all) => ({ ...all, [activityId]: { treeId, kind, draft, variants } }));
      setActivities((list) => list.map((a) => (a.id === activityId ? { ...a, recoverable: true } : a)));
    };

  const discardDraft = (activityId: number) => {
    setActivities((list) => list.filter((a) => a.id !== activityId));
    setDrafts((all) => {
      const { [activityId]: _gone, ...rest } = all;
      return rest;
    });
  };

  const reopenDraft = (activityId: number) => {
    const draft = draftsRef.current[activityId];
    if (!draft) return;
    openTree(draft.treeId);
    setReopenedDraft({ kind: draft.kind, draft: draft.draft, variants: draft.variants });
    setOpenDialog(draft.kind);
    discardDraft(activityId);
  };

  const peopleEditors = usePeopleEditors({
    openTreeId: () => openTreeRef.current,
    isBusy: (key) => busyKeys.current.has(key),
    peopleList,
    setPeopleList,
    selectedPersonId,
    setSelectedPersonId,
    setView,
    setOpenDialog,
    reopenedDraft,
    loadSources,
    runChange,
    keepDraft,
    showError,
  });

  const undoFromToast = (shown: ToastState) => {
    if (!shown.changeId || !shown.treeId) return;
    void runChange(() => api.undoChange(shown.treeId!, shown.changeId!), "Suggestion undone", { treeId: shown.treeId });
  };

  // ---- Start of the page ----------------------------------------------------------------------

  useEffect(() => {
    void refreshTrees();
    if (!startedOnce.current.lastOpened) {
      startedOnce.current.lastOpened = true;
      api.getLastOpenedTree().then((treeId) => {
        if (treeId) openTree(treeId, "restoring");
      }, showError);
    }
    api.sourceRegistry().then((providers) => setProviderList(providers as Provider[]), showError);
    checkLocalAi();
    if (!startedOnce.current.analytics) {
      startedOnce.current.analytics = true;
      api.analyticsStatus().then(
        (status) => {
          setAnalyticsState(status);
          if (status.available && status.consented) {
            api.trackAnalyticsEvent({ name: "app_opened_after_consent" }).catch(() => {});
          }
        },
        () => setAnalyticsState({ available: false, consented: false }),
      );
    }
    // The start requests run once per mount; their handlers read marks, not render state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const checkLocalAi = () => {
    api.ollamaStatus().then((answer) => {
      const status = answer as OllamaStatus;
      setLocalAiStatus(status);
      setSelectedModel(status.models?.[0] ?? "");
    }, showError);
  };

  // ---- Stored settings ------------------------------------------------------------------------

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
    writeStored(storageKeys.theme, theme);
  }, [theme]);
  useEffect(() => writeStored(storageKeys.reviewSort, reviewSort), [reviewSort]);
  useEffect(() => writeStored(storageKeys.sources, JSON.stringify(selectedProviders)), [selectedProviders]);
  useEffect(
    () => writeStored(storageKeys.intentionalUnknowns, JSON.stringify(intentionalUnknowns)),
    [intentionalUnknowns],
  );

  // ---- View loaders ---------------------------------------------------------------------------

  useEffect(() => {
    if (!currentTreeId || treeLoading?.treeId === currentTreeId) return;
    if (view === "people" || view === "review" || view === "cleanup") void loadSources(currentTreeId);
    if (view === "review") void loadIssues(currentTreeId);
    if (view === "settings") void loadChanges(currentTreeId);
    if (view === "cleanup" || view === "review" || view === "places") void loadPeople(currentTreeId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view, currentTreeId, treeLoading, peopleLoaded, peopleLoading]);

  useEffect(() => {
    const seq = ++groupsSeq.current;
    if (!currentTreeId) {
      setIntentionalGroups([]);
      return;
    }
    const treeId = currentTreeId;
    api.listIntentionalDisconnectedGroups(treeId).then((groups) => {
      if (openTreeRef.current === treeId && seq === groupsSeq.current) setIntentionalGroups(groups);
    }, (failure) => {
      if (openTreeRef.current === treeId && seq === groupsSeq.current) showError(failure);
    });
  }, [currentTreeId, treeDataVersion]);

  useEffect(() => {
    if (currentTreeId !== null) return;
    openTreeRef.current = null;
    treeLoadSeq.current++;
    setTreeLoading(null);
    setIssuesLoading(false);
    setSourcesLoading(false);
  }, [currentTreeId]);

  // ---- Tree catalogue actions -----------------------------------------------------------------

  const currentTree = treeList.find((tree) => tree.id === currentTreeId) ?? null;
  const dialogTree = treeList.find((tree) => tree.id === dialogTreeId) ?? null;
  const treeIsSaving = (treeId: string | null) =>
    treeId !== null && activities.some((a) => a.treeId === treeId && a.state === "saving");

  const startCreate = () => {
    setTreeNameDraft("");
    setOpenDialog("create");
  };
  const startRename = (tree: Tree) => {
    setDialogTreeId(tree.id);
    setTreeNameDraft(tree.name);
    setOpenDialog("rename");
  };
  const startDelete = (tree: Tree) => {
    setDialogTreeId(tree.id);
    setOpenDialog("delete");
  };

  const submitCreate = () => {
    const name = treeNameDraft.trim();
    if (!name || busyKeys.current.has("create")) return;
    setOpenDialog(null);
    void runChange(() => api.createTree(name), "Tree created", {
      treeId: null,
      key: "create",
      refresh: false,
      working: "Creating tree…",
      onCommit: (tree) => openTree(tree.id),
      analytics: outcomeEvents("tree_created"),
    });
  };

  const submitRename = () => {
    const name = treeNameDraft.trim();
    const treeId = dialogTreeId;
    if (!treeId || !name || busyKeys.current.has(treeId)) return;
    setOpenDialog(null);
    void runChange(() => api.renameTree(treeId, name), "Tree renamed", {
      treeId,
      refresh: false,
      working: "Renaming tree…",
    });
  };

  const submitDelete = () => {
    const treeId = dialogTreeId;
    if (!treeId || busyKeys.current.has(treeId)) return;
    setOpenDialog(null);
    void runChange(() => api.deleteTree(treeId), "Tree deleted", {
      treeId,
      refresh: false,
      working: "Deleting tree…",
      onCommit: () => {
        if (openTreeRef.current === treeId) closeTree();
      },
    });
  };

  const createBackup = async () => {
    const treeId = currentTreeRef.current;
    if (!treeId) return;
    const name = treeList.find((tree) => tree.id === treeId)?.name || "family-tree";
    let path: unknown;
    try {
      path = await saveFileDialog({
        defaultPath: `${name}.wendrake.zip`,
        filters: [{ name: "Wendrake backup", extensions: ["zip"] }],
      });
    } catch (failure) {
      showError(failure);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    void runChange(() => api.backupTree(treeId, path as string), "Backup created", {
      treeId,
      refresh: false,
      working: "Creating backup…",
    });
  };

  const restoreBackup = async () => {
    let path: unknown;
    try {
      path = await openFileDialog({ multiple: false, filters: [{ name: "Wendrake backup", extensions: ["zip"] }] });
    } catch (failure) {
      showError(failure);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    void runChange(() => api.restoreTree(path as string), "Backup restored as a separate tree", {
      treeId: null,
      key: "restore",
      refresh: false,
      working: "Restoring backup…",
      onCommit: (treeId) => openTree(treeId),
    });
  };

  const importFlow = useImportFlow({
    setOpenDialog,
    setTreeNameDraft,
    setErrorMessage,
    showError,
    setImportState,
    track,
    refreshTrees,
  });

  const startImport = () => {
    // The import dialog picks its file as soon as it opens.
    setOpenDialog("import");
    void importFlow.chooseImportFile();
  };

  const saveAnalyticsConsent = async (consented: boolean) => {
    setAnalyticsSaving(true);
    try {
      setAnalyticsState(await api.setAnalyticsConsent(consented));
    } catch {
      setErrorMessage(analyticsSaveFailedText);
    } finally {
      setAnalyticsSaving(false);
    }
  };

  const undoFromHistory = (change: Change) => {
    if (!currentTreeRef.current) return;
    const treeId = currentTreeRef.current;
    void runChange(() => api.undoChange(treeId, change.id), "Suggestion undone", { treeId });
  };

  const openLink = (url: string) => {
    api.openExternal(url).catch(showError);
  };

  // ---- Layout ---------------------------------------------------------------------------------

  const activeIssueCount = issueList.filter((issue) => !issue.dismissed && !issue.reviewed).length;
  const loadingThisTree = currentTreeId !== null && treeLoading?.treeId === currentTreeId ? treeLoading : null;
  const fullBleed = currentTreeId !== null && !loadingThisTree && view === "places" && placesView === "map";

  let content: React.ReactNode;
  if (currentTreeId === null) {
    content = (
      <Welcome
        trees={treeList}
        onCreate={startCreate}
        onImport={startImport}
        onOpen={(tree) => openTree(tree.id)}
        onRename={startRename}
        onDelete={startDelete}
        onRestore={() => void restoreBackup()}
      />
    );
  } else if (loadingThisTree) {
    content = (
      <TreeLoadingScreen
        treeName={currentTree?.name ?? null}
        error={loadingThisTree.error}
        onRetry={() => void loadTree(loadingThisTree.treeId, loadingThisTree.reason)}
        onChooseAnother={closeTree}
      />
    );
  } else if (view === "settings") {
    content = (
      <SettingsPage
        onCreateBackup={() => void createBackup()}
        onRestoreBackup={() => void restoreBackup()}
        onRenameTree={() => currentTree && startRename(currentTree)}
        onDeleteTree={() => currentTree && startDelete(currentTree)}
        localAiStatus={localAiStatus}
        selectedModel={selectedModel}
        onSelectModel={setSelectedModel}
        onCheckLocalAi={checkLocalAi}
        analyticsState={analyticsState}
        analyticsSaving={analyticsSaving}
        onAnalyticsConsent={(consented) => void saveAnalyticsConsent(consented)}
        providers={providerList}
        onOpenLink={openLink}
        changes={changeList}
        onUndoChange={undoFromHistory}
      />
    );
  } else {
    const frame: FrameForViews = {
      treeId: currentTreeId,
      currentTreeId: () => currentTreeRef.current,
      view,
      setView,
      placesView,
      setPlacesView,
      peopleList,
      setPeopleList,
      peopleLoaded,
      relationshipList,
      homePersonId,
      selectedPersonId,
      setSelectedPersonId,
      sourceList,
      sourcesLoading,
      issueList,
      issuesLoading,
      selectedIssueKey,
      setSelectedIssueKey,
      treeDataVersion,
      intentionalGroups,
      setIntentionalGroups,
      providerList,
      localAiStatus,
      selectedModel,
      theme,
      treeSaving: treeIsSaving(currentTreeId),
      reviewSort,
      setReviewSort,
      selectedProviders,
      setSelectedProviders,
      intentionalUnknowns,
      setIntentionalUnknowns,
      openDialog,
      setOpenDialog,
      reopenedDraft,
      researchResult,
      setResearchResult,
      aiSuggestion,
      setAiSuggestion,
      setImportState,
      peopleEditors,
      openPersonEditor: (person) => void peopleEditors.openPersonEditor(person),
      setRelationshipDraft: peopleEditors.setRelationshipDraft,
      setPeopleSearch: peopleEditors.setPeopleSearch,
      runChange,
      keepDraft,
      showError,
      showToast,
      track,
    };
    content = <TreeViews frame={frame} />;
  }


  return (
    <div className="app-shell">
      <Sidebar
        view={view}
        treeOpen={currentTreeId !== null}
        currentTreeName={currentTree?.name ?? null}
        activeIssueCount={activeIssueCount}
        onHome={() => setView("tree")}
        onChooseView={setView}
        onCloseTree={closeTree}
        onChooseTree={() => setOpenDialog("create")}
      />
      <main className="main-area">
        <TopBar theme={theme} onToggleTheme={() => setTheme((t) => (t === "dark" ? "light" : "dark"))} />
        <ErrorBanner message={errorMessage} onDismiss={() => setErrorMessage("")} />
        <ActivityList
          importState={importState}
          activities={activities}
          onOpenImportedTree={(treeId) => {
            openTree(treeId);
            setImportState(null);
          }}
          onRetryImport={() => importState && void importFlow.startImport(importState.path, importState.name)}
          onDismissImport={() => setImportState(null)}
          onReopenDraft={reopenDraft}
          onDiscardDraft={discardDraft}
        />
        <div className={fullBleed ? "content full-bleed" : "content"}>
          {content}
          {view === "settings" && currentTreeId !== null && !loadingThisTree && (
            <HomePersonCard
              homePersonId={homePersonId}
              peopleList={peopleList}
              onChoose={peopleEditors.openHomeDialog}
              onClear={peopleEditors.clearHomePerson}
            />
          )}
        </div>
        <Toast toast={toast} onUndo={undoFromToast} />
        <TreeDialogs
          openDialog={openDialog}
          setOpenDialog={setOpenDialog}
          treeNameDraft={treeNameDraft}
          setTreeNameDraft={setTreeNameDraft}
          dialogTree={dialogTree}
          dialogTreeName={dialogTree?.name ?? "this tree"}
          dialogTreeSaving={treeIsSaving(dialogTreeId)}
          onSubmitCreate={submitCreate}
          onSubmitRename={submitRename}
          onSubmitDelete={submitDelete}
        />
        {currentTreeId !== null && (
          <PeopleDialogs
            editors={peopleEditors}
            openDialog={openDialog}
            setOpenDialog={setOpenDialog}
            peopleList={peopleList}
            sourceList={sourceList}
            treeSaving={treeIsSaving(currentTreeId)}
          />
        )}
        <ImportDialog
          open={openDialog === "import"}
          onClose={() => setOpenDialog(null)}
          importPath={importFlow.importPath}
          importPreview={importFlow.importPreview}
          previewChecking={importFlow.previewChecking}
          importRunning={importFlow.importRunning}
          treeName={treeNameDraft}
          onTreeNameChange={setTreeNameDraft}
          onChooseFile={() => void importFlow.chooseImportFile()}
          onImport={(path, name) => void importFlow.startImport(path, name)}
        />
      </main>
    </div>
  );
}
