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
