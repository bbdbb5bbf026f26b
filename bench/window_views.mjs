// The views the window scripts open, each from the click on its button to its first rows on screen.

import { putMark, readMark } from './page_marks.mjs';

// Each view: the buttons clicked in order (XPath), and what shows that its rows are on screen (a
// function of the page: its source is sent there).
export const VIEWS = [
  { name: 'people', clicks: ["//nav//button[@aria-label='People']"],
    ready: () => document.querySelector('.person-row') && /^[1-9]/.test(document.querySelector('.people-count')?.textContent ?? '') },
  // The page opens on the canvas: it is left for Settings first, so that the click brings it back.
  { name: 'tree', before: ["//nav//button[@aria-label='Settings']"], gone: () => !document.querySelector('.tree-node'),
    clicks: ["//nav//button[@aria-label='Tree']"], ready: () => document.querySelector('.tree-node') },
  { name: 'review', clicks: ["//nav//button[starts-with(@aria-label,'Review')]"], ready: () => document.querySelector('.queue-row') },
  { name: 'cleanup', clicks: ["//nav//button[@aria-label='Cleanup']"],
    ready: () => document.querySelector('.cleanup-controls') && !document.querySelector('.cleanup-view .empty-block[role=status]') },
  { name: 'places-map', clicks: ["//nav//button[@aria-label='Places']", "//button[@role='tab' and normalize-space(.)='Map']"],
    ready: () => /^[1-9]/.test(document.querySelector('.family-map-summary strong')?.textContent ?? '') && !document.querySelector('.family-map-note') },
  { name: 'places-resolve', clicks: ["//nav//button[@aria-label='Places']", "//button[@role='tab' and normalize-space(.)='Resolve places']"],
    ready: () => document.querySelector('.resolver-queue li[aria-posinset]') },
  // The resolver shows its first items while the rest of the queue arrives; this one waits for the
  // whole queue (its count of remaining items).
  { name: 'places-resolve-whole', clicks: ["//nav//button[@aria-label='Places']", "//button[@role='tab' and normalize-space(.)='Resolve places']"],
    ready: () => /[1-9][0-9]* remaining /.test(document.querySelector('.resolver-progress')?.textContent ?? '') },
];

// Clicks the buttons, then waits until `ready` holds; answers the time from the press of the first
// click, in milliseconds. A tab shown only after the first click is clicked once it is there (looked
// for every tenth of a second, as a quick user would).
export async function timeView(app, view, { timeoutMs = 30 * 60_000 } = {}) {
  if (view.before) {
    await putMark(app, `${view.name}-before`, view.gone);
    for (const xpath of view.before) await app.clickXPath(xpath, { timeoutMs });
    await readMark(app, `${view.name}-before`, { timeoutMs });
  }
  await putMark(app, view.name, view.ready);
  for (const xpath of view.clicks) await app.clickXPath(xpath, { timeoutMs });
  return (await readMark(app, view.name, { timeoutMs })).ms;
}

