// The page's side of its contract with the backend: each command's argument object and answer, as
// the client object (`api`) sends and reads them. The compiler holds this map to the backend's side,
// `backendContract.ts`, which a backend test writes from the command table and from real answers: a
// command, an argument key or an answer's field renamed on one side only fails the page's type check,
// naming each disagreement (see `contractAgreed` at the end).
import type {
  AnalyticsEvent,
  AnalyticsStatus,
  Attachment,
  Change,
  CleanupAnswer,
  CleanupDependency,
  CompactPlaceMap,
  GazetteerPlace,
  ImportPreview,
  ImportProgress,
  Issue,
  IssueExplanation,
  IssueQuery,
  IssueSuggestion,
  IssueWindow,
  OllamaStatus,
  PeopleWindow,
  Person,
  PlaceAiStatus,
  PlaceMap,
  PlaceMapPeople,
  PlaceResolutionSummary,
  PlaceReviewFirst,
  PlaceReviewItem,
  PlaceReviewWindow,
  Portrait,
  Provider,
  Relationship,
  ResultItem,
  SearchResult,
  Source,
  SuggestedPlace,
  Tree,
  TreeCore,
  TreeFamily,
  TreeOutline,
} from "./types";
import type { RouteStep } from "./kinship";
import type { answerShapes, commandArguments, progressShapes } from "./backendContract";

type NoArgs = Record<never, never>;
type OnTree = { treeId: string };
/** A record argument: read by the backend's own reader of that record. */
type RecordArg = Record<string, unknown>;

