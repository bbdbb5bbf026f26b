// The pure part of the place resolver: the shapes it exchanges with the backend, the resolution it
// prepares from a candidate or a search hit, and the options and texts it shows.
import type { GazetteerPlace, Person, PlaceReviewItem, SuggestedPlace } from "../lib/types";
import { toPersonInput } from "../people/model";

export type { GazetteerPlace, PlaceResolutionSummary, PlaceReviewItem } from "../lib/types";
export type PlaceCandidate = SuggestedPlace;

export interface PlaceReviewFilter {
  reason?: string;
  eventType?: string;
  confidence?: string;
  country?: string;
}

export interface PlaceResolutionInput {
  factId: string;
  status: string;
  gazetteerId?: string | null;
  label: string;
  locality: string;
  county: string;
  region: string;
  country: string;
  countryCode: string;
  latitude: number | null;
  longitude: number | null;
  source: string;
  confidence: string;
  rationale: string;
}

export const lowConfidenceQuestion = "This is a low-confidence place. Approve only if you have verified it.";

export function blankResolution(factId: string, status = "approved"): PlaceResolutionInput {
  return {
    factId,
    status,
    label: "",
    locality: "",
    county: "",
    region: "",
    country: "",
    countryCode: "",
    latitude: null,
    longitude: null,
    source: "manual",
    confidence: "medium",
    rationale: "",
  };
}

export function resolutionFromCandidate(factId: string, c: PlaceCandidate): PlaceResolutionInput {
  return {
    factId,
    status: "approved",
    gazetteerId: c.source === "offline" ? c.id : null,
    label: c.label,
    locality: c.locality,
    county: c.county,
    region: c.region,
    country: c.country,
    countryCode: c.countryCode,
    latitude: c.latitude,
    longitude: c.longitude,
    source: c.source,
    confidence: c.confidence,
    rationale: c.rationale,
  };
}

export function candidateFromHit(hit: GazetteerPlace): PlaceCandidate {
  return {
    id: hit.id,
    label: hit.label,
    locality: hit.level === "locality" ? hit.name : "",
    county: hit.level === "county" ? hit.name : "",
    region: hit.level === "region" ? hit.name : "",
    country: "",
    countryCode: hit.countryCode,
    latitude: hit.latitude,
    longitude: hit.longitude,
    source: "offline",
    confidence: "medium",
    rationale: "Manual offline gazetteer search",
    alternatives: [],
    requiresConfirmation: true,
  };
}

/** A typed field of the editor: the resolution keeps the field and becomes the reviewer's own. */
export function editField(
  resolution: PlaceResolutionInput,
  field: "label" | "locality" | "region" | "country",
  value: string,
): PlaceResolutionInput {
  return { ...resolution, [field]: value, source: "manual" };
}

/**
 * A coordinate field's text as stored: an empty field, or text that is no number, is no coordinate.
 * A decimal comma ("52,2", as many countries write degrees) is read as the point it stands for;
 * a comma beside a point, or two commas, leaves it unclear which one is the decimal sign.
 */
export function coordinateFromText(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(/^[+-]?\d*,\d+$/.test(trimmed) ? trimmed.replace(",", ".") : trimmed);
  return Number.isFinite(value) ? value : null;
}

export const unreadableCoordinateText = "Enter degrees as a number, such as 52.2 or -1.5.";

export function coordinateText(value: number | null): string {
  return value === null || value === undefined ? "" : String(value);
}

/** Approval needs a label and a position on the globe, as the backend does. */
export function canApprove(resolution: PlaceResolutionInput | null, busy: boolean): boolean {
  if (busy || !resolution || resolution.label === "") return false;
  const { latitude, longitude } = resolution;
  return (
    typeof latitude === "number" &&
    typeof longitude === "number" &&
    Number.isFinite(latitude) &&
    Number.isFinite(longitude) &&
    Math.abs(latitude) <= 90 &&
    Math.abs(longitude) <= 180
  );
}

/** The index after a refresh: the same position, or the new last item. */
export function nextIndex(index: number, length: number): number {
  return Math.max(0, Math.min(index, length - 1));
}

export function reasonText(reason: string): string {
  if (reason === "no_match") return "No reliable offline match";
  if (reason === "multiple_matches") return "Multiple matches";
  if (reason === "incomplete_context") return "Incomplete context";
  return reason;
}

