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
// Uses build/wendrake, or $WENDRAKE_BINARY.

import { parseArgs } from 'node:util';
import { startApp } from '../e2e/harness.mjs';
import { settle } from '../e2e/large-tree.mjs';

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
  await app.session('POST', '/timeouts', { script: 30 * 60_000 });
  const opened = await app.executeAsync(async () => {
    const find = (x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (const x of ["//nav//button[@aria-label='Places']", "//button[@role='tab' and normalize-space(.)='Resolve places']"]) {
      let button = find(x);
      while (!button) {
        await frame();
        button = find(x);
      }
      button.click();
    }
    while (!/remaining/.test(document.querySelector('.resolver-progress')?.textContent ?? '')) await frame();
    return document.querySelector('.resolver-progress').textContent;
  });
  if (!opened.ok) throw new Error(opened.error.text);
  console.log(`queue: ${opened.value}`);
  const tree = (await app.invoke('get_last_opened_tree')).value;
  if (options.screenshots) {
    console.log(`screenshot: ${await app.screenshot('resolver-first-rows')}`);
    // Scrolled to the end of the list, and back, each until the rows there are read and drawn.
    const scrolled = await app.executeAsync(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const list = document.querySelector('.resolver-queue');
      const start = performance.now();
      list.scrollTop = list.scrollHeight;
      const drawn = () =>
        [...list.querySelectorAll('li[aria-posinset]')].some((li) => li.getBoundingClientRect().top >= list.getBoundingClientRect().top &&
          li.querySelector('strong')?.textContent !== '…');
      while (!drawn()) await frame();
      const last = [...list.querySelectorAll('li[aria-posinset]')].at(-1);
      return { ms: performance.now() - start, position: last.getAttribute('aria-posinset'), size: last.getAttribute('aria-setsize') };
    });
    if (!scrolled.ok) throw new Error(scrolled.error.text);
    console.log(`scrolled to the end: entry ${scrolled.value.position} of ${scrolled.value.size} drawn in ${(scrolled.value.ms / 1000).toFixed(2)} s`);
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
    const timed = await app.executeAsync(async () => {
      const find = (x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const start = performance.now();
      find("//button[normalize-space(.)='Skip']").click();
      let busy = false;
      for (;;) {
        await frame();
        const skip = find("//button[normalize-space(.)='Skip']");
        if (skip?.disabled) busy = true;
        if (busy && skip && !skip.disabled) break;
      }
      return { ms: performance.now() - start };
    });
    if (!timed.ok) throw new Error(timed.error.text);
    times.push(timed.value.ms);
    console.log(`decision ${k + 1}: ${(timed.value.ms / 1000).toFixed(2)} s`);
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
