// The banner and the activity rows stay at the top of the window while the page scrolls under
// them. The page keeps their height as room at the top of what the browser scrolls into view, so a
// control reached with Tab (a Review row, say) is never brought to a place under the strip.
import { useEffect, type RefObject } from "react";

export function useNoticesRoom(strip: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = strip.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const root = document.documentElement;
    const observer = new ResizeObserver(() => {
      root.style.setProperty("--frame-notices-height", `${Math.ceil(element.getBoundingClientRect().height)}px`);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      root.style.removeProperty("--frame-notices-height");
    };
  }, [strip]);
}
