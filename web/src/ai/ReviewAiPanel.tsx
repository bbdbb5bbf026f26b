// The local model's reading of the selected issue in the review view. It only shows the text; the
// model's proposed repair goes to the review view's own repair editor, never straight to the tree.
import { LoaderCircle, Sparkles } from "lucide-react";
import "./ai.css";

export interface ReviewAiSuggestion {
  explanation: string;
  limitations: string;
  cached: boolean;
}

export const reviewAiLoadingText = " Preparing an evidence-bound suggestion…";
export const reviewAiIdleText = "A suggestion will appear here.";
export const reviewAiUnusableText = "Start Ollama and select a model in Settings to receive a local suggestion.";

// `suggestion` is the one held for the selected issue (none when the held one belongs to another).
export function ReviewAiPanel({
  ready,
  loading,
  suggestion,
}: {
  ready: boolean;
  loading: boolean;
  suggestion: ReviewAiSuggestion | null;
}) {
  return (
    <section className="review-ai-panel" aria-label="Local AI review">
      <h3 className="review-ai-heading">
        <Sparkles size={16} aria-hidden="true" />
        {" LOCAL AI REVIEW"}
        {suggestion?.cached ? " · SAVED" : ""}
      </h3>
      {loading ? (
        <p className="quiet-status review-ai-loading">
          <LoaderCircle size={15} className="spin" aria-hidden="true" />
          {reviewAiLoadingText}
        </p>
      ) : suggestion ? (
        <>
          <p className="review-ai-explanation">{suggestion.explanation}</p>
          <p className="review-ai-limitations">{suggestion.limitations}</p>
        </>
      ) : (
        <p className="quiet-status">{ready ? reviewAiIdleText : reviewAiUnusableText}</p>
      )}
    </section>
  );
}
