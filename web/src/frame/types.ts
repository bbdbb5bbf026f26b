import type { ImportProgress } from "../lib/types";

export type View = "tree" | "people" | "places" | "cleanup" | "review" | "research" | "settings";
export type PlacesView = "map" | "resolve";
export type DialogKey = "home" | "create" | "import" | "person" | "relationship" | "branch" | "source" | "rename" | "delete";
export type LoadReason = "opening" | "restoring" | "refreshing";

export interface TreeLoading {
  treeId: string;
  reason: LoadReason;
  error?: string;
}

export interface ImportState {
  state: "running" | "done" | "error";
  path: string;
  name: string;
  progress: ImportProgress;
  treeId?: string;
  error?: string;
}

export interface Draft {
  treeId: string;
  kind: "person" | "source";
  draft: unknown;
  variants?: string;
}

export interface ToastState {
  text: string;
  changeId: string | null;
  treeId: string | null;
}

export const importPhaseLabels: Record<string, string> = {
  reading: "Reading GEDCOM",
  copying: "Copying original file",
  people: "Importing people",
  sources: "Importing sources",
  facts: "Importing facts",
  relationships: "Connecting families",
  finalizing: "Finishing import",
};
