#!/usr/bin/env node
// The People view of a large tree as a user meets it, in the real window: the time from the click on
// People (the tree already open) to its first rows and count, a search from the keystroke to its
// rows, and the program's and page's memory; with --screenshots, the view at its top, scrolled to
// the end of its rows, and after the search.
//
//   node bench/people_view.mjs --data DIR [--tree NAME] [--search TEXT] [--screenshots]
//
// Uses build/wendrake, or $WENDRAKE_BINARY.

import { parseArgs } from 'node:util';
import { readFileSync } from 'node:fs';
import { startApp, descendants } from '../e2e/harness.mjs';
import { programMemory, settle } from '../e2e/large-tree.mjs';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    tree: { type: 'string' },
    search: { type: 'string', default: 'ann' },
    screenshots: { type: 'boolean', default: false },
  },
});
if (!options.data) {
  console.error('usage: node bench/people_view.mjs --data DIR [--tree NAME] [--search TEXT] [--screenshots]');
  process.exit(2);
}
const LONG = 30 * 60_000;

function pageMemory(app) {
  let mb = 0;
  for (const { pid } of descendants(app.driver.pid)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (/^Name:\s*WebKitWebProces/m.test(status)) mb += Number(/^VmRSS:\s*(\d+) kB/m.exec(status)?.[1] ?? 0) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return mb;
}

const memory = (app) => {
  const program = programMemory(app);
  return `program ${program ? program.currentMb.toFixed(0) : '?'} MB, page ${pageMemory(app).toFixed(0)} MB`;
};

// Runs `act` in the page, then waits frame by frame until `ready` holds; answers the milliseconds.
async function timed(app, act, ready, arg) {
  const answer = await app.executeAsync(
    `async (arg) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const start = performance.now();
      await (${act})(arg);
      while (!(${ready})(arg)) await frame();
      return performance.now() - start;
    }`,
    arg,
  );
  if (!answer.ok) throw new Error(answer.error.text);
  return answer.value;
}

const app = await startApp({ dataHome: options.data });
try {
  await app.session('POST', '/timeouts', { script: LONG });
  const trees = (await app.invoke('list_trees')).value;
  const tree = options.tree
    ? trees.find((t) => t.name === options.tree)
    : [...trees].sort((a, b) => b.peopleCount - a.peopleCount)[0];
  console.log(`tree "${tree.name}": ${tree.peopleCount} people`);
  await app.invoke('set_last_opened_tree', { treeId: tree.id });
  await app.reload({ timeoutMs: LONG });
  await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n,
    { args: [tree.name], timeoutMs: LONG });
  await settle(app, { timeoutMs: LONG });
  console.log(`tree open: ${memory(app)}`);
  const firstRows = await timed(app,
    `async () => document.evaluate("//nav//button[@aria-label='People']", document, null, 9, null).singleNodeValue.click()`,
    `() => document.querySelector('.person-row') && /^[1-9]/.test(document.querySelector('.people-count')?.textContent ?? '')`);
  const count = await app.execute(() => document.querySelector('.people-count').textContent);
  console.log(`People, click to first rows: ${(firstRows / 1000).toFixed(2)} s ("${count}")`);
  await settle(app, { opened: true, timeoutMs: LONG });
  console.log(`People shown: ${memory(app)}`);
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('people-top')}`);
  await app.execute(() => {
    const rows = document.querySelector('.people-rows');
    rows.scrollTop = rows.scrollHeight;
  });
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('people-scrolled')}`);
  const searched = await timed(app,
    `async (text) => {
      const input = document.querySelector('.people-search input');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      window.benchBefore = document.querySelector('.people-count')?.textContent;
      set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }`,
    `() => document.querySelector('.people-count')?.textContent !== window.benchBefore`,
    options.search);
  const found = await app.execute(() => document.querySelector('.people-count').textContent);
  console.log(`search "${options.search}", keystroke to rows: ${(searched / 1000).toFixed(2)} s ("${found}")`);
  await settle(app, { opened: true, timeoutMs: LONG });
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('people-search')}`);
  console.log(`after the search: ${memory(app)}`);
  const program = programMemory(app);
  if (program) console.log(`program peak memory (VmHWM): ${program.peakMb.toFixed(0)} MB`);
} finally {
  await app.quit();
}
