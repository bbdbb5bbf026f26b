#!/usr/bin/env node
// What a user who switches trees meets, in the real window: the memory given back when a large tree
// is closed, a small tree's views right after a large one was left, and the memory over a long day
// of switching.
//
//   node bench/switch_memory.mjs --data DIR          # the largest tree of the data folder, or --tree NAME
//   --views a,b       the views shown, in order, before the tree is closed (as view_timing.mjs names
//                     them; default people), each timed from the click to its first rows
//   --wait S          seconds to wait at each step once the program is quiet (default 10), for the
//                     page's collector to run
//   --linger S        seconds more on the welcome page before the next reading (default 60)
//   --screenshots     save a screenshot at each step
//   --small NAME      the small tree switched to; by default "Royal 3010", the 3,010 people of the
//                     test files' royal92.ged, imported into the data folder when it is not there
//
//   --leave           the leave-and-switch case instead: the large tree opened, Review clicked and
//                     the tree closed --after seconds later (default 1) while its queue is still
//                     being worked out, the small tree opened and its Review timed from the click to
//                     its first rows; then the large tree opened again and its Review timed. The
//                     small tree's Review is first timed alone. --repeat K rounds (default 3).
//   --day M           the long day instead: rounds of (the large tree opened by its button, every
//                     view of --views, closed; the same with the small tree) for M minutes, the
//                     program's and the page's memory sampled every 2 s (--samples FILE writes them
//                     as CSV), and the page's memory after each close beside a fresh page's. The
//                     views default to people,tree,review,cleanup,places-map,places-resolve here.
//
// Uses build/wendrake, or $WENDRAKE_BINARY. Run it on a copy of a data folder. Give the load beside
// every figure: the lines carry the load average.

import os from 'node:os';
import { parseArgs } from 'node:util';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, descendants, sleep, repoDir } from '../e2e/harness.mjs';
import { importThroughPage, programMemory, settle } from '../e2e/large-tree.mjs';
import { VIEWS, timeView } from './window_views.mjs';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    tree: { type: 'string' },
    small: { type: 'string' },
    views: { type: 'string' },
    wait: { type: 'string', default: '10' },
    linger: { type: 'string', default: '60' },
    screenshots: { type: 'boolean', default: false },
    leave: { type: 'boolean', default: false },
    after: { type: 'string', default: '1' },
    repeat: { type: 'string', default: '3' },
    day: { type: 'string' },
    samples: { type: 'string' },
  },
});
if (!options.data) {
  console.error('usage: node bench/switch_memory.mjs --data DIR [--tree NAME] [--small NAME] [--leave | --day M] [--wait S]');
  process.exit(2);
}

const LONG = 30 * 60_000;
const SMALL = options.small ?? 'Royal 3010';
const SMALL_FILE = join(repoDir, 'tests/fixtures/gedcom/royal92.ged');
const EVERY_VIEW = 'people,tree,review,cleanup,places-map,places-resolve';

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

const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// Waits until the program is quiet and `wait` seconds more; answers both memories then (MB).
async function quietMemory(app, wait = Number(options.wait)) {
  await settle(app, { opened: true, timeoutMs: LONG });
  await sleep(wait * 1000);
  return { program: programMemory(app)?.currentMb ?? NaN, page: pageMemory(app) };
}

async function note(app, step, { wait = Number(options.wait) } = {}) {
  const { program, page } = await quietMemory(app, wait);
  console.log(`${step.padEnd(40)} program ${program.toFixed(0)} MB, page ${page.toFixed(0)} MB · load ${load()}`);
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot(`switch-${step.replace(/\W+/g, '-')}`)}`);
}

const view = (name) => {
  const found = VIEWS.find((v) => v.name === name);
  if (!found) throw new Error(`no view ${name}`);
  return found;
};

// The tree's button on the welcome page, clicked; answers once the canvas shows the tree.
async function openByClick(app, name) {
  await app.clickXPath(`//button[contains(@class,'tree-open')][contains(., '${name}')]`, { timeoutMs: LONG });
  await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n && !!document.querySelector('.tree-node'),
    { args: [name], timeoutMs: LONG });
}

