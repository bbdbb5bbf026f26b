// Settles once the page has had the chance to draw what was just rendered: just after the next
// animation frame, or after a short wait in a window that draws no frames (hidden, say), so that
// nothing waiting on it is held for long.
export function afterNextPaint(longestWaitMs = 100): Promise<void> {
  return new Promise((resolve) => {
    let settled = false;
    const settle = () => {
      if (settled) return;
      settled = true;
      // The frame's callbacks run before it is drawn; a task of its own comes after.
      setTimeout(resolve, 0);
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(settle);
    setTimeout(settle, longestWaitMs);
  });
}
