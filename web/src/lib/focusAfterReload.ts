// Keyboard focus across the reload that follows a change. The frame takes the views away while it
// reads the tree again, so the control that made the change goes with them and focus would fall to
// the page's body: the next Tab would start again at the top of the window. A change names where
// focus goes instead (the next issue of a queue, the saved person's heading, the control that opened
// its dialog), and once the tree is back and that place is drawn, it takes focus, unless the user has
// put focus somewhere in the meantime.
import { takesFocus } from "./focusReturn";

/** Finds where focus should go; null while that place is not drawn yet. */
export type FocusTarget = () => HTMLElement | null;

const controls = "a[href], button, input, select, textarea, summary, [tabindex]";

/** A text as a quoted value of an attribute selector. */
export function quoted(text: string): string {
  return `"${text.replace(/["\\]/g, "\\$&").replace(/\n/g, "\\a ")}"`;
}

/** Focus has nowhere to be: on the body, on a control the page took away, or on the loading screen. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return (
    active === null ||
    active === document.body ||
    !active.isConnected ||
    (active instanceof HTMLElement && active.closest(".tree-loading") !== null)
  );
}

let waiting: { stop(): void; attempt(): void; ready(): boolean; target: FocusTarget } | null = null;

/**
 * Gives focus to the target once `ready` holds, the target is drawn and focus has nowhere to be. A
 * user who presses a key or the pointer has chosen for themselves: the wish is dropped, as it is when
 * a later change makes one of its own. Until then it holds: a view that draws itself again after
 * focus was given (its record read once more, the tree's views taken away for a reload that comes
 * late on a busy machine) would otherwise drop focus to the page's body for good.
 */
export function focusWhenShown(target: FocusTarget, ready: () => boolean): void {
  waiting?.stop();
  const observer = new MutationObserver(() => attempt());
  const stop = () => {
    observer.disconnect();
    window.removeEventListener("keydown", stop, true);
    window.removeEventListener("pointerdown", stop, true);
    window.removeEventListener("mousedown", stop, true);
    if (waiting === self) waiting = null;
  };
  const self = { stop, attempt, ready, target };
  waiting = self;
  function attempt() {
    // Focus still on a control (the dialog gave it back to its opener) may yet go with a view that
    // redraws once it reads again: the wish waits for focus to be lost, or for the user to act.
    if (!ready() || !focusIsLost()) return;
    const element = target();
    if (!element || !takesFocus(element, false)) return;
    showFocus(element);
  }
  window.addEventListener("keydown", stop, true);
  window.addEventListener("pointerdown", stop, true);
  window.addEventListener("mousedown", stop, true);
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-ready"] });
  attempt();
}

/**
 * Focuses the element with its focus ring showing: the browser draws none for focus given by script
 * after the focused control went away (there was no key press on the page to go by), and a keyboard
 * user would not see where they are. The mark goes with the focus.
 */
function showFocus(element: HTMLElement) {
  element.classList.add("focus-returned");
  element.addEventListener("blur", () => element.classList.remove("focus-returned"), { once: true });
  element.focus();
}

/**
 * A dialog that closes while a change's wish waits leaves focus to the wish, not to its opener: the
 * dialog gives focus back a moment after it has gone, which on a busy machine can come after the
 * wish has put focus on the saved person, and would take it from there. Answers false when the wish
 * can no longer be met (the tree is back and its place is not drawn): the dialog's opener then has it.
 */
export function focusGoesToWish(): boolean {
  const wish = waiting;
  if (!wish) return false;
  wish.attempt();
  return !wish.ready() || document.activeElement === wish.target();
}

/** Drops a wish still waiting (a test's page, another tree opened). */
export function forgetFocusWish(): void {
  waiting?.stop();
}

/** A control told apart from the others of its view by its name and its place among same-named ones. */
export interface ControlMark {
  /** The view region it belongs to (`data-focus-scope`), if any. */
  scope: string | null;
  name: string;
  index: number;
}

function controlName(element: Element): string {
  return (element.getAttribute("aria-label") ?? element.textContent ?? "").replace(/\s+/g, " ").trim();
}

function regionOf(element: Element): Element | null {
  return element.closest("[data-focus-scope]") ?? element.closest(".content");
}

/** What tells the control apart when the view is drawn again; null outside the views' content. */
export function markControl(element: Element | null): ControlMark | null {
  if (!(element instanceof HTMLElement) || !element.closest(".content")) return null;
  const region = regionOf(element)!;
  const name = controlName(element);
  if (name === "") return null;
  const same = [...region.querySelectorAll(controls)].filter((other) => controlName(other) === name);
  return {
    scope: region instanceof HTMLElement ? (region.dataset.focusScope ?? null) : null,
    name,
    index: Math.max(0, same.indexOf(element)),
  };
}

/**
 * The control of that name at that place among its namesakes in the redrawn view (the last of them
 * when fewer are left: the item it acted on may have left its list). A view region that says it is
 * still reading (`data-ready="false"`) is waited for; one that is ready but no longer has such a
 * control gives its own fallback (`data-focus-fallback`), such as its heading.
 */
export function markedControl(mark: ControlMark): FocusTarget {
  return () => {
    const region = mark.scope
      ? document.querySelector(`.content [data-focus-scope=${quoted(mark.scope)}]`)
      : document.querySelector(".content");
    if (!(region instanceof HTMLElement) || region.dataset.ready === "false") return null;
    const same = [...region.querySelectorAll<HTMLElement>(controls)].filter(
      (element) => controlName(element) === mark.name && takesFocus(element, false),
    );
    if (same.length > 0) return same[Math.min(mark.index, same.length - 1)];
    return region.querySelector<HTMLElement>("[data-focus-fallback]");
  };
}

/** The place a view region gives for focus (`data-focus-fallback`) once it is ready. */
export function regionStart(scope: string): FocusTarget {
  return () => {
    const region = document.querySelector<HTMLElement>(`.content [data-focus-scope=${quoted(scope)}]`);
    if (!region || region.dataset.ready === "false") return null;
    return region.querySelector<HTMLElement>("[data-focus-fallback]");
  };
}

/** The first of several targets that finds something. */
export function firstOf(...targets: (FocusTarget | null | undefined)[]): FocusTarget {
  return () => {
    for (const target of targets) {
      const found = target?.();
      if (found) return found;
    }
    return null;
  };
}

let dialogOpener: ControlMark | null = null;

/** Notes the control that opened the dialog now opening (the page's dialogs are opened by state). */
export function noteDialogOpener(element: Element | null): void {
  dialogOpener = markControl(element);
}

/**
 * Where the user was working when a change starts: the focused control of a view, or, for a change
 * sent from a dialog, the control that opened the dialog.
 */
export function markFocusedWork(): ControlMark | null {
  const active = document.activeElement;
  if (active?.closest("[role='dialog'], [role='alertdialog']")) return dialogOpener;
  return markControl(active);
}
