import type { Box } from "./layout";

/**
 * The box on the unscaled stage of a focused card together with the focused control, which may
 * stand out of the card (the parents button above it, the focus button at its corner). Offsets
 * ignore the stage's transform; the control's place inside the card is read from the drawn boxes
 * and scaled back by the drawn scale, so a glide under way does not change the answer.
 */
export function focusedStageBox(card: HTMLElement, control: HTMLElement): Box {
  const box = {
    left: card.offsetLeft,
    top: card.offsetTop,
    right: card.offsetLeft + card.offsetWidth,
    bottom: card.offsetTop + card.offsetHeight,
  };
  if (control === card) return box;
  const drawnCard = card.getBoundingClientRect();
  const drawn = control.getBoundingClientRect();
  const scale = card.offsetWidth > 0 ? drawnCard.width / card.offsetWidth : 0;
  if (!(scale > 0)) return box;
  return {
    left: Math.min(box.left, box.left + (drawn.left - drawnCard.left) / scale),
    top: Math.min(box.top, box.top + (drawn.top - drawnCard.top) / scale),
    right: Math.max(box.right, box.left + (drawn.right - drawnCard.left) / scale),
    bottom: Math.max(box.bottom, box.top + (drawn.bottom - drawnCard.top) / scale),
  };
}
