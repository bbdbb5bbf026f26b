#!/usr/bin/env node
// Times decisions in the place resolver as a user meets them, in the real window: from the click on
// "Skip" until the next item is current and the buttons are enabled again (the queue, the counts and
// the model's status fetched afresh). The facts skipped are reverted at the end, so the data folder
// is left as it was.
//
//   node bench/resolver_decisions.mjs --data DIR     # a data folder (XDG_DATA_HOME) whose last
//                                                    # opened tree is timed
//   --decisions K     skips to time (default 5)
//   --screenshots     save screenshots of the first rows, of the list scrolled to its end (timed until
//                     its rows there are drawn) and after the decisions
//
// Uses build/wendrake, or $WENDRAKE_BINARY. Clicks are real ones, through WebDriver; times are taken
// in the page and read from outside (see page_marks.mjs).

import { parseArgs } from 'node:util';
import { startApp } from '../e2e/harness.mjs';
import { settle } from '../e2e/large-tree.mjs';
import { putMark, readMark } from './page_marks.mjs';

const LONG = 30 * 60_000;

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    decisions: { type: 'string', default: '5' },
    screenshots: { type: 'boolean', default: false },
  },
});
if (!options.data) {
  console.error('usage: node bench/resolver_decisions.mjs --data DIR [--decisions K]');
  process.exit(2);
}

const app = await startApp({ dataHome: options.data });
try {
  const skipped = [];
  await settle(app);
  await app.session('POST', '/timeouts', { script: LONG });
  await putMark(app, 'resolver', () => /remaining/.test(document.querySelector('.resolver-progress')?.textContent ?? ''));
  for (const x of ["//nav//button[@aria-label='Places']", "//button[@role='tab' and normalize-space(.)='Resolve places']"]) {
    await app.clickXPath(x, { timeoutMs: LONG });
  }
  await readMark(app, 'resolver', { timeoutMs: LONG });
  console.log(`queue: ${await app.execute(() => document.querySelector('.resolver-progress').textContent)}`);
  const tree = (await app.invoke('get_last_opened_tree')).value;
  if (options.screenshots) {
    console.log(`screenshot: ${await app.screenshot('resolver-first-rows')}`);
    // Scrolled to the end of the list, and back, each until the rows there are read and drawn.
    await app.execute(() => {
      const list = document.querySelector('.resolver-queue');
      list.scrollTop = list.scrollHeight;
    });
    await putMark(app, 'scrolled', () => {
      const list = document.querySelector('.resolver-queue');
      return [...list.querySelectorAll('li[aria-posinset]')].some((li) => li.getBoundingClientRect().top >= list.getBoundingClientRect().top &&
        li.querySelector('strong')?.textContent !== '…');
    }, { startOn: 'now' });
    const scrolled = await readMark(app, 'scrolled', { timeoutMs: LONG });
    const last = await app.execute(() => {
      const li = [...document.querySelectorAll('.resolver-queue li[aria-posinset]')].at(-1);
      return { position: li.getAttribute('aria-posinset'), size: li.getAttribute('aria-setsize') };
    });
    console.log(`scrolled to the end: entry ${last.position} of ${last.size} drawn in ${(scrolled.ms / 1000).toFixed(2)} s`);
    console.log(`screenshot: ${await app.screenshot('resolver-scrolled-far')}`);
    await app.execute(() => {
      document.querySelector('.resolver-queue').scrollTop = 0;
    });
  }
  // The current item stays the first one, so the facts skipped are the queue's first K, read before
  // (a window, not the whole queue, which is too large to carry out of the page).
  const firstFacts = await app.executeAsync(async (treeId, count) => {
    const answer = await window.wendrakeShell.invoke('list_place_review_window', { treeId, filter: {}, start: 0, count });
    return answer.items.map((item) => item.factId);
  }, tree, Number(options.decisions));
  if (!firstFacts.ok) throw new Error(firstFacts.error.text);
  const times = [];
  for (let k = 0; k < Number(options.decisions); k++) {
    await settle(app, { opened: true });
    // Done once another item is current and the buttons, disabled while the decision is saved, are
    // enabled again.
    await app.execute(() => {
      window.benchCurrent = document.querySelector('.resolver-queue [aria-current=true]')?.textContent;
    });
    await putMark(app, `decision ${k}`, () => {
      const skip = document.evaluate("//button[normalize-space(.)='Skip']", document, null, 9, null).singleNodeValue;
      const current = document.querySelector('.resolver-queue [aria-current=true]')?.textContent;
      return Boolean(skip && !skip.disabled && current && current !== window.benchCurrent);
    });
    await app.clickXPath("//button[normalize-space(.)='Skip']", { timeoutMs: LONG });
    const timed = await readMark(app, `decision ${k}`, { timeoutMs: LONG });
    times.push(timed.ms);
    console.log(`decision ${k + 1}: ${(timed.ms / 1000).toFixed(2)} s`);
  }
  skipped.push(...firstFacts.value.slice(0, times.length));
  if (options.screenshots) console.log(`screenshot: ${await app.screenshot('resolver-after-decisions')}`);
  for (const factId of skipped) await app.invoke('revert_place_resolution', { treeId: tree, factId });
  console.log(`${skipped.length} skipped facts put back`);
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`median ${(sorted[sorted.length >> 1] / 1000).toFixed(2)} s, range ${(sorted[0] / 1000).toFixed(2)}–${(sorted.at(-1) / 1000).toFixed(2)} s`);
} finally {
  await app.quit();
}