async function closeByClick(app) {
  await app.clickXPath("//button[contains(@class,'tree-picker-button')]", { timeoutMs: LONG });
  await app.waitFor(() => !!document.querySelector('.tree-open'), { timeoutMs: LONG });
}

// The large tree and the small one, the small one imported when the data folder has none; the page
// is left on the welcome page, with no tree to open at the next start.
async function chooseTrees(app) {
  let trees = (await app.invoke('list_trees')).value;
  if (!trees.some((t) => t.name === SMALL)) {
    if (options.small) throw new Error(`no tree "${SMALL}"`);
    await importThroughPage(app, SMALL_FILE, SMALL);
    trees = (await app.invoke('list_trees')).value;
  }
  const large = options.tree
    ? trees.find((t) => t.name === options.tree)
    : [...trees].sort((a, b) => b.peopleCount - a.peopleCount)[0];
  if (!large) throw new Error('no such tree');
  const small = trees.find((t) => t.name === SMALL);
  // A tree deleted while it is the one opened last leaves none to open.
  const gone = await app.invoke('create_tree', { name: 'Switch bench (deleted)' });
  await app.invoke('set_last_opened_tree', { treeId: gone.value.id });
  await app.invoke('delete_tree', { treeId: gone.value.id });
  console.log(`large tree "${large.name}": ${large.peopleCount} people; small tree "${small.name}": ${small.peopleCount} people`);
  return { large, small };
}

// The first reading: the large tree in each view, closed, and the small tree in People.
async function closeAndLinger(app, { large }) {
  await app.invoke('set_last_opened_tree', { treeId: large.id });
  await app.reload({ timeoutMs: LONG });
  await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n,
    { args: [large.name], timeoutMs: LONG });
  await settle(app, { timeoutMs: LONG });
  await note(app, 'large tree on the canvas');
  for (const name of (options.views ?? 'people').split(',')) {
    const ms = await timeView(app, view(name), { timeoutMs: LONG });
    await note(app, `large tree in ${name} (${seconds(ms)})`);
  }
  await closeByClick(app);
  await note(app, 'closed (welcome page)');
  await note(app, `closed, ${options.linger} s later`, { wait: Number(options.linger) });
  await openByClick(app, SMALL);
  await timeView(app, view('people'), { timeoutMs: LONG });
  await note(app, 'small tree in People');
}

// The small tree's Review just after the large one's was left with its queue still being worked out.
async function leaveAndSwitch(app, { large }) {
  const review = view('review');
  await openByClick(app, SMALL);
  await settle(app, { opened: true, timeoutMs: LONG });
  console.log(`small tree's Review alone: ${seconds(await timeView(app, review))} · load ${load()}`);
  await closeByClick(app);
  for (let round = 1; round <= Number(options.repeat); round++) {
    await openByClick(app, large.name);
    await settle(app, { opened: true, timeoutMs: LONG });
    await app.clickXPath(review.clicks[0], { timeoutMs: LONG });
    await sleep(Number(options.after) * 1000);
    const stillWorking = await app.execute(() => !document.querySelector('.queue-row'));
    await closeByClick(app);
    await openByClick(app, SMALL);
    const small = await timeView(app, review, { timeoutMs: LONG });
    await closeByClick(app);
    await openByClick(app, large.name);
    const again = await timeView(app, review, { timeoutMs: LONG });
    await closeByClick(app);
    console.log(`round ${round}: the large tree left ${stillWorking ? 'before' : 'after'} its Review showed; ` +
      `the small tree's Review ${seconds(small)}, the large tree's again ${seconds(again)} · ` +
      `program peak ${programMemory(app)?.peakMb.toFixed(0) ?? '?'} MB · load ${load()}`);
    if (options.screenshots && round === 1) console.log(`  screenshot: ${await app.screenshot('switch-leave')}`);
  }
}

