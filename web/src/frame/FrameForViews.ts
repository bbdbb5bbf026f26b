// What a view of an open, loaded tree may read and call of the frame. It lives apart from the views'
// router so that the views can name it without importing the router that imports them.
import type { Dispatch, SetStateAction } from "react";
import type {
  AnalyticsEvent,
  OllamaStatus,
  Person,
  Provider,
  Relationship,
  SearchResult,
  Source,
  TreeOutline,
} from "../lib/types";
import type { ReviewSort, Theme } from "../lib/storage";
import type { RunChangeOptions } from "./changeRunner";
import type { DialogKey, Draft, ImportState, PlacesView, View } from "./types";
import type { PeopleEditors } from "../people/editors";
import type { RelationshipDraft } from "../people/model";
import type { ShownIssues } from "./useTreeLoaders";

type Setter<T> = Dispatch<SetStateAction<T>>;

export interface FrameForViews {
  treeId: string;
  /** The tree open right now (not when the view last rendered), for answers that arrive later. */
  currentTreeId(): string | null;
  view: View;
  setView: Setter<View>;
  placesView: PlacesView;
  setPlacesView: Setter<PlacesView>;
  peopleList: Person[];
  setPeopleList: Setter<Person[]>;
  peopleLoaded: boolean;
  relationshipList: Relationship[];
  /** The relationships of the open tree are not read yet (a large tree opened by its outline). */
  relationshipsLoading: boolean;
  /** The Places map of that tree has had its first answer. */
  /** The open tree's outline when it was opened without its core: the canvas reads it a family at a time. */
  treeOutline: TreeOutline | null;
  homePersonId: string | null;
  selectedPersonId: string | null;
  setSelectedPersonId: Setter<string | null>;
  sourceList: Source[];
  sourcesLoading: boolean;
  /** The window of Review's queue last read, with the whole list's counts. */
  shownIssues: ShownIssues | null;
  issuesLoading: boolean;
  /** Review's filters, kept for as long as the page lives. */
  issueCategory: string;
  setIssueCategory: Setter<string>;
  showClosedIssues: boolean;
  setShowClosedIssues: Setter<boolean>;
  /** Where the queue's rows start; another filter or sort starts again at 0. */
  issueStart: number;
  showIssuesFrom(start: number): void;
  selectedIssueKey: string | null;
  setSelectedIssueKey: Setter<string | null>;
  treeDataVersion: number;
  intentionalGroups: string[];
  setIntentionalGroups: Setter<string[]>;
  providerList: Provider[];
  localAiStatus: OllamaStatus | null;
  selectedModel: string;
  theme: Theme;
  /** A change of the open tree is saving: views disable their save buttons. */
  treeSaving: boolean;
  reviewSort: ReviewSort;
  setReviewSort: Setter<ReviewSort>;
  selectedProviders: string[];
  setSelectedProviders: Setter<string[]>;
  intentionalUnknowns: string[];
  setIntentionalUnknowns: Setter<string[]>;
  openDialog: DialogKey | null;
  setOpenDialog: Setter<DialogKey | null>;
  /** What the person or source editor shows when a failed save's draft is reopened. */
  reopenedDraft: { kind: Draft["kind"]; draft: unknown; variants?: string } | null;
  researchResult: SearchResult | null;
  setResearchResult: Setter<SearchResult | null>;
  aiSuggestion: unknown;
  setAiSuggestion: Setter<unknown>;
  /** The birthplace classification being built, with the key of its issue; it outlasts a reload. */
  birthplaceClassification: unknown;
  setBirthplaceClassification: Setter<unknown>;
  setImportState: Setter<ImportState | null>;
  /** The People view's state and the person, relationship, source and Home person editors. */
  peopleEditors: PeopleEditors;
  openPersonEditor(person?: Person): void;
  setRelationshipDraft(draft: RelationshipDraft): void;
  setPeopleSearch(text: string): void;
  runChange<T>(action: () => Promise<T>, label: string, options?: RunChangeOptions<T>): Promise<T | undefined>;
  keepDraft(
    treeId: string,
    kind: Draft["kind"],
    draft: unknown,
    variants?: string,
  ): (failure: unknown, activityId: number) => void;
  showError(error: unknown): void;
  showToast(text: string, changeId: string | null, treeId: string | null): void;
  track(event: AnalyticsEvent): void;
}
