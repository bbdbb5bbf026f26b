#!/usr/bin/env node
// Times decisions in the place resolver as a user meets them, in the real window: from the click on
// "Skip" until the next item is current and the buttons are enabled again (the queue, the counts and
// the model's status fetched afresh). The facts skipped are reverted at the end, so the data folder
// is left as it was.
//
//   node bench/resolver_decisions.mjs --data DIR     # a data folder (XDG_DATA_HOME) whose last
//                                                    # opened tree is timed
//   --decisions K     skips to time (default 5)
//
// Uses build/wendrake, or $WENDRAKE_BINARY.

import { parseArgs } from 'node:util';
import { startApp } from '../e2e/harness.mjs';
import { settle } from '../e2e/large-tree.mjs';

const { values: options } = parseArgs({
  options: { data: { type: 'string' }, decisions: { type: 'string', default: '5' } },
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
  // The facts skipped already, asked in the page (the queue is too large to carry out of it).
  const skippedNow = async () => {
    const answer = await app.executeAsync(async (treeId) => {
      const all = await window.wendrakeShell.invoke('list_place_review_items', { treeId, filter: { includeSkipped: true } });
      return all.filter((item) => item.status === 'skipped').map((item) => item.factId);
    }, tree);
    if (!answer.ok) throw new Error(answer.error.text);
    return new Set(answer.value);
  };
  const before = await skippedNow();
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
  for (const factId of await skippedNow()) if (!before.has(factId)) skipped.push(factId);
  for (const factId of skipped) await app.invoke('revert_place_resolution', { treeId: tree, factId });
  console.log(`${skipped.length} skipped facts put back`);
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`median ${(sorted[sorted.length >> 1] / 1000).toFixed(2)} s, range ${(sorted[0] / 1000).toFixed(2)}–${(sorted.at(-1) / 1000).toFixed(2)} s`);
} finally {
  await app.quit();
}
