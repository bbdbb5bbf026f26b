// JSON shapes of the backend's answers as the frame reads them (camelCase keys).

export interface Tree {
  id: string;
  name: string;
  peopleCount: number;
  createdAt: string;
}

export interface Fact {
  id: string;
  personId: string;
  kind: string;
  dateText: string | null;
  place: string | null;
  detail: string | null;
  provenance: string;
  sourceId: string | null;
}

export interface Person {
  id: string;
  name: string;
  nameVariants?: string[];
  variants?: string[];
  notes?: string | null;
  livingStatus?: string;
  sex?: string | null;
  facts?: Fact[];
  preferredBirthFactId?: string | null;
  [key: string]: unknown;
}

export interface Relationship {
  id: string;
  fromId: string;
  toId: string;
  kind: string;
  provenance?: string;
  sourceId?: string | null;
}

export interface TreeCore {
  people: Person[];
  relationships: Relationship[];
  homePersonId: string | null;
}

/** A window on the People list: how many people match in all, and those from `offset` on. */
export interface PeopleWindow {
  total: number;
  offset: number;
  people: Person[];
}

/** A tree's counts and where its canvas starts, without its people. */
export interface TreeOutline {
  peopleCount: number;
  relationshipCount: number;
  homePersonId: string | null;
  firstPersonId: string | null;
  hasPerson: boolean;
}

/** The people and relationships around a few people of a tree, as the tree core holds them. */
export interface TreeFamily {
  people: Person[];
  relationships: Relationship[];
}

export interface Source {
  id: string;
  title: string;
  url?: string | null;
  citation?: string | null;
  notes?: string | null;
}

export interface ChangeSubject {
  kind: string;
  id: string | null;
  label: string;
  role?: string;
}

export interface Change {
  id: string;
  summary: string;
  kind?: string;
  createdAt?: string;
  canUndo?: boolean;
  undone?: boolean;
  subjects?: ChangeSubject[] | null;
  [key: string]: unknown;
}

export interface Issue {
  key: string;
  dismissed?: boolean;
  reviewed?: boolean;
  [key: string]: unknown;
}

/** Which issues Review's queue shows and in which order; `locale` is the page's collator's. */
export interface IssueQuery {
  category: string;
  showClosed: boolean;
  sort: string;
  locale: string;
}

/** A window of Review's queue: `issues` from `start`, of `total`, with the whole list's counts of
 * active issues (in all and per category), its first issue unless dismissed, and the issue asked
 * for by key when it is listed. */
export interface IssueWindow {
  total: number;
  start: number;
  issues: Issue[];
  active: number;
  counts: Record<string, number>;
  first: Issue | null;
  selected: Issue | null;
}

export interface OllamaStatus {
  available: boolean;
  models: string[];
  message: string;
}

export interface Provider {
  id: string;
  name?: string;
  [key: string]: unknown;
}

export interface ImportPreview {
  peopleCount: number;
  relationshipCount: number;
  sourceCount: number;
  warnings: string[];
  encoding: string;
}

export interface ImportProgress {
  phase: string;
  completed: number;
  total: number;
}

export interface AnalyticsStatus {
  available: boolean;
  consented: boolean;
}

export type OutcomeStatus = "success" | "failure";
export type ReviewAction = "applied_fix" | "marked_reviewed" | "dismissed";
export type ResearchResultState = "results" | "no_results" | "partial";

export type AnalyticsEvent =
  | { name: "tree_created"; status: OutcomeStatus }
  | { name: "gedcom_import_completed"; status: OutcomeStatus }
  | { name: "issue_reviewed"; status: OutcomeStatus; reviewAction: ReviewAction }
  | { name: "research_search_completed"; status: OutcomeStatus; resultState?: ResearchResultState | null }
  | { name: "source_added"; status: OutcomeStatus }
  | { name: "app_opened_after_consent" };

// ---- People's pictures and deletion -----------------------------------------------------------

/** An attachment as `list_attachments` and `add_attachment` answer it. */
export interface Attachment {
  id: string;
  personId: string;
  name: string;
  relativePath: string;
  contentType: string;
  createdAt: string;
}

export interface Portrait {
  personId: string;
  attachmentId: string;
  dataUrl: string;
}

/** What deleting one person would take with them. */
/** One incomplete record of the Cleanup view: the person in full, its categories and how many
 *  distinct people it is linked to. */
