// Handlers the frame hands to the views keep one identity for the life of the page: a view may name
// one in its effects' dependencies without starting its work again on every redraw of the frame.
import { useCallback, useRef } from "react";

/** A function of fixed identity that calls the handler of the latest render. */
export function useStableHandler<F extends (...args: never[]) => unknown>(handler: F): F {
  const latest = useRef(handler);
  latest.current = handler;
  return useCallback(((...args: Parameters<F>) => latest.current(...args)) as F, []);
}
