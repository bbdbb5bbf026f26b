// Answers that arrive out of order: a view asks again (another tree, another filter) before the
// earlier answer is in, and only the answer to the last question may be shown.
import { useState } from "react";

export interface LatestRequest {
  /** Starts a request, which outdates every one started before it; the function answers whether
   * this one is still the latest when its answer arrives. */
  begin(): () => boolean;
  /** Outdates every request started so far without starting another. */
  outdate(): void;
  /** Answers whether no request has been started or outdated since, for work that follows the
   * latest request without being one. */
  current(): () => boolean;
}

/** Requests of which only the latest counts. */
export function latestRequests(): LatestRequest {
  let latest = 0;
  return {
    begin() {
      const mine = ++latest;
      return () => mine === latest;
    },
    outdate() {
      latest++;
    },
    current() {
      const seen = latest;
      return () => seen === latest;
    },
  };
}

/** A `latestRequests` kept for the component's life: one identity, so effects may name it freely. */
export function useLatestRequest(): LatestRequest {
  const [requests] = useState(latestRequests);
  return requests;
}