// The long day: both memories every 2 s, and the page's after each close against a fresh page's.
async function longDay(app, { large, small }) {
  const views = (options.views ?? EVERY_VIEW).split(',').map(view);
  const fresh = await quietMemory(app);
  console.log(`fresh page: page ${fresh.page.toFixed(0)} MB, program ${fresh.program.toFixed(0)} MB · load ${load()}`);
  const samples = [];
  let phase = 'welcome';
  const started = Date.now();
  const sampler = setInterval(() => {
    const program = programMemory(app)?.currentMb ?? NaN;
    samples.push({ s: (Date.now() - started) / 1000, program, page: pageMemory(app), phase, load: os.loadavg()[0] });
  }, 2000);
  const closes = [];
  try {
    const end = started + Number(options.day) * 60_000;
    for (let round = 1; Date.now() < end; round++) {
      const line = [];
      for (const tree of [large, small]) {
        phase = `${tree === large ? 'large' : 'small'} open`;
        await openByClick(app, tree.name);
        for (const v of views) {
          phase = `${tree === large ? 'large' : 'small'} ${v.name}`;
          await timeView(app, v, { timeoutMs: LONG });
        }
        phase = `${tree === large ? 'large' : 'small'} closed`;
        await closeByClick(app);
        const after = await quietMemory(app);
        closes.push({ round, tree: tree === large ? 'large' : 'small', page: after.page, program: after.program });
        line.push(`${tree === large ? 'large' : 'small'} closed: page ${after.page.toFixed(0)} MB (${(after.page - fresh.page >= 0 ? '+' : '')}${(after.page - fresh.page).toFixed(0)}), program ${after.program.toFixed(0)} MB`);
        phase = 'welcome';
      }
      console.log(`round ${round} (${((Date.now() - started) / 60_000).toFixed(1)} min): ${line.join('; ')} · load ${load()}`);
    }
  } finally {
    clearInterval(sampler);
  }
  const most = (list, key) => Math.max(...list.map((x) => x[key]).filter(Number.isFinite));
  const over = samples.filter((x) => x.program + x.page > 2048).length;
  const worst = closes.reduce((a, b) => (b.page > a.page ? b : a), closes[0]);
  console.log(`samples ${samples.length}: page up to ${most(samples, 'page').toFixed(0)} MB, program up to ${most(samples, 'program').toFixed(0)} MB, ` +
    `both together up to ${Math.max(...samples.map((x) => x.program + x.page)).toFixed(0)} MB, over 2 GB in ${over}`);
  console.log(`after a close: page ${Math.min(...closes.map((c) => c.page)).toFixed(0)}-${worst.page.toFixed(0)} MB ` +
    `(fresh ${fresh.page.toFixed(0)} MB; worst +${(worst.page - fresh.page).toFixed(0)} MB, round ${worst.round}, ${worst.tree}); ` +
    `within 200 MB of fresh in ${closes.filter((c) => c.page - fresh.page <= 200).length} of ${closes.length} closes`);
  if (options.samples) {
    writeFileSync(options.samples, 'seconds,program_mb,page_mb,load1,phase\n' +
      samples.map((x) => `${x.s.toFixed(1)},${x.program.toFixed(0)},${x.page.toFixed(0)},${x.load.toFixed(2)},${x.phase}`).join('\n') + '\n');
    console.log(`samples written to ${options.samples}`);
  }
}

// The page starts on the welcome page, freshly, once the trees are chosen.
let app = await startApp({ dataHome: options.data });
let trees;
try {
  trees = await chooseTrees(app);
} finally {
  await app.quit();
}
app = await startApp({ dataHome: options.data });
try {
  await app.session('POST', '/timeouts', { script: LONG });
  if (options.leave) {
    await leaveAndSwitch(app, trees);
  } else if (options.day) {
    await longDay(app, trees);
  } else {
    await closeAndLinger(app, trees);
  }
  const program = programMemory(app);
  if (program) console.log(`program peak memory (VmHWM): ${program.peakMb.toFixed(0)} MB`);
} finally {
  await app.quit();
}