export interface CleanupRecordAnswer {
  person: Person;
  categories: string[];
  links: number;
}

/** What the Cleanup view shows of a tree (`list_cleanup_suggestions`): each category's first
 *  records in the view's order with how many there are in all, and the separate branches in order,
 *  each with its member ids and its first five members by name. */
export interface CleanupAnswer {
  people: number;
  records: Record<string, { total: number; shown: CleanupRecordAnswer[] }>;
  branches: { memberIds: string[]; names: { id: string; name: string }[] }[];
}

export interface CleanupDependency {
  personId: string;
  name: string;
  relationships: number;
  facts: number;
  attachments: number;
}

// ---- Places -------------------------------------------------------------------------------------

export interface PlaceBucket {
  id: string;
  name: string;
  level: string;
  countryCode: string;
  regionCode: string | null;
  longitude: number;
  latitude: number;
  peopleCount: number;
  personIds: string[];
  eventKinds: string[];
}

export interface UnresolvedPlace {
  place: string;
  peopleCount: number;
  personIds: string[];
}

export interface PlaceMap {
  places: PlaceBucket[];
  countries: PlaceBucket[];
  unresolved: UnresolvedPlace[];
  mappedPeopleCount: number;
  totalPeopleCount: number;
}

/** A place or country of the map as the map view draws it: its people counted, not listed. */
export type MapPlace = Omit<PlaceBucket, "personIds">;
export type MapUnresolvedPlace = Omit<UnresolvedPlace, "personIds">;

/** The map without its lists of person ids, with the kinds of the tree's facts. */
export interface CompactPlaceMap {
  places: MapPlace[];
  countries: MapPlace[];
  unresolved: MapUnresolvedPlace[];
  /** Every kind of the tree's facts, ascending: the kinds the map's filter offers. */
  factKinds: string[];
  mappedPeopleCount: number;
  totalPeopleCount: number;
}

export interface PlaceMapPeople {
  personIds: string[];
}

export interface GazetteerPlace {
  id: string;
  name: string;
  label: string;
  level: string;
  countryCode: string;
  longitude: number;
  latitude: number;
}

// A proposed place as the backend writes it; the model's ones carry source "ai".
export interface SuggestedPlace {
  id: string;
  label: string;
  locality: string;
  county: string;
  region: string;
  country: string;
  countryCode: string;
  latitude: number;
  longitude: number;
  source: string;
  confidence: string;
  rationale: string;
  alternatives: string[];
  requiresConfirmation: boolean;
}

export interface PlaceReviewItem {
  factId: string;
  personId: string;
  personName: string;
  eventType: string;
  eventDate: string;
  rawPlace: string;
  familyContext: string;
  reason: string;
  status: string;
  candidates: SuggestedPlace[];
}

/** A window of the place review queue: `items` from `start`, of `total`, with the whole queue's
 * filter options. */
export interface PlaceReviewWindow {
  total: number;
  start: number;
  items: PlaceReviewItem[];
  eventTypes: string[];
  countries: string[];
}

/** The first items of the place review queue, found before the queue is read; null when they were
 * not found quickly (the window then brings them). */
export interface PlaceReviewFirst {
  items: PlaceReviewItem[] | null;
}

export interface PlaceResolutionSummary {
  unresolved: number;
  ambiguous: number;
  resolved: number;
  reviewed: number;
  skipped: number;
}

// ---- Local model --------------------------------------------------------------------------------

export interface PlaceAiStatus {
  available: boolean;
  consented: boolean;
  message: string;
}

export interface IssueSuggestion {
  explanation: string;
  limitations: string;
  proposal: unknown;
  cached: boolean;
}

export interface IssueExplanation {
  explanation: string;
  limitations: string;
  usedAi: boolean;
}

// ---- Record search ------------------------------------------------------------------------------

/** One hit as the search answers it. */
export interface ResultItem {
  id: string;
  sourceId: string;
  title: string;
  url: string;
  description: string;
  date: string;
  place: string;
  recordType: string;
  evidenceClass: string;
  confidence: string;
  accessedAt: string;
  sourceCitation: string;
  matchingEvidence: string[];
  conflictingEvidence: string[];
  unknownEvidence: string[];
  livingLead: boolean;
}

export interface SearchResult {
  sessionId: string;
  results: ResultItem[];
  providerErrors: string[];
  searchedSources: string[];
}
