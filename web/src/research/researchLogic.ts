// The research view's plain logic: the query sent to the search, the manual-search links, and the
// texts of a hit card.

import type { ResultItem } from "../lib/types";

export type { ResultItem, SearchResult } from "../lib/types";

export interface ResearchForm {
  name: string;
  birthYear: string;
  place: string;
  relatives: string;
  includeLivingLeads: boolean;
  selectedProviders: string[];
  europeanaKey: string;
}

/** The providers searched in the program, in the order the form lists them when the catalogue has them. */
export const searchableProviderIds = ["wikitree", "wikidata", "chronicling_america", "europeana"];
export const manualSearchProviderIds = ["findagrave", "familysearch_wiki"];

export const birthYearText = "Enter the birth year as a whole number, such as 1880.";

/**
 * The sentence for a birth year the search cannot take (a fraction, or beyond what the query's
 * 32-bit year holds); null when the field is empty or holds a whole year.
 */
export function birthYearProblem(text: string): string | null {
  if (text === "") return null;
  const year = Number(text);
  return Number.isInteger(year) && Math.abs(year) <= 2147483647 ? null : birthYearText;
}

/** The query of a search: texts as typed (not trimmed), empty fields as null, no death year. */
export function buildQuery(form: ResearchForm) {
  return {
    name: form.name,
    birthYear: form.birthYear !== "" ? Number(form.birthYear) : null,
    deathYear: null,
    place: form.place !== "" ? form.place : null,
    relatives: form.relatives !== "" ? form.relatives : null,
    livingLeads: form.includeLivingLeads,
    sources: [...form.selectedProviders],
    europeanaKey: form.europeanaKey !== "" ? form.europeanaKey : null,
  };
}

export function searchDisabled(form: ResearchForm, busy: boolean, treeSaving: boolean): boolean {
  return busy || treeSaving || form.name.trim() === "" || form.selectedProviders.length === 0;
}

/** Checking appends the id, unchecking removes it. */
export function toggleProvider(selected: string[], id: string, checked: boolean): string[] {
  if (checked) return selected.includes(id) ? selected : [...selected, id];
  return selected.filter((item) => item !== id);
}

/** The link of a manual search in the browser, from the form's name, birth year and place. */
export function manualSearchLink(providerId: string, name: string, birthYear: string, place: string): string {
  if (providerId === "familysearch_wiki") {
    return `https://www.familysearch.org/en/wiki/Special:Search?search=${encodeURIComponent(place.trim())}`;
  }
  const words = name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  const lastName = words.length > 0 ? words[words.length - 1] : "";
  const firstNames = words.slice(0, -1).join(" ");
  const params = new URLSearchParams();
  const pairs: [string, string][] = [
    ["firstname", firstNames],
    ["lastname", lastName],
    ["birthyear", birthYear.trim()],
    ["location", place.trim()],
  ];
  for (const [key, value] of pairs) if (value !== "") params.append(key, value);
  return `https://www.findagrave.com/memorial/search?${params.toString()}`;
}

/** "tree_profile" reads "Tree Profile": the first underscore becomes a space, each word capitalised. */
export function recordKindText(recordType: string): string {
  return recordType
    .replace("_", " ")
    .split(" ")
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(" ");
}

/** "tentative_match" reads "tentative match". */
export function evidenceClassText(evidenceClass: string): string {
  return evidenceClass.replace("_", " ");
}

export function canPromote(hit: ResultItem): boolean {
  return hit.recordType === "tree_profile" || hit.recordType === "knowledge_profile";
}

export function promoteConfirmText(hit: ResultItem): string {
  return `Add ${hit.title} as an unverified person with the cited lead?\n\nSource: ${hit.sourceCitation}\n${hit.url}`;
}

/** The provider's catalogue name, or the id itself when the catalogue does not list it. */
export function providerName(providers: { id: string; name?: string }[], id: string): string {
  const found = providers.find((provider) => provider.id === id);
  return typeof found?.name === "string" ? found.name : id;
}
