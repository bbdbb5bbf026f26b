// The one path by which the frame and the views make changes: a lock per key, an activity row,
// a confirmation with optional undo, and a reload of what the change may have touched.
import { defaultChangeEvents, type ChangeEvents } from "../lib/analytics";
import type { AnalyticsEvent } from "../lib/types";
import type { FocusTarget } from "../lib/focusAfterReload";

export const stillSavingText = "This tree is still saving. Try again when it finishes.";
export const activityLingerMs = 7000;

export type ActivityState = "saving" | "updating" | "done" | "error";

export interface Activity {
  id: number;
  label: string;
  working: string;
  state: ActivityState;
  treeId: string | null;
  error?: string;
  recoverable?: boolean;
}

export interface RunChangeOptions<T> {
  /** The tree the change belongs to; absent means the open tree, null means none. */
  treeId?: string | null;
  key?: string;
  working?: string;
  refresh?: boolean;
  onCommit?: (result: T) => void;
  undoChangeId?: (result: T) => string | null | undefined;
  onError?: (error: unknown, activityId: number) => void;
  analytics?: ChangeEvents;
  /** Where keyboard focus goes once the tree is back after the change (null: nowhere in
   *  particular); without it, to the control the user worked with (`workedOn`), found again in the
   *  redrawn view. */
  focusAfter?: (result: T, workedOn: FocusTarget | null) => FocusTarget | null;
}

export interface RunnerContext {
  busyKeys: Set<string>;
  nextActivityId(): number;
  currentTreeId(): string | null;
  openTreeId(): string | null;
  setErrorMessage(text: string): void;
  showError(error: unknown): void;
  showToast(text: string, changeId: string | null, treeId: string | null): void;
  updateActivities(update: (list: Activity[]) => Activity[]): void;
  track(event: AnalyticsEvent): void;
  refreshTrees(): Promise<unknown>;
  loadTree(treeId: string): Promise<unknown>;
  later(run: () => void, ms: number): void;
  errorText(error: unknown): string;
  /** The control the user is working with as the change starts, to be found again after the reload. */
  focusAtStart?(): FocusTarget | null;
  /** Gives focus to the target once the reload that follows has drawn it. */
  focusAfterReload?(target: FocusTarget): void;
}

/** Whether a key has a change running; handlers check it before closing their dialogs. */
export function isBusy(context: RunnerContext, key: string): boolean {
  return context.busyKeys.has(key);
}

/**
 * Runs one change. The action is started only once the lock is taken, so a refused change
 * never reaches the backend. Resolves with the action's result, or undefined after a refusal
 * or a failure.
 */
export async function runChange<T>(
  context: RunnerContext,
  action: () => Promise<T>,
  label: string,
  options: RunChangeOptions<T> = {},
): Promise<T | undefined> {
  const events = options.analytics ?? defaultChangeEvents(label);
  const treeId = "treeId" in options ? (options.treeId ?? null) : context.currentTreeId();
  const key = options.key ?? treeId ?? "catalog";

  if (context.busyKeys.has(key)) {
    context.setErrorMessage(stillSavingText);
    return undefined;
  }

  context.busyKeys.add(key);
  const workedOn = context.focusAtStart?.() ?? null;
  const id = context.nextActivityId();
  context.setErrorMessage("");
  const working = options.working ?? "Saving changes…";
  context.updateActivities((list) => [...list, { id, label, working, state: "saving", treeId }]);
  const setState = (state: ActivityState, extra: Partial<Activity> = {}) =>
    context.updateActivities((list) => list.map((a) => (a.id === id ? { ...a, state, ...extra } : a)));

  let result: T;
  try {
    result = await action();
  } catch (failure) {
    context.busyKeys.delete(key);
    setState("error", { error: context.errorText(failure) });
    options.onError?.(failure, id);
    if (events) context.track(events.failure);
    context.showError(failure);
    return undefined;
  }

  options.onCommit?.(result);
  if (events) context.track(events.success);
  const changeId = options.undoChangeId ? (options.undoChangeId(result) ?? null) : null;
  context.showToast(label, changeId, treeId);
  setState("updating");
  context.busyKeys.delete(key);

  const reloads: Promise<unknown>[] = [context.refreshTrees()];
  if (treeId && options.refresh !== false && treeId === context.openTreeId()) {
    // The reload takes the views away, and the focused control with them.
    const target = options.focusAfter ? options.focusAfter(result, workedOn) : workedOn;
    if (target) context.focusAfterReload?.(target);
    reloads.push(context.loadTree(treeId));
  }
  await Promise.allSettled(reloads);
  setState("done");
  context.later(() => context.updateActivities((list) => list.filter((a) => a.id !== id)), activityLingerMs);
  return result;
}
