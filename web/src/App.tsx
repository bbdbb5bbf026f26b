// The page's root: it puts the frame's parts together (messages, loaders, change runner, tree
// catalogue, stored settings) and wires each view to what it reads of them.
import { StrictMode, useEffect, useEffectEvent, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { api, trackIfAllowed } from "./lib/api";
import type { AnalyticsEvent, AnalyticsStatus, Change, OllamaStatus, Person, Provider, SearchResult } from "./lib/types";
import { ActivityList } from "./frame/ActivityList";
import { ErrorBanner } from "./frame/ErrorBanner";
import { Sidebar } from "./frame/Sidebar";
import { TreeViews, type TreeViewsFrame } from "./TreeViews";
import { Toast } from "./frame/Toast";
import { TopBar } from "./frame/TopBar";
import { TreeDialogs } from "./frame/TreeDialogs";
import { StartLoader, TreeLoadingScreen } from "./frame/TreeLoadingScreen";
import type { DialogKey, ImportState, PlacesView, ToastState, View } from "./frame/types";
import { useChangeRunnerState } from "./frame/useChangeRunnerState";
import { useFrameMessages } from "./frame/useFrameMessages";
import { useStoredSettings } from "./frame/useStoredSettings";
import { useTreeCatalogue } from "./frame/useTreeCatalogue";
import { useTreeLoaders } from "./frame/useTreeLoaders";
import { useStableHandler } from "./frame/useStableHandler";
import { useNoticesRoom } from "./frame/useNoticesRoom";
import { takeLastOpenedTree } from "./frame/earlyTree";
import { Welcome } from "./frame/Welcome";
import { ImportDialog } from "./import/ImportDialog";
import { useImportFlow } from "./import/importFlow";
import { SettingsPage } from "./settings/SettingsPage";
import { analyticsSaveFailedText } from "./settings/AnalyticsCard";
import { focusAfterUndo } from "./settings/ChangeHistoryCard";
import { usePeopleEditors } from "./people/editors";
import { PeopleDialogs } from "./people/PeopleDialogs";
import { HomePersonCard } from "./people/HomePersonCard";
import { queueLimit } from "./review/reviewLogic";
import { forgetCleanupSuggestions } from "./cleanup/cleanupLogic";

export type { ReopenedDraft } from "./frame/useChangeRunnerState";

export function App() {
  // ---- Navigation -----------------------------------------------------------------------------
  const [view, setView] = useState<View>("tree");
  const [placesView, setPlacesView] = useState<PlacesView>("map");
  const [openDialog, setOpenDialog] = useState<DialogKey | null>(null);
  // Held for the research and review views, which the loading screen takes down on every reload;
  // opening another tree clears them.
  const [researchResult, setResearchResult] = useState<SearchResult | null>(null);
  const [aiSuggestion, setAiSuggestion] = useState<unknown>(null);
  const [birthplaceClassification, setBirthplaceClassification] = useState<unknown>(null);

  // ---- Services shown in settings and the views ------------------------------------------------
  const [providerList, setProviderList] = useState<Provider[]>([]);
  const [localAiStatus, setLocalAiStatus] = useState<OllamaStatus | null>(null);
  const [selectedModel, setSelectedModel] = useState("");
  const [analyticsState, setAnalyticsState] = useState<AnalyticsStatus | null>(null);
  const [analyticsSaving, setAnalyticsSaving] = useState(false);
  const [importState, setImportState] = useState<ImportState | null>(null);
  const startedOnce = useRef({ lastOpened: false, analytics: false });
  // The tree opened last is asked for at start; until it answers the welcome page would only flash.
  const [lastOpenedPending, setLastOpenedPending] = useState(true);
  const analyticsRef = useRef<AnalyticsStatus | null>(null);
  analyticsRef.current = analyticsState;

  const noticesRef = useRef<HTMLDivElement>(null);
  useNoticesRoom(noticesRef);
  const settings = useStoredSettings();
  const messages = useFrameMessages();
  const { showError, setErrorMessage } = messages;
  const track = useStableHandler((event: AnalyticsEvent) =>
    trackIfAllowed(analyticsRef.current, api.trackAnalyticsEvent, event),
  );

  const loaders = useTreeLoaders({
    view,
    showError,
    reviewSort: settings.reviewSort,
    reviewWindow: queueLimit,
    onTreeLeft: forgetCleanupSuggestions,
    onTreeOpened: () => {
      // What the banner and the finished rows said was about the tree left behind.
      setErrorMessage("");
      runner.clearFinishedRows();
      setView("tree");
      setResearchResult(null);
      setAiSuggestion(null);
      setBirthplaceClassification(null);
    },
  });
  const { currentTreeId, treeList, treeLoading, openTree, closeTree } = loaders;

  const runner = useChangeRunnerState({ messages, loaders, track, setOpenDialog });
  const { runChange, keepDraft } = runner;
  const catalogue = useTreeCatalogue({ loaders, runner, setOpenDialog, showError });

  // A tree read whole lists everyone once its core is in; a tree opened by its outline never does.
  const everyoneListed = loaders.peopleLoaded || (currentTreeId !== null && loaders.relationshipsOf === currentTreeId);
  const peopleEditors = usePeopleEditors({
    openTreeId: loaders.openTreeId,
    isBusy: runner.isBusy,
    peopleList: loaders.peopleList,
    everyoneListed,
    byOutline: loaders.treeOutline !== null,
    setPeopleList: loaders.setPeopleList,
    selectedPersonId: loaders.selectedPersonId,
    setSelectedPersonId: loaders.setSelectedPersonId,
    setView,
    setOpenDialog,
    reopenedDraft: runner.reopenedDraft,
    loadSources: loaders.loadSources,
    runChange,
    keepDraft,
    showError,
  });

  const openPersonEditor = useStableHandler((person?: Person) => void peopleEditors.openPersonEditor(person));

  const importFlow = useImportFlow({
    setOpenDialog,
    setTreeNameDraft: catalogue.setTreeNameDraft,
    setErrorMessage,
    showError,
    setImportState,
    track,
    refreshTrees: loaders.refreshTrees,
  });

  // ---- Start of the page ----------------------------------------------------------------------

  // The start requests run once per mount; their handlers read marks, not render state.
  const startPage = useEffectEvent(() => {
    void loaders.refreshTrees();
    if (!startedOnce.current.lastOpened) {
      startedOnce.current.lastOpened = true;
      (takeLastOpenedTree() ?? api.getLastOpenedTree())
        .then((treeId) => {
          if (treeId) openTree(treeId, "restoring");
        }, showError)
        .finally(() => {
          setLastOpenedPending(false);
          // Asked once the tree opened last is on its way, whose opening clears the banner. Not
          // being able to ask is no news for the user.
          api.takeStartNotice().then(
            (notice) => {
              if (notice) setErrorMessage(notice);
            },
            () => {},
          );
        });
    }
    api.sourceRegistry().then((providers) => setProviderList(providers), showError);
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
  });
  useEffect(() => {
    startPage();
  }, []);

  const checkLocalAi = () => {
    api.ollamaStatus().then((status) => {
      setLocalAiStatus(status);
      setSelectedModel(status.models?.[0] ?? "");
    }, showError);
  };

  // ---- Actions of the frame -------------------------------------------------------------------

  const currentTree = treeList.find((tree) => tree.id === currentTreeId) ?? null;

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
    const treeId = loaders.currentTreeNow();
    if (!treeId) return;
    const listed = loaders.changeList;
    void runChange(() => api.undoChange(treeId, change.id), "Suggestion undone", {
      treeId,
      focusAfter: () => focusAfterUndo(listed, change.id),
    });
  };

  const undoFromToast = (shown: ToastState) => {
    if (!shown.changeId || !shown.treeId) return;
    void runChange(() => api.undoChange(shown.treeId!, shown.changeId!), "Suggestion undone", { treeId: shown.treeId });
  };

  const openLink = (url: string) => {
    api.openExternal(url).catch(showError);
  };

  // ---- Layout ---------------------------------------------------------------------------------

  const activeIssueCount = loaders.shownIssues?.treeId === currentTreeId ? loaders.shownIssues.answer.active : 0;
  const loadingThisTree = currentTreeId !== null && treeLoading?.treeId === currentTreeId ? treeLoading : null;
  const fullBleed = currentTreeId !== null && !loadingThisTree && view === "places" && placesView === "map";

  let content: React.ReactNode;
  if (currentTreeId === null && (!loaders.treesLoaded || lastOpenedPending)) {
    content = <StartLoader />;
  } else if (currentTreeId === null) {
    content = (
      <Welcome
        trees={treeList}
        onCreate={catalogue.startCreate}
        onImport={startImport}
        onOpen={(tree) => openTree(tree.id)}
        onRename={catalogue.startRename}
        onDelete={catalogue.startDelete}
        onRestore={() => void catalogue.restoreBackup()}
      />
    );
  } else if (loadingThisTree) {
    content = (
      <TreeLoadingScreen
        treeName={currentTree?.name ?? null}
        error={loadingThisTree.error}
        onRetry={() => void loaders.loadTree(loadingThisTree.treeId, loadingThisTree.reason)}
        onChooseAnother={closeTree}
      />
    );
  } else if (view === "settings") {
    content = (
      <SettingsPage
        onCreateBackup={() => void catalogue.createBackup()}
        onRestoreBackup={() => void catalogue.restoreBackup()}
        onRenameTree={() => currentTree && catalogue.startRename(currentTree)}
        onDeleteTree={() => currentTree && catalogue.startDelete(currentTree)}
        localAiStatus={localAiStatus}
        selectedModel={selectedModel}
        onSelectModel={setSelectedModel}
        onCheckLocalAi={checkLocalAi}
        analyticsState={analyticsState}
        analyticsSaving={analyticsSaving}
        onAnalyticsConsent={(consented) => void saveAnalyticsConsent(consented)}
        providers={providerList}
        onOpenLink={openLink}
        changes={loaders.changeList}
        changesLoading={loaders.changesOf !== currentTreeId}
        onUndoChange={undoFromHistory}
      />
    );
  } else {
    const frame: TreeViewsFrame = {
      treeId: currentTreeId,
      currentTreeId: loaders.currentTreeNow,
      view,
      setView,
      placesView,
      setPlacesView,
      peopleList: loaders.peopleList,
      peopleLoaded: loaders.peopleLoaded,
      relationshipList: loaders.relationshipList,
      relationshipsLoading: loaders.relationshipsOf !== currentTreeId,
      treeOutline: loaders.treeOutline,
      homePersonId: loaders.homePersonId,
      selectedPersonId: loaders.selectedPersonId,
      setSelectedPersonId: loaders.setSelectedPersonId,
      sourceList: loaders.sourceList,
      sourcesLoading: loaders.sourcesLoading,
      shownIssues: loaders.shownIssues,
      issuesLoading: loaders.issuesLoading,
      issueCategory: loaders.issueCategory,
      setIssueCategory: loaders.setIssueCategory,
      showClosedIssues: loaders.showClosedIssues,
      setShowClosedIssues: loaders.setShowClosedIssues,
      issueStart: loaders.issueStart,
      showIssuesFrom: loaders.showIssuesFrom,
      selectedIssueKey: loaders.selectedIssueKey,
      setSelectedIssueKey: loaders.setSelectedIssueKey,
      treeDataVersion: loaders.treeDataVersion,
      intentionalGroups: loaders.intentionalGroups,
      setIntentionalGroups: loaders.setIntentionalGroups,
      providerList,
      localAiStatus,
      selectedModel,
      theme: settings.theme,
      treeSaving: runner.treeIsSaving(currentTreeId),
      reviewSort: settings.reviewSort,
      setReviewSort: settings.setReviewSort,
      selectedProviders: settings.selectedProviders,
      setSelectedProviders: settings.setSelectedProviders,
      intentionalUnknowns: settings.intentionalUnknowns,
      setIntentionalUnknowns: settings.setIntentionalUnknowns,
      openDialog,
      setOpenDialog,
      researchResult,
      setResearchResult,
      aiSuggestion,
      setAiSuggestion,
      birthplaceClassification,
      setBirthplaceClassification,
      peopleEditors,
      openPersonEditor,
      setRelationshipDraft: peopleEditors.setRelationshipDraft,
      setPeopleSearch: peopleEditors.setPeopleSearch,
      runChange,
      showError,
      showToast: messages.showToast,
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
      <main className={fullBleed ? "main-area is-map" : "main-area"}>
        <TopBar theme={settings.theme} onToggleTheme={() => settings.setTheme((t) => (t === "dark" ? "light" : "dark"))} />
        {/* Kept in view at the top of the window, so a refusal shows wherever the user has scrolled. */}
        <div className="frame-notices" ref={noticesRef}>
          <ErrorBanner key={messages.errorShown} message={messages.errorMessage} onDismiss={() => setErrorMessage("")} />
          <ActivityList
            importState={importState}
            activities={runner.activities}
            onOpenImportedTree={(treeId) => {
              openTree(treeId);
              setImportState(null);
            }}
            onRetryImport={() => importState && void importFlow.startImport(importState.path, importState.name)}
            onDismissImport={() => setImportState(null)}
            onReopenDraft={runner.reopenDraft}
            onDiscardDraft={runner.discardDraft}
          />
        </div>
        <div className={fullBleed ? "content full-bleed" : "content"}>
          {content}
          {view === "settings" && currentTreeId !== null && !loadingThisTree && (
            <HomePersonCard
              treeId={currentTreeId}
              homePersonId={loaders.homePersonId}
              peopleList={loaders.peopleList}
              treeDataVersion={loaders.treeDataVersion}
              onChoose={peopleEditors.openHomeDialog}
              onClear={peopleEditors.clearHomePerson}
            />
          )}
        </div>
        <Toast toast={messages.toast} onUndo={undoFromToast} />
        <TreeDialogs
          openDialog={openDialog}
          setOpenDialog={setOpenDialog}
          treeNameDraft={catalogue.treeNameDraft}
          setTreeNameDraft={catalogue.setTreeNameDraft}
          dialogTree={catalogue.dialogTree}
          dialogTreeName={catalogue.dialogTree?.name ?? "this tree"}
          dialogTreeSaving={runner.treeIsSaving(catalogue.dialogTreeId)}
          onSubmitCreate={catalogue.submitCreate}
          onSubmitRename={catalogue.submitRename}
          onSubmitDelete={catalogue.submitDelete}
        />
        {currentTreeId !== null && (
          <PeopleDialogs
            editors={peopleEditors}
            openDialog={openDialog}
            setOpenDialog={setOpenDialog}
            peopleList={loaders.peopleList}
            relationshipList={loaders.relationshipList}
            everyoneListed={everyoneListed}
            sourceList={loaders.sourceList}
            treeSaving={runner.treeIsSaving(currentTreeId)}
            treeId={currentTreeId}
            byOutline={loaders.treeOutline !== null}
            treeDataVersion={loaders.treeDataVersion}
            onError={showError}
          />
        )}
        <ImportDialog
          open={openDialog === "import"}
          onClose={() => setOpenDialog(null)}
          importPath={importFlow.importPath}
          importPreview={importFlow.importPreview}
          previewChecking={importFlow.previewChecking}
          errorMessage={messages.errorMessage}
          importRunning={importFlow.importRunning}
          treeName={catalogue.treeNameDraft}
          onTreeNameChange={catalogue.setTreeNameDraft}
          onChooseFile={() => void importFlow.chooseImportFile()}
          onImport={(path, name) => void importFlow.startImport(path, name)}
        />
      </main>
    </div>
  );
}

/** Draws the page into its root element. */
export function showPage(root: HTMLElement) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
