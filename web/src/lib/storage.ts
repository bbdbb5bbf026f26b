// The page's four stored settings. Each reader turns whatever is stored (or nothing, or garbage)
// into a usable value; nothing here throws.

export type Theme = "light" | "dark";
export type ReviewSort = "severity" | "effort" | "category";

export const storageKeys = {
  theme: "vantrel.theme",
  reviewSort: "vantrel.review-sort",
  sources: "vantrel.sources",
  intentionalUnknowns: "vantrel.intentional-unknowns",
} as const;

export const defaultProviders = ["wikitree", "wikidata", "chronicling_america"];

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores a value; a storage that refuses (full, disabled) only loses the setting. */
export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The setting is kept for this page's life only.
  }
}

export function parseTheme(raw: string | null): Theme {
  return raw === "dark" ? "dark" : "light";
}

export function parseReviewSort(raw: string | null): ReviewSort {
  return raw === "effort" || raw === "category" ? raw : "severity";
}

export function parseProviders(raw: string | null): string[] {
  if (raw === null) return [...defaultProviders];
  try {
    const value: unknown = JSON.parse(raw);
    if (!value) return [...defaultProviders];
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [...defaultProviders];
  } catch {
    return [...defaultProviders];
  }
}

export function parseIntentionalUnknowns(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export interface StoredSettings {
  theme: Theme;
  reviewSort: ReviewSort;
  selectedProviders: string[];
  intentionalUnknowns: string[];
}

export function readStoredSettings(): StoredSettings {
  return {
    theme: parseTheme(read(storageKeys.theme)),
    reviewSort: parseReviewSort(read(storageKeys.reviewSort)),
    selectedProviders: parseProviders(read(storageKeys.sources)),
    intentionalUnknowns: parseIntentionalUnknowns(read(storageKeys.intentionalUnknowns)),
  };
}
