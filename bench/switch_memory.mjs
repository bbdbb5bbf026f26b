#!/usr/bin/env node
// The memory the page gives back when the tree shown is closed and another one opened, in the real
// window: the program's and its web processes' resident memory with the large tree open in each view
// asked for (by default People), after closing it (the welcome page), again a while later, and with
// a small tree open in People instead.
//
//   node bench/switch_memory.mjs --data DIR          # the largest tree of the data folder, or --tree NAME
//   --views a,b       the views shown, in order, before the tree is closed (as view_timing.mjs names
//                     them; default people), each timed from the click to its first rows
//   --wait S          seconds to wait at each step once the program is quiet (default 10), for the
//                     page's collector to run
//   --linger S        seconds more on the welcome page before the next reading (default 60)
//   --screenshots     save a screenshot at each step
//
// A small tree ("Switch target", one person) is made in the data folder when it has none. Uses
// build/wendrake, or $WENDRAKE_BINARY. Run it on a copy of a data folder.

import os from 'node:os';
import { parseArgs } from 'node:util';
import { readFileSync } from 'node:fs';
import { startApp, descendants, sleep } from '../e2e/harness.mjs';
import { programMemory, settle } from '../e2e/large-tree.mjs';
import { VIEWS, timeView } from './window_views.mjs';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    tree: { type: 'string' },
    views: { type: 'string', default: 'people' },
    wait: { type: 'string', default: '10' },
    linger: { type: 'string', default: '60' },
    screenshots: { type: 'boolean', default: false },
  },
});
if (!options.data) {
  console.error('usage: node bench/switch_memory.mjs --data DIR [--tree NAME] [--wait S]');
  process.exit(2);
}

const LONG = 30 * 60_000;
const TARGET = 'Switch target';

// Resident memory (MB) of the program's web processes together.
function pageMemory(app) {
  let mb = 0;
  for (const { pid } of descendants(app.driver.pid)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (!/^Name:\s*WebKitWebProces/m.test(status)) continue;
      mb += Number(/^VmRSS:\s*(\d+) kB/m.exec(status)?.[1] ?? 0) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return mb;
}

async function note(app, step, { wait = Number(options.wait) } = {}) {
  await settle(app, { opened: true, timeoutMs: LONG });
  await sleep(wait * 1000);
  const program = programMemory(app);
  console.log(`${step.padEnd(40)} program ${program ? program.currentMb.toFixed(0) : '?'} MB, ` +
    `page ${pageMemory(app).toFixed(0)} MB · load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot(`switch-${step.replace(/\W+/g, '-')}`)}`);
}

async function showPeople(app) {
  await app.clickXPath("//nav//button[@aria-label='People']", { timeoutMs: LONG });
  await app.waitFor(() => !!document.querySelector('.people-count'), { timeoutMs: LONG });
}

const app = await startApp({ dataHome: options.data });
try {
  await app.session('POST', '/timeouts', { script: LONG });
  let trees = (await app.invoke('list_trees')).value;
  const large = options.tree
    ? trees.find((t) => t.name === options.tree)
    : [...trees].sort((a, b) => b.peopleCount - a.peopleCount)[0];
  if (!large) throw new Error('no such tree');
  if (!trees.some((t) => t.name === TARGET)) {
    const made = await app.invoke('create_tree', { name: TARGET });
    const input = { name: 'Ann Target', variants: [], notes: '', livingStatus: 'unknown', sex: '', facts: [] };
    await app.invoke('save_person', { treeId: made.value.id, input });
  }
  console.log(`tree "${large.name}": ${large.peopleCount} people`);
  await app.invoke('set_last_opened_tree', { treeId: large.id });
  await app.reload({ timeoutMs: LONG });
  await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n,
    { args: [large.name], timeoutMs: LONG });
  await settle(app, { timeoutMs: LONG });
  await note(app, 'large tree on the canvas');
  for (const name of options.views.split(',')) {
    const view = VIEWS.find((v) => v.name === name);
    if (!view) throw new Error(`no view ${name}`);
    const ms = await timeView(app, view, { timeoutMs: LONG });
    await note(app, `large tree in ${name} (${(ms / 1000).toFixed(2)} s)`);
  }
  await app.clickXPath("//button[contains(@class,'tree-picker-button')]", { timeoutMs: LONG });
  await app.waitFor(() => !!document.querySelector('.tree-open'), { timeoutMs: LONG });
  await note(app, 'closed (welcome page)');
  await note(app, `closed, ${options.linger} s later`, { wait: Number(options.linger) });
  await app.clickXPath(`//button[contains(@class,'tree-open')][contains(., '${TARGET}')]`, { timeoutMs: LONG });
  await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n,
    { args: [TARGET], timeoutMs: LONG });
  await showPeople(app);
  await note(app, 'small tree in People');
  const program = programMemory(app);
  if (program) console.log(`program peak memory (VmHWM): ${program.peakMb.toFixed(0)} MB`);
} finally {
  await app.quit();
}
