// The change runner's state in the frame: the activity rows, the per-key locks, and the drafts of
// failed saves that the user can reopen from their row.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../lib/api";
import { focusWhenShown, markedControl, markFocusedWork } from "../lib/focusAfterReload";
import type { AnalyticsEvent } from "../lib/types";
import { runChange as runChangeWith, type Activity, type RunChangeOptions, type RunnerContext } from "./changeRunner";
import type { DialogKey, Draft } from "./types";
import type { FrameMessages } from "./useFrameMessages";
import type { TreeLoaders } from "./useTreeLoaders";
import { useStableHandler } from "./useStableHandler";

/** The draft an editor should show when it opens again after a failed save. */
export interface ReopenedDraft {
  kind: "person" | "source";
  draft: unknown;
  variants?: string;
}

interface RunnerFrame {
  messages: FrameMessages;
  loaders: TreeLoaders;
  track(event: AnalyticsEvent): void;
  setOpenDialog(dialog: DialogKey | null): void;
}

export function useChangeRunnerState({ messages, loaders, track, setOpenDialog }: RunnerFrame) {
  const [activities, setActivities] = useState<Activity[]>([]);
  const [drafts, setDrafts] = useState<Record<number, Draft>>({});
  const [reopenedDraft, setReopenedDraft] = useState<ReopenedDraft | null>(null);
  const busyKeys = useRef(new Set<string>());
  const activitySeq = useRef(0);
  const draftsRef = useRef(drafts);
  draftsRef.current = drafts;
  const activitiesRef = useRef(activities);
  activitiesRef.current = activities;
  // A reload has drawn the tree again once its data version has moved past the one of the change.
  const versionNow = useRef(loaders.treeDataVersion);
  versionNow.current = loaders.treeDataVersion;

  // The activity rows left to linger when the frame goes away are not taken down later.
  const lingering = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const timers = lingering.current;
    return () => {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, []);

  const runnerContext: RunnerContext = {
    busyKeys: busyKeys.current,
    nextActivityId: () => ++activitySeq.current,
    currentTreeId: loaders.currentTreeNow,
    openTreeId: loaders.openTreeId,
    setErrorMessage: messages.setErrorMessage,
    showError: messages.showError,
    showToast: messages.showToast,
    updateActivities: setActivities,
    track,
    refreshTrees: loaders.refreshTrees,
    loadTree: (treeId) => loaders.loadTree(treeId),
    later: (run, ms) => {
      const timer = setTimeout(() => {
        lingering.current.delete(timer);
        run();
      }, ms);
      lingering.current.add(timer);
    },
    errorText,
    focusAtStart: () => {
      const mark = markFocusedWork();
      return mark ? markedControl(mark) : null;
    },
    focusAfterReload: (target) => {
      const before = versionNow.current;
      focusWhenShown(target, () => versionNow.current > before);
    },
  };

  const runChange = useStableHandler(<T>(action: () => Promise<T>, label: string, options: RunChangeOptions<T> = {}) =>
    runChangeWith(runnerContext, action, label, options),
  );

  /** An onError for the person and source editors: keeps what failed so it can be reopened. */
  const keepDraft = useStableHandler(
    (treeId: string, kind: Draft["kind"], draft: unknown, variants?: string) => (_failure: unknown, activityId: number) => {
      setDrafts((all) => ({ ...all, [activityId]: { treeId, kind, draft, variants } }));
      setActivities((list) => list.map((a) => (a.id === activityId ? { ...a, recoverable: true } : a)));
    },
  );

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
    loaders.openTree(draft.treeId);
    setReopenedDraft({ kind: draft.kind, draft: draft.draft, variants: draft.variants });
    setOpenDialog(draft.kind);
    discardDraft(activityId);
  };

  /**
   * What the rows said belongs to its tree and its moment: opening a tree clears the finished and
   * failed rows, and deleting one clears every row of that tree. Rows still at work stay, and so
   * does a failed save's draft of another tree, which holds the user's unsaved typing.
   */
  const clearFinishedRows = (deletedTreeId: string | null = null) => {
    const gone = activitiesRef.current.filter(
      (a) =>
        (a.state === "error" || a.state === "done") &&
        (a.treeId === deletedTreeId || (deletedTreeId === null && !a.recoverable)),
    );
    if (gone.length === 0) return;
    const ids = new Set(gone.map((a) => a.id));
    setActivities((list) => list.filter((a) => !ids.has(a.id)));
    setDrafts((all) => Object.fromEntries(Object.entries(all).filter(([id]) => !ids.has(Number(id)))));
  };

  const treeIsSaving = (treeId: string | null) =>
    treeId !== null && activities.some((a) => a.treeId === treeId && a.state === "saving");

  const isBusy = (key: string) => busyKeys.current.has(key);

  return {
    activities,
    reopenedDraft,
    runChange,
    keepDraft,
    discardDraft,
    reopenDraft,
    clearFinishedRows,
    treeIsSaving,
    isBusy,
  };
}

export type ChangeRunnerState = ReturnType<typeof useChangeRunnerState>;
