// The local-model strip of the place resolver: the model's status and the button that asks it for
// likely places of the current item. Its answer only joins the candidates shown; the user still
// chooses and approves.
import { Sparkles } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../components/ui";
import "./ai.css";
import {
  findLikelyPlaces,
  placeAiButtonDisabled,
  placeAiButtonText,
  placeAiCheckingText,
  type PlaceAiItem,
  type PlaceAiStatus,
  type SuggestedPlace,
} from "./placeAi";

export function PlaceAiPanel({
  item,
  status,
  onStatus,
  model,
  busy,
  onBusy,
  onSuggestions,
  onError,
}: {
  item: PlaceAiItem | null;
  status: PlaceAiStatus | null;
  onStatus(status: PlaceAiStatus): void;
  model: string;
  busy: boolean;
  onBusy(busy: boolean): void;
  onSuggestions(candidates: SuggestedPlace[]): void;
  onError(error: unknown): void;
}) {
  const currentFact = useRef<string | null>(item?.factId ?? null);
  useEffect(() => {
    currentFact.current = item?.factId ?? null;
  }, [item?.factId]);

  const click = () =>
    void findLikelyPlaces({
      item,
      status,
      model,
      confirm: (text) => window.confirm(text),
      setStatus: onStatus,
      setBusy: onBusy,
      setSuggestions: onSuggestions,
      onError,
      stillCurrent: (factId) => currentFact.current === factId,
    });

  return (
    <div className="place-ai-panel">
      <p className="place-ai-status">
        <Sparkles size={16} aria-hidden="true" />
        {status ? status.message : placeAiCheckingText}
      </p>
      <Button size="sm" variant="outline" disabled={placeAiButtonDisabled(busy, status, model)} onClick={click}>
        {placeAiButtonText}
      </Button>
    </div>
  );
}
