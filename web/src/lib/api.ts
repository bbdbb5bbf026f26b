// The page's one path to the backend. Every view, the frame and the map chunk call the backend
// through `api`; nothing else in the page talks to the shell's bridge for an application command.
import type { AnalyticsEvent, AnalyticsStatus, Change, ChangeSubject, ImportProgress, IssueQuery, ResultItem } from "./types";
import type { CommandName, Commands } from "./commands";

type Json = unknown;
type Args = Record<string, unknown>;

/** Called with each run of a streamed listing's items as it arrives ("" names the answer itself);
 * a promise it answers holds every answer's transfer until it settles (a second at most). */
export type RunHandler = (member: string, items: Json[]) => Promise<unknown> | void;

export interface WendrakeShell {
  invoke(command: string, args: Args, onRun?: RunHandler): Promise<Json>;
  channel(onMessage: (message: Json) => void): string;
}

declare global {
  interface Window {
    wendrakeShell?: WendrakeShell;
  }
}

function shell(): WendrakeShell {
  const bridge = window.wendrakeShell;
  if (!bridge) throw new Error("The desktop bridge is not available.");
  return bridge;
}

/** Forwards a call with its argument object to the shell and returns its promise unchanged. */
function invokeShell<T>(command: string, args: Args): Promise<T> {
  try {
    return shell().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Sends one command with its argument object; the answer is the command's, as `Commands` types it. */
export function invokeCommand<C extends CommandName>(command: C, args: Commands[C]["args"]): Promise<Commands[C]["answer"]> {
  return invokeShell(command, args);
}

/** A new ordered message channel whose messages go to onMessage; its value is passed as a command argument. */
export function createChannel<T = Json>(onMessage: (message: T) => void): string {
  return shell().channel(onMessage as (message: Json) => void);
}

const orNull = (value: string | null | undefined): string | null =>
  value === undefined || value === null || value === "" ? null : value;

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}
export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

/** The native open dialog: the chosen path, or anything else when the user cancelled. */
export function openFileDialog(options: OpenDialogOptions): Promise<unknown> {
  return invokeShell("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

/** The native save dialog (it asks before overwriting): the chosen path, or anything else when cancelled. */
export function saveFileDialog(options: SaveDialogOptions): Promise<unknown> {
  return invokeShell("plugin:dialog|save", { options: Object.freeze({ ...options }) });
}

export interface SourceFields {
  title: string;
  url: string;
  citation: string;
  notes: string;
}

export const api = {
  listTrees: () => invokeCommand("list_trees", {}),
  getLastOpenedTree: () => invokeCommand("get_last_opened_tree", {}),
  /** What start-up found that the user must read once (the list of trees made again), or null. */
  takeStartNotice: () => invokeCommand("take_start_notice", {}),
  setLastOpenedTree: (treeId: string) => invokeCommand("set_last_opened_tree", { treeId }),
  analyticsStatus: () => invokeCommand("analytics_status", {}),
  setAnalyticsConsent: (consented: boolean) => invokeCommand("set_analytics_consent", { consented }),
  trackAnalyticsEvent: (event: AnalyticsEvent) => invokeCommand("track_analytics_event", { event }),
  createTree: (name: string) => invokeCommand("create_tree", { name }),
  renameTree: (treeId: string, name: string) => invokeCommand("rename_tree", { treeId, name }),
  deleteTree: (treeId: string) => invokeCommand("delete_tree", { treeId }),
  /** The page no longer shows the tree: the program lets go of the lists it keeps of it. */
  closeTree: (treeId: string) => invokeCommand("close_tree", { treeId }),
  listPeople: (treeId: string, search?: string | null) => invokeCommand("list_people", { treeId, search: orNull(search) }),
  loadTreeCore: (treeId: string) => invokeCommand("load_tree_core", { treeId }),
  /** The People view's rows: the people whose name or variants contain `query` (trimmed and
   *  lower-cased), kept to `personIds` when given, in name order from `offset`, at most `limit`. */
  listPeopleWindow: (treeId: string, query: string, personIds: readonly string[] | null, offset: number, limit: number) =>
    invokeCommand("list_people_window", {
      treeId,
      query: query === "" ? null : query,
      personIds,
      offset,
      limit,
    }),
  /** What the Cleanup view shows, its names in the order of the collator of `locale`. */
  listCleanupSuggestions: (treeId: string, locale: string) => invokeCommand("list_cleanup_suggestions", { treeId, locale }),
  getTreeOutline: (treeId: string, personId?: string | null) =>
    invokeCommand("get_tree_outline", { treeId, personId: orNull(personId) }),
  loadTreeFamily: (treeId: string, personIds: string[]) => invokeCommand("load_tree_family", { treeId, personIds }),
  findTreePeople: (treeId: string, query: string) => invokeCommand("find_tree_people", { treeId, query }),
  getTreeRoute: (treeId: string, fromId: string, toId: string) => invokeCommand("get_tree_route", { treeId, fromId, toId }),
  getPlaceMap: (treeId: string, filter: Args = { eventKinds: [] }) => invokeCommand("get_place_map", { treeId, filter }),
  /** The map as `getPlaceMap` answers it, without its lists of person ids. */
  getPlaceMapCompact: (treeId: string, filter: Args) => invokeCommand("get_place_map_compact", { treeId, filter }),
  /** The person ids of one place or country of the map under that filter. */
  getPlaceMapPeople: (treeId: string, filter: Args, placeId: string) =>
    invokeCommand("get_place_map_people", { treeId, filter, placeId }),
  searchGazetteer: (query: string) => invokeCommand("search_gazetteer", { query }),
  savePlaceOverride: (treeId: string, rawPlace: string, gazetteerId: string) =>
    invokeCommand("save_place_override", { treeId, rawPlace, gazetteerId }),
  clearPlaceOverride: (treeId: string, rawPlace: string) => invokeCommand("clear_place_override", { treeId, rawPlace }),
  getPlaceResolutionSummary: (treeId: string) => invokeCommand("get_place_resolution_summary", { treeId }),
  listPlaceReviewItems: (treeId: string, filter: Args = {}) => invokeCommand("list_place_review_items", { treeId, filter }),
  listPlaceReviewWindow: (treeId: string, filter: Args, start: number, count: number) =>
    invokeCommand("list_place_review_window", { treeId, filter, start, count }),
  listPlaceReviewFirst: (treeId: string, filter: Args, count: number) =>
    invokeCommand("list_place_review_first", { treeId, filter, count }),
  savePlaceResolution: (treeId: string, input: Json) => invokeCommand("save_place_resolution", { treeId, input }),
  revertPlaceResolution: (treeId: string, factId: string) => invokeCommand("revert_place_resolution", { treeId, factId }),
  placeAiStatus: () => invokeCommand("place_ai_status", {}),
  setPlaceAiConsent: (consented: boolean) => invokeCommand("set_place_ai_consent", { consented }),
  findLikelyPlacesWithAi: (request: Json) => invokeCommand("find_likely_places_with_ai", { request }),
  getPerson: (treeId: string, personId: string) => invokeCommand("get_person", { treeId, personId }),
  savePerson: (treeId: string, input: Json) => invokeCommand("save_person", { treeId, input }),
  previewPeopleDeletion: (treeId: string, personIds: string[]) =>
    invokeCommand("preview_people_deletion", { treeId, personIds }),
  deletePeople: (treeId: string, personIds: string[]) => invokeCommand("delete_people", { treeId, personIds }),
  listRelationships: (treeId: string) => invokeCommand("list_relationships", { treeId }),
  getHomePerson: (treeId: string) => invokeCommand("get_home_person", { treeId }),
  setHomePerson: (treeId: string, personId: string) => invokeCommand("set_home_person", { treeId, personId }),
  clearHomePerson: (treeId: string) => invokeCommand("clear_home_person", { treeId }),
  listIntentionalDisconnectedGroups: (treeId: string) => invokeCommand("list_intentional_disconnected_groups", { treeId }),
  markDisconnectedGroupIntentional: (treeId: string, memberIds: string[]) =>
    invokeCommand("mark_disconnected_group_intentional", { treeId, memberIds }),
  reopenDisconnectedGroup: (treeId: string, memberIds: string[]) =>
    invokeCommand("reopen_disconnected_group", { treeId, memberIds }),
  addRelationship: (treeId: string, fromId: string, toId: string, kind: string, sourceId?: string | null) =>
    invokeCommand("add_relationship", { treeId, fromId, toId, kind, sourceId: orNull(sourceId) }),
  removeRelationship: (treeId: string, relationshipId: string) =>
    invokeCommand("remove_relationship", { treeId, relationshipId }),
  updateRelationship: (
    treeId: string,
    relationshipId: string,
    fromId: string,
    toId: string,
    kind: string,
    sourceId?: string | null,
  ) =>
    invokeCommand("update_relationship", {
      treeId,
      relationshipId,
      fromId,
      toId,
      kind,
      sourceId: orNull(sourceId),
    }),
  listSources: (treeId: string) => invokeCommand("list_sources", { treeId }),
  addSource: (treeId: string, fields: SourceFields) => invokeCommand("add_source", { treeId, ...fields }),
  listAttachments: (treeId: string, personId: string) => invokeCommand("list_attachments", { treeId, personId }),
  listPortraits: (treeId: string, personIds: string[]) => invokeCommand("list_portraits", { treeId, personIds }),
  addAttachment: (treeId: string, personId: string, path: string) => invokeCommand("add_attachment", { treeId, personId, path }),
  listChanges: async (treeId: string) => repairChangeSubjects(await invokeCommand("list_changes", { treeId })),
  listIssues: (treeId: string) => invokeCommand("list_issues", { treeId }),
  listIssueWindow: (treeId: string, query: IssueQuery, start: number, count: number, key: string | null = null) =>
    invokeCommand("list_issue_window", { treeId, query, start, count, key }),
  resolveBirthplaceConflict: (treeId: string, key: string, expectedRevision: number, resolution: Json) =>
    invokeCommand("resolve_birthplace_conflict", { treeId, key, expectedRevision, resolution }),
  dismissIssue: (treeId: string, key: string, fingerprint: string) =>
    invokeCommand("dismiss_issue", { treeId, key, fingerprint }),
  markIssueReviewed: (treeId: string, key: string, fingerprint: string) =>
    invokeCommand("mark_issue_reviewed", { treeId, key, fingerprint }),
  approveIssue: (treeId: string, key: string, expectedRevision: number) =>
    invokeCommand("approve_issue", { treeId, key, expectedRevision }),
  applyIssueResolution: (treeId: string, key: string, expectedRevision: number, resolution: Json) =>
    invokeCommand("apply_issue_resolution", { treeId, key, expectedRevision, resolution }),
  undoChange: (treeId: string, changeId: string) => invokeCommand("undo_change", { treeId, changeId }),
  previewGedcom: (path: string) => invokeCommand("preview_gedcom", { path }),
  importGedcom: (path: string, name: string, onMessage: (progress: ImportProgress) => void) =>
    invokeCommand("import_gedcom", { path, name, onProgress: createChannel(onMessage) }),
  sourceRegistry: () => invokeCommand("source_registry", {}),
  researchSearch: (treeId: string, query: Json) => invokeCommand("research_search", { treeId, query }),
  promoteCandidate: (treeId: string, result: ResultItem) => invokeCommand("promote_candidate", { treeId, result }),
  ollamaStatus: () => invokeCommand("ollama_status", {}),
  explainIssue: (treeId: string, key: string, model: string) => invokeCommand("explain_issue", { treeId, key, model }),
  getOrCreateIssueSuggestion: (treeId: string, key: string, model: string) =>
    invokeCommand("get_or_create_issue_suggestion", { treeId, key, model }),
  backupTree: (treeId: string, path: string) => invokeCommand("backup_tree", { treeId, path }),
  restoreTree: (path: string) => invokeCommand("restore_tree", { path }),
  openExternal: (url: string) => invokeCommand("open_external", { url }),
};

export type Api = typeof api;

/** Text of a failure: an error object's message, otherwise the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** Whether events may be sent: a status that is both available and consented. */
export function analyticsAllowed(status: AnalyticsStatus | null | undefined): boolean {
  return Boolean(status && status.available && status.consented);
}

/** Sends the event when allowed, without waiting, and swallows any failure. */
export function trackIfAllowed(
  status: AnalyticsStatus | null | undefined,
  send: (event: AnalyticsEvent) => Promise<unknown>,
  event: AnalyticsEvent,
): void {
  if (!analyticsAllowed(status)) return;
  try {
    Promise.resolve(send(event)).catch(() => {});
  } catch {
    // A send that throws before it has a promise is as good as a rejected one.
  }
}

const personSubject = (label: string): ChangeSubject => ({ kind: "person", id: null, label });

/** Subjects read back from the older summary wordings of changes that were stored without any. */
export function subjectsFromSummary(summary: string): ChangeSubject[] {
  const person = /^(?:(?:Added|Edited) person: |Set home person: )(.+)$/s.exec(summary);
  if (person) return [personSubject(person[1])];

  const media = /^Attached media: (.+)$/s.exec(summary);
  if (media) {
    const rest = media[1];
    const at = rest.lastIndexOf(" to ");
    // The file part before the last " to " and the person after it must both be non-empty.
    if (at > 0 && at + 4 < rest.length) return [personSubject(rest.slice(at + 4))];
  }

  const relationship = /^(?:Added|Removed) relationship: (.+)$/s.exec(summary);
  if (relationship) {
    const pieces = relationship[1].split(" \u2014 ");
    if (pieces.length >= 3 && pieces[0] !== "" && pieces[2] !== "") {
      return [personSubject(pieces[0]), personSubject(pieces[2])];
    }
    return [];
  }
  return [];
}

/** Changes with missing or empty subjects get them from their summary; the rest pass unchanged. */
export function repairChangeSubjects(changes: Change[]): Change[] {
  return changes.map((change) =>
    change.subjects && change.subjects.length > 0 ? change : { ...change, subjects: subjectsFromSummary(change.summary) },
  );
}
