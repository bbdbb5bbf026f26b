// Where keyboard focus goes back to when something that took it (a dialog, the error banner) goes
// away. The control that had focus gets it back; when that control is gone by then (its view drew
// itself again, or the item it acted on left its list), the nearest control that followed it, else
// the nearest that came before it, else the first control of the page's content. Without this the
// focus falls to the page body and a keyboard user starts again from the top of the window.

const controls = "a[href], button, input, select, textarea, summary, [tabindex]";
/** How many neighbours on each side are remembered: enough to step over a vanished row or group. */
const neighbours = 60;

/** The page has a layout (a test page without one takes every element as shown). */
const hasLayout = () => document.documentElement.getClientRects().length > 0;

/** Whether the element can have focus now; `inTabOrder` also asks that Tab can reach it. */
export function takesFocus(element: Element | null | undefined, inTabOrder = true): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  if ((inTabOrder && element.tabIndex < 0) || element.closest("[inert], [hidden]")) return false;
  if ((element as HTMLButtonElement).disabled || element.closest("fieldset:disabled")) return false;
  if (element instanceof HTMLInputElement && element.type === "hidden") return false;
  return !hasLayout() || element.getClientRects().length > 0;
}

export interface FocusReturn {
  /** Puts focus back; answers whether some control took it. */
  restore(): boolean;
}

/** Remembers the focused control (by default the active element) and its neighbours in tab order. */
export function rememberFocus(active: Element | null = document.activeElement): FocusReturn | null {
  if (!(active instanceof HTMLElement) || active === document.body) return null;
  // Neighbours are sought within the control's own part of the page (a dialog, the view's content,
  // the navigation), and never in a notice: the banner that takes focus is in the page until it is
  // dismissed.
  const region = active.closest("[role='dialog'], [role='alertdialog'], .content, nav") ?? document.body;
  const outside = region === document.body ? "[role='dialog'], [role='alertdialog'], [role='alert']" : "[role='alert']";
  const all = [...region.querySelectorAll<HTMLElement>(controls)].filter(
    (element) => element === active || (!element.closest(outside) && !active.contains(element) && takesFocus(element)),
  );
  const at = all.indexOf(active);
  const after = at < 0 ? [] : all.slice(at + 1, at + 1 + neighbours);
  const before = at < 0 ? [] : all.slice(Math.max(0, at - neighbours), at).reverse();
  return {
    restore() {
      const target =
        (takesFocus(active, false) ? active : undefined) ?? [...after, ...before].find((element) => takesFocus(element));
      if (!target) return focusPageContent();
      target.focus();
      return document.activeElement === target;
    },
  };
}

/** Focuses the first control of the page's content (the view's own, past the navigation). */
export function focusPageContent(): boolean {
  for (const region of [".content", "main"]) {
    const target = [...document.querySelectorAll<HTMLElement>(`${region} :is(${controls})`)].find(
      (element) => !element.closest("[role='alert']") && takesFocus(element),
    );
    if (target) {
      target.focus();
      return document.activeElement === target;
    }
  }
  return false;
}
