// The local model's place suggestions for one item of the place review queue: what is sent, and the
// click that asks for consent once and then requests the suggestions.
import { api } from "../lib/api";
import { readDate } from "../lib/dates";
import type { PlaceAiStatus, SuggestedPlace } from "../lib/types";

export type { PlaceAiStatus, SuggestedPlace } from "../lib/types";

// The parts of a place review item that the request is built from.
export interface PlaceAiItem {
  factId: string;
  eventType: string;
  eventDate: string;
  rawPlace: string;
  familyContext: string;
  candidates: { label: string }[];
}

export interface PlaceAiRequest {
  rawPlace: string;
  eventType: string;
  eventYear: number | null;
  geographicContext: string;
  familyContext: string;
  model: string;
}

export const placeAiCheckingText = "Checking AI availability…";
export const placeAiButtonText = "Find likely places with AI";
export const placeAiConsentText =
  "Local AI consent\n\nWendrake will send only this recorded place, event type/year, and the minimal geographic and " +
  "family context shown here to Ollama running on this computer. It does not send your full family tree. Continue?";

// The year the date names first, as Review reads it (years before Christ astronomically: 44 BC is
// -43); a date it cannot read sends no year.
export function eventYearOf(dateText: string): number | null {
  return readDate(dateText)?.first ?? null;
}

export function placeAiRequest(item: PlaceAiItem, model: string): PlaceAiRequest {
  return {
    rawPlace: item.rawPlace,
    eventType: item.eventType,
    eventYear: eventYearOf(item.eventDate),
    geographicContext: item.candidates.map((candidate) => candidate.label).join("; "),
    familyContext: item.familyContext,
    model,
  };
}

export function placeAiButtonDisabled(busy: boolean, status: PlaceAiStatus | null, model: string): boolean {
  return busy || !status || !status.available || model === "";
}

export interface PlaceAiClick {
  item: PlaceAiItem | null;
  status: PlaceAiStatus | null;
  model: string;
  confirm(text: string): boolean;
  setStatus(status: PlaceAiStatus): void;
  setBusy(busy: boolean): void;
  // Replaces the resolver's extra candidates with the model's answer.
  setSuggestions(candidates: SuggestedPlace[]): void;
  onError(error: unknown): void;
  // False once another item has become current, so an answer never lands on the wrong place.
  stillCurrent(factId: string): boolean;
}

export async function findLikelyPlaces(click: PlaceAiClick): Promise<void> {
  const { item, status } = click;
  if (!item || !status?.available) return;
  if (!status.consented) {
    if (!click.confirm(placeAiConsentText)) return;
    try {
      await api.setPlaceAiConsent(true);
    } catch (error) {
      click.onError(error);
      return;
    }
    click.setStatus({ ...status, consented: true });
  }
  click.setBusy(true);
  try {
    const answer = await api.findLikelyPlacesWithAi(placeAiRequest(item, click.model));
    if (click.stillCurrent(item.factId)) click.setSuggestions(answer);
  } catch (error) {
    click.onError(error);
  } finally {
    click.setBusy(false);
  }
}
