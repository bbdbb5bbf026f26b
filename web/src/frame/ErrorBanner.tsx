import { CircleAlert, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { focusPageContent, rememberFocus, type FocusReturn } from "../lib/focusReturn";

/** Where keyboard focus may be taken from: not while the user types, nor from inside a dialog. */
function focusMayMove(active: Element | null): boolean {
  if (!active || active === document.body) return true;
  if (active.closest("[role='dialog'], [role='alertdialog']")) return false;
  if (active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) return false;
  if (active instanceof HTMLInputElement) return ["button", "checkbox", "radio", "submit", "reset"].includes(active.type);
  return !(active instanceof HTMLElement && active.isContentEditable);
}

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss(): void }) {
  const bannerRef = useRef<HTMLDivElement>(null);
  // The control the user was on when the banner took focus; dismissing the banner hands it back,
  // or, when that control has gone meanwhile, hands focus to its neighbour.
  const returnTo = useRef<FocusReturn | null>(null);

  // Focus moves once per message shown, so a banner that stays up never pulls focus back to itself.
  useEffect(() => {
    if (!message) return;
    const active = document.activeElement;
    if (!focusMayMove(active) || !bannerRef.current) return;
    returnTo.current = rememberFocus(active);
    bannerRef.current.focus({ preventScroll: true });
  }, [message]);

  if (!message) return null;
  const dismiss = () => {
    const back = returnTo.current;
    returnTo.current = null;
    onDismiss();
    if (!back?.restore()) focusPageContent();
  };
  return (
    <div className="error-banner" role="alert" tabIndex={-1} ref={bannerRef}>
      <CircleAlert size={18} aria-hidden="true" className="shrink-0" />
      <span className="error-banner-text">{message}</span>
      <button type="button" aria-label="Dismiss error" onClick={dismiss}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