export const reasonOptions: [string, string][] = [
  ["All reasons", ""],
  ["No match", "no_match"],
  ["Multiple matches", "multiple_matches"],
  ["Incomplete context", "incomplete_context"],
];

export const confidenceOptions: [string, string][] = [
  ["All confidence", ""],
  ["High", "high"],
  ["Medium", "medium"],
  ["Low", "low"],
];

// A large tree's queue holds over 100,000 items, and the options are worked out before its first rows
// are drawn: one pass over the items into a set, with no list of every value made on the way, took a
// small part of the time the mapped and flattened lists did.

/** The event types of the items, each once, in the order they first appear. */
export function eventOptions(items: PlaceReviewItem[]): string[] {
  const seen = new Set<string>();
  for (const item of items) seen.add(item.eventType);
  return [...seen];
}

/** The country codes of the items' candidates, each once, in the order they first appear; none empty. */
export function countryOptions(items: PlaceReviewItem[]): string[] {
  const seen = new Set<string>();
  for (const item of items) {
    for (const candidate of item.candidates) {
      if (candidate.countryCode !== "") seen.add(candidate.countryCode);
    }
  }
  return [...seen];
}

/** One queue entry's height in the list, and one entry's width plus the gap in the narrow layout's
 * strip, in pixels; places.css gives the entries these sizes. */
export const queueRowHeight = 58;
export const queueStripGap = 6;
export const queueStripStride = 180 + queueStripGap;

/** The entries worth drawing in a list of `count` entries of `stride` pixels scrolled to `offset`
 * with `viewport` pixels visible: the visible ones and `overscan` more either side (end excluded). */
export function queueWindow(
  count: number,
  offset: number,
  viewport: number,
  stride: number,
  overscan = 8,
): { start: number; end: number } {
  const first = Math.floor(Math.max(0, offset) / stride);
  const last = Math.ceil((Math.max(0, offset) + Math.max(0, viewport)) / stride);
  const start = Math.max(0, Math.min(first - overscan, count));
  const end = Math.max(start, Math.min(last + overscan, count));
  return { start, end };
}

/** The scroll offset that shows entry `index` whole, moving as little as it can from `offset`. */
export function offsetShowing(index: number, offset: number, viewport: number, stride: number): number {
  const top = index * stride;
  const bottom = top + stride;
  if (top < offset || viewport < stride) return top;
  if (bottom > offset + viewport) return bottom - viewport;
  return offset;
}

/** The longest a list is drawn, in pixels. WebKit lays nothing out past 2^25 px (about 578,000 queue
 * entries), so a longer queue is drawn this long, with its scroll position stretched over the whole. */
export const longestDrawnList = 16_000_000;

/** How a list `size` pixels long is drawn when `viewport` pixels of it are in view: `drawnSize` long,
 * with a position in the drawn list and one in the whole list meeting at both ends. */
export function stretchedList(size: number, viewport: number, longest = longestDrawnList) {
  const drawnSize = Math.min(size, longest);
  const ratio = drawnSize < size && drawnSize > viewport ? (size - viewport) / (drawnSize - viewport) : 1;
  return {
    drawnSize,
    stretched: ratio !== 1,
    toWhole: (drawn: number) => drawn * ratio,
    toDrawn: (whole: number) => whole / ratio,
  };
}

/** Where the preview dot sits, in percent of the preview box, kept inside 5 to 95. */
export function dotPosition(latitude: number, longitude: number | null): { left: number; top: number } {
  const clamp = (v: number) => Math.min(95, Math.max(5, v));
  return { left: clamp(((longitude ?? 0) + 180) / 3.6), top: clamp((90 - latitude) / 1.8) };
}

/** Removes Unicode white space (the White_Space property) at both ends, as the backend does. */
export function trimPlace(text: string): string {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

/** The person as sent back with one fact's place replaced by the edited text (white space trimmed). */
export function personWithPlace(person: Person, factId: string, editText: string) {
  const input = toPersonInput(person);
  return {
    ...input,
    facts: input.facts.map((fact) => (fact.id === factId ? { ...fact, place: trimPlace(editText) } : fact)),
  };
}
