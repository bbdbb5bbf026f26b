// Where the local-model review panel sits in an issue's detail. The panel itself is built with the
// local-model assistance; this slot only fixes its place and the values it is given.
import { ReviewAiPanel } from "../ai/ReviewAiPanel";
import type { IssueSuggestion } from "../lib/types";

export type { IssueSuggestion } from "../lib/types";

export interface LocalAiReviewProps {
  ready: boolean;
  loading: boolean;
  suggestion: IssueSuggestion | null;
}

export function LocalAiReviewSlot(props: LocalAiReviewProps) {
  return (
    <div
      className="local-ai-review-slot"
      data-slot="local-ai-review"
      data-ready={props.ready}
      data-loading={props.loading}
      data-has-suggestion={props.suggestion !== null}
    >
      <ReviewAiPanel ready={props.ready} loading={props.loading} suggestion={props.suggestion} />
    </div>
  );
}