/** Every command: the argument object the page sends and the answer it reads. */
export type Commands = {
  create_tree: { args: { name: string }; answer: Tree };
  rename_tree: { args: OnTree & { name: string }; answer: null };
  list_trees: { args: NoArgs; answer: Tree[] };
  get_last_opened_tree: { args: NoArgs; answer: string | null };
  take_start_notice: { args: NoArgs; answer: string | null };
  set_last_opened_tree: { args: OnTree; answer: null };
  delete_tree: { args: OnTree; answer: null };
  close_tree: { args: OnTree; answer: string[] };
  list_people: { args: OnTree & { search: string | null }; answer: Person[] };
  load_tree_core: { args: OnTree; answer: TreeCore };
  list_people_window: {
    args: OnTree & { query: string | null; personIds: readonly string[] | null; offset: number; limit: number };
    answer: PeopleWindow;
  };
  get_tree_outline: { args: OnTree & { personId: string | null }; answer: TreeOutline };
  load_tree_family: { args: OnTree & { personIds: string[] }; answer: TreeFamily };
  find_tree_people: { args: OnTree & { query: string }; answer: Person[] };
  get_tree_route: { args: OnTree & { fromId: string; toId: string }; answer: RouteStep[] };
  get_person: { args: OnTree & { personId: string }; answer: Person };
  save_person: { args: OnTree & { input: unknown }; answer: Person };
  list_cleanup_suggestions: { args: OnTree & { locale: string }; answer: CleanupAnswer };
  preview_people_deletion: { args: OnTree & { personIds: string[] }; answer: CleanupDependency[] };
  delete_people: { args: OnTree & { personIds: string[] }; answer: null };
  set_home_person: { args: OnTree & { personId: string }; answer: null };
  clear_home_person: { args: OnTree; answer: null };
  get_home_person: { args: OnTree; answer: string | null };
  add_relationship: {
    args: OnTree & { fromId: string; toId: string; kind: string; sourceId: string | null };
    answer: Relationship;
  };
  update_relationship: {
    args: OnTree & { relationshipId: string; fromId: string; toId: string; kind: string; sourceId: string | null };
    answer: Relationship;
  };
  remove_relationship: { args: OnTree & { relationshipId: string }; answer: null };
  list_relationships: { args: OnTree; answer: Relationship[] };
  add_source: { args: OnTree & { title: string; url: string; citation: string; notes: string }; answer: Source };
  list_sources: { args: OnTree; answer: Source[] };
  list_attachments: { args: OnTree & { personId: string }; answer: Attachment[] };
  list_portraits: { args: OnTree & { personIds: string[] }; answer: Portrait[] };
  add_attachment: { args: OnTree & { personId: string; path: string }; answer: Attachment };
  list_changes: { args: OnTree; answer: Change[] };
  analytics_status: { args: NoArgs; answer: AnalyticsStatus };
  set_analytics_consent: { args: { consented: boolean }; answer: AnalyticsStatus };
  track_analytics_event: { args: { event: AnalyticsEvent }; answer: null };
  list_issues: { args: OnTree; answer: Issue[] };
  list_issue_window: {
    args: OnTree & { query: IssueQuery; start: number; count: number; key: string | null };
    answer: IssueWindow;
  };
  dismiss_issue: { args: OnTree & { key: string; fingerprint: string }; answer: null };
  mark_issue_reviewed: { args: OnTree & { key: string; fingerprint: string }; answer: null };
  mark_disconnected_group_intentional: { args: OnTree & { memberIds: string[] }; answer: null };
  reopen_disconnected_group: { args: OnTree & { memberIds: string[] }; answer: null };
  list_intentional_disconnected_groups: { args: OnTree; answer: string[] };
  approve_issue: { args: OnTree & { key: string; expectedRevision: number }; answer: string };
  apply_issue_resolution: {
    args: OnTree & { key: string; expectedRevision: number; resolution: unknown };
    answer: string;
  };
  resolve_birthplace_conflict: {
    args: OnTree & { key: string; expectedRevision: number; resolution: unknown };
    answer: string;
  };
  undo_change: { args: OnTree & { changeId: string }; answer: null };
  search_gazetteer: { args: { query: string }; answer: GazetteerPlace[] };
  get_place_map: { args: OnTree & { filter: RecordArg }; answer: PlaceMap };
  get_place_map_compact: { args: OnTree & { filter: RecordArg }; answer: CompactPlaceMap };
  get_place_map_people: { args: OnTree & { filter: RecordArg; placeId: string }; answer: PlaceMapPeople };
  get_place_resolution_summary: { args: OnTree; answer: PlaceResolutionSummary };
  list_place_review_items: { args: OnTree & { filter: RecordArg }; answer: PlaceReviewItem[] };
  list_place_review_window: {
    args: OnTree & { filter: RecordArg; start: number; count: number };
    answer: PlaceReviewWindow;
  };
  list_place_review_first: { args: OnTree & { filter: RecordArg; count: number }; answer: PlaceReviewFirst };
  save_place_resolution: { args: OnTree & { input: unknown }; answer: null };
  revert_place_resolution: { args: OnTree & { factId: string }; answer: null };
  save_place_override: { args: OnTree & { rawPlace: string; gazetteerId: string }; answer: null };
  clear_place_override: { args: OnTree & { rawPlace: string }; answer: null };
  preview_gedcom: { args: { path: string }; answer: ImportPreview };
  import_gedcom: {
    args: { path: string; name: string; onProgress: string };
    answer: string;
    progress: ImportProgress;
  };
  backup_tree: { args: OnTree & { path: string }; answer: null };
  restore_tree: { args: { path: string }; answer: string };
  source_registry: { args: NoArgs; answer: Provider[] };
  research_search: { args: OnTree & { query: unknown }; answer: SearchResult };
  promote_candidate: { args: OnTree & { result: ResultItem }; answer: string };
  open_external: { args: { url: string }; answer: null };
  ollama_status: { args: NoArgs; answer: OllamaStatus };
  place_ai_status: { args: NoArgs; answer: PlaceAiStatus };
  set_place_ai_consent: { args: { consented: boolean }; answer: null };
  find_likely_places_with_ai: { args: { request: unknown }; answer: SuggestedPlace[] };
  get_or_create_issue_suggestion: { args: OnTree & { key: string; model: string }; answer: IssueSuggestion };
  explain_issue: { args: OnTree & { key: string; model: string }; answer: IssueExplanation };
};

export type CommandName = keyof Commands;

// ---- The check -----------------------------------------------------------------------------------
// Each disagreement is a text naming the command and the key; there must be none.

type BackendArguments = typeof commandArguments;
type BackendAnswers = typeof answerShapes;
type BackendProgress = typeof progressShapes;

/** The page's type a JSON kind of the backend's is read into. */
type KindType<K extends string> = K extends `${infer A}|${infer B}`
  ? KindType<A> | KindType<B>
  : K extends "string" | "channel"
    ? string
    : K extends "number"
      ? number
      : K extends "boolean"
        ? boolean
        : K extends "null"
          ? null | undefined
          : K extends "string[]"
            ? readonly string[]
            : unknown;

type Keys<T> = Exclude<keyof T, symbol>;

type NameProblems =
  | `${Exclude<Keys<BackendArguments>, Keys<Commands>>}: a command of the backend the page does not name`
  | `${Exclude<Keys<Commands>, Keys<BackendArguments>>}: not a command of the backend`;

type ArgumentProblems<C extends Keys<Commands> & Keys<BackendArguments>> =
  | `${C}: the backend reads ${Exclude<Keys<BackendArguments[C]>, Keys<Commands[C]["args"]>>}, the page does not send it`
  | `${C}: the page sends ${Exclude<Keys<Commands[C]["args"]>, Keys<BackendArguments[C]>>}, the backend does not read it`
  | {
      [K in Keys<BackendArguments[C]> & Keys<Commands[C]["args"]>]: Commands[C]["args"][K] extends KindType<
        BackendArguments[C][K] & string
      >
        ? never
        : `${C}: ${K} is not sent as ${BackendArguments[C][K] & string}`;
    }[Keys<BackendArguments[C]> & Keys<Commands[C]["args"]>];

// The keys a type names, without those of an index signature.
type NamedKeys<T> = Keys<{ [K in keyof T as string extends K ? never : number extends K ? never : K]: T[K] }>;
type RequiredKeys<T> = { [K in NamedKeys<T>]-?: object extends Pick<T, K> ? never : K }[NamedKeys<T>];
type IndexValue<T> = T extends Record<string, infer V> ? V : never;

/** Where the page's type `T` does not take the answer's shape `S`. */
type ShapeProblems<T, S, Path extends string> = unknown extends T
  ? never
  : S extends string
    ? [Exclude<KindType<S>, undefined>] extends [T]
      ? never
      : `${Path}: the backend sends ${S}`
    : S extends readonly []
      ? [Extract<T, readonly unknown[]>] extends [never]
        ? `${Path}: the backend sends a list`
        : never
      : S extends readonly [infer Item]
        ? [Extract<T, readonly unknown[]>] extends [never]
          ? `${Path}: the backend sends a list`
          : ShapeProblems<Extract<T, readonly unknown[]>[number], Item, `${Path}[]`>
        : RecordProblems<Exclude<T, null | undefined | string | number | boolean | readonly unknown[]>, S, Path>;

type RecordProblems<T, S, Path extends string> = [T] extends [never]
  ? `${Path}: the backend sends a record`
  : | {
        [K in Keys<S>]: K extends NamedKeys<T>
          ? ShapeProblems<T[K & keyof T], S[K], `${Path}.${K}`>
          : string extends keyof T
            ? ShapeProblems<IndexValue<T>, S[K], `${Path}.${K}`>
            : `${Path}.${K}: sent by the backend, not in the page's type`;
      }[Keys<S>]
    | `${Path}.${Exclude<RequiredKeys<T>, Keys<S>>}: required by the page's type, not sent by the backend`;

type AnswerProblems = {
  [C in Keys<BackendAnswers> & Keys<Commands>]: ShapeProblems<Commands[C]["answer"], BackendAnswers[C], C>;
}[Keys<BackendAnswers> & Keys<Commands>];

type ProgressProblems = {
  [C in Keys<BackendProgress> & Keys<Commands>]: Commands[C] extends { progress: infer P }
    ? ShapeProblems<P, BackendProgress[C], `${C} progress`>
    : `${C}: the backend sends progress`;
}[Keys<BackendProgress> & Keys<Commands>];

type Problems =
  | NameProblems
  | { [C in Keys<Commands> & Keys<BackendArguments>]: ArgumentProblems<C> }[Keys<Commands> & Keys<BackendArguments>]
  | AnswerProblems
  | ProgressProblems;

/** Empty while both sides agree; otherwise the compiler refuses it, naming every disagreement as a
 * property it lacks. */
export const contractAgreed: { [Problem in Problems]: Problem } = {};
