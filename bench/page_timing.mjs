#!/usr/bin/env node
// Times the tree views' large commands end to end in the real window: the command, the transfer of
// its answer to the page and the page's parse, through window.wendrakeShell.invoke exactly as the
// views call it. Prints each answer's size, time and MB/s, then the program's peak memory.
//
//   node bench/page_timing.mjs                       # imports a generated 100,000-person tree first
//   node bench/page_timing.mjs --people 20000        # ... of another size (600000: a file of just
//                                                    # under the 100 MB import limit); the preview
//                                                    # and the import are timed too
//   node bench/page_timing.mjs --data DIR            # a data folder (XDG_DATA_HOME) holding a tree;
//                                                    # the largest tree is timed, or --tree NAME
//   --keep DIR        import into DIR and keep it, for later runs with --data DIR
//   --repeat K        run each command K times (default 1) and print every run
//   --commands a,b    only these commands
//   --split           also split each time into reply message, fetch and parse (the page's own steps;
//                     for a listing that streams, the reply comes when it starts and the fetch
//                     includes waiting for the runs still being written)
//   --in-flight K     with --split: parts taken at once (default 16, as the page script does)
//
// Uses build/wendrake, or $WENDRAKE_BINARY. The program is restarted after an import, so that its
// peak memory is that of opening the views only.

import { parseArgs } from 'node:util';
import { existsSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, makeTempDir, removeDir } from '../e2e/harness.mjs';
import { writeLargeGedcom, importThroughPage, phasesNote, programMemory, settle } from '../e2e/large-tree.mjs';
import { loadavg } from 'node:os';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    keep: { type: 'string' },
    tree: { type: 'string' },
    people: { type: 'string', default: '100000' },
    repeat: { type: 'string', default: '1' },
    commands: { type: 'string' },
    split: { type: 'boolean', default: false },
    'in-flight': { type: 'string', default: '16' },
  },
});

const reviewQuery = (category, sort) => ({ category, showClosed: false, sort, locale: 'en-US' });

const COMMANDS = [
  ['list_people', (treeId) => ({ treeId, search: null })],
  ['load_tree_core', (treeId) => ({ treeId })],
  ['list_issues', (treeId) => ({ treeId })],
  ['get_place_resolution_summary', (treeId) => ({ treeId })],
  ['list_place_review_items', (treeId) => ({ treeId, filter: {} })],
  ['get_place_map', (treeId) => ({ treeId, filter: { eventKinds: [] } })],
  // What the map view reads instead: the compact map, kept by the program for the people asked next.
  ['get_place_map_compact', (treeId) => ({ treeId, filter: { eventKinds: [] } })],
  // The People view's windows: its first rows, rows far down the list, and a search (name@case).
  ['list_people_window', (treeId) => ({ treeId, query: null, personIds: null, offset: 0, limit: 200 })],
  ['list_people_window@far', (treeId, tree) =>
    ({ treeId, query: null, personIds: null, offset: Math.max(tree.peopleCount - 200, 0), limit: 200 })],
  ['list_people_window@search', (treeId) => ({ treeId, query: 'ann', personIds: null, offset: 0, limit: 200 })],
  // What the Cleanup view shows: the records of each category and the separate branches.
  ['list_cleanup_suggestions', (treeId) => ({ treeId, locale: 'en-US' })],
  // Review's first window (the list worked out and kept), then another filter and sort.
  ['list_issue_window', (treeId) => ({ treeId, query: reviewQuery('all', 'severity'), start: 0, count: 200, key: null })],
  ['list_issue_window@filter', (treeId) =>
    ({ treeId, query: reviewQuery('relationships', 'effort'), start: 0, count: 200, key: null })],
];
const chosen = options.commands ? new Set(options.commands.split(',')) : null;
const commands = COMMANDS.filter(([name]) => !chosen || chosen.has(name));

const LONG = 30 * 60_000;

// The load average over 1, 5 and 15 minutes, for the figures beside it.
const load = () => loadavg().map((l) => l.toFixed(1)).join(' / ');

async function start(dataHome) {
  const app = await startApp({ dataHome });
  // Some of these commands run for minutes on a large tree before they are made fast.
  await app.session('POST', '/timeouts', { script: LONG });
  // The page opens the last tree at start and draws it for a while: the commands are timed after
  // that, alone, not racing it.
  await settle(app);
  return app;
}

// The tree to time: the named one, else the one with the most people.
async function pickTree(app) {
  const trees = await app.invoke('list_trees');
  if (!trees.ok) throw new Error(`list_trees: ${trees.error.text}`);
  const list = trees.value.filter((t) => !options.tree || t.name === options.tree);
  list.sort((a, b) => b.peopleCount - a.peopleCount);
  return list[0] ?? null;
}

// One command through the page's invoke; the size is that of the answer as JSON text (UTF-8).
function timeInvoke(app, command, args) {
  return app.executeAsync(async (c, a) => {
    const t0 = performance.now();
    const value = await window.wendrakeShell.invoke(c, a);
    const ms = performance.now() - t0;
    // Item by item, so that a list of gigabytes is never made into one string here.
    const encoder = new TextEncoder();
    const size = (v) => encoder.encode(JSON.stringify(v)).length;
    const bytes = Array.isArray(value)
      ? value.reduce((sum, item) => sum + size(item), Math.max(value.length - 1, 0) + 2)
      : size(value);
    return { ms, bytes, items: Array.isArray(value) ? value.length : null };
  }, command, args);
}

// The same command in the page's own steps, each timed alone: the reply message; then, for a large
// answer, the same answer twice (the command runs twice): once taken and parsed part by part as the
// page script does it, with `inFlight` parts on their way (the end-to-end figure), and once step by
// step — every part carried into the page first, then every part parsed — to show where the time goes.
function timeSteps(app, command, args, inFlight) {
  return app.executeAsync(async (c, a, k) => {
    // The shell's reply comes as the rejection's message (an empty one: no part), as the page script reads it.
    const post = (message) => window.webkit.messageHandlers.wendrake.postMessage(message).then(
      () => { throw new Error('a reply came as a value'); },
      (error) => (error.message === '' ? null : error.message));
    const ask = async () => {
      const t0 = performance.now();
      const reply = await post({ command: c, args: a });
      return { reply, ms: performance.now() - t0 };
    };
    const first = await ask();
    const head = JSON.parse(first.reply.length > 4096 ? '{"ok":true}' : first.reply);
    const out = { messageMs: first.ms, parts: 0, chars: 0, pipeMs: 0, carryMs: 0, parseMs: 0, streamed: false };
    if (typeof head.stream === 'string') {
      // A listing that streams: runs until the last part (the rest of the answer); the reply came
      // once the first runs were written, and the later ones may still be on their way.
      const take = (token, i) => post({ command: '__answer_part', args: { token, part: i } });
      const isLast = (text) => typeof text !== 'string' || !text.startsWith('[');
      out.streamed = true;
      const tp = performance.now();
      const pending = [];
      let next = 0;
      const start = () => {
        pending[next] = take(head.stream, next);
        next += 1;
      };
      while (next < k) start();
      for (let i = 0; ; i++) {
        const text = await pending[i];
        pending[i] = null;
        if (typeof text !== 'string') throw new Error(`part ${i} of the stream is missing`);
        out.chars += text.length;
        out.parts += 1;
        JSON.parse(text);
        if (isLast(text)) break;
        start();
      }
      out.pipeMs = performance.now() - tp;

      // Step by step, on a second run of the command: every part carried first, then every part parsed.
      const again = JSON.parse((await ask()).reply);
      const carried = [];
      let taken = 0;
      let end = Infinity;
      const tc = performance.now();
      await Promise.all(Array.from({ length: k }, async () => {
        while (taken < end) {
          const i = taken++;
          const text = await take(again.stream, i);
          if (i < end) carried[i] = text;
          if (isLast(text)) end = Math.min(end, i + 1);
        }
      }));
      const tj = performance.now();
      carried.slice(0, end).forEach((text) => JSON.parse(text));
      const te = performance.now();
      Object.assign(out, { carryMs: tj - tc, parseMs: te - tj });
      return out;
    }
    if (typeof head.fetch !== 'string') {
      const t = performance.now();
      JSON.parse(first.reply);
      out.parseMs = performance.now() - t;
      out.chars = first.reply.length;
      return out;
    }
    const take = (reply, i) => post({ command: '__answer_part', args: { token: reply.fetch, part: i } });
    const lists = Array.isArray(head.lists) ? head.lists : [];
    const headParts = head.list === true ? 0 : lists.length > 0 ? head.head : head.parts;
    const parsePart = (i, text, texts) => {
      if (i >= headParts) return JSON.parse(text);
      texts.push(text);
      return i === headParts - 1 ? JSON.parse(texts.join('')) : null;
    };
    out.parts = head.parts;

    // As the page does it.
    const tp = performance.now();
    const pending = [];
    let next = 0;
    const start = () => {
      pending[next] = take(head, next);
      next += 1;
    };
    while (next < head.parts && next < k) start();
    const texts = [];
    for (let i = 0; i < head.parts; i++) {
      const text = await pending[i];
      pending[i] = null;
      if (next < head.parts) start();
      out.chars += text.length;
      parsePart(i, text, texts);
    }
    out.pipeMs = performance.now() - tp;

    // Step by step, on a second run of the command.
    const again = JSON.parse((await ask()).reply);
    const carried = [];
    next = 0;
    const tc = performance.now();
    await Promise.all(Array.from({ length: Math.min(k, again.parts) }, async () => {
      while (next < again.parts) {
        const i = next++;
        carried[i] = await take(again, i);
      }
    }));
    const tj = performance.now();
    const joined = [];
    carried.forEach((text, i) => parsePart(i, text, joined));
    const te = performance.now();
    Object.assign(out, { carryMs: tj - tc, parseMs: te - tj });
    return out;
  }, command, args, inFlight);
}

const mb = (bytes) => bytes / 1e6;
const pad = (text, width) => String(text).padEnd(width);
const num = (value, digits = 0) => value.toFixed(digits).padStart(9);

async function main() {
  let dataHome = options.data ?? options.keep;
  let scratch = null;
  if (!dataHome) {
    dataHome = scratch = makeTempDir('wendrake-timing-');
  } else {
    mkdirSync(dataHome, { recursive: true });
  }
  try {
    let app = await start(dataHome);
    let tree = await pickTree(app);
    if (!tree) {
      const people = Number(options.people);
      const file = join(dataHome, `generated-${people}.ged`);
      console.log(`writing a ${people}-person GEDCOM file and importing it ...`);
      writeLargeGedcom(file, { people });
      console.log(`file: ${(statSync(file).size / 1e6).toFixed(1)} MB`);
      // The import dialog's preview first, as a user meets it.
      const p0 = Date.now();
      const preview = await app.invoke('preview_gedcom', { path: file });
      if (!preview.ok) throw new Error(`preview_gedcom: ${preview.error.text}`);
      console.log(`preview: ${((Date.now() - p0) / 1000).toFixed(1)} s (${preview.value.peopleCount} people); load ${load()}`);
      const t0 = Date.now();
      const phases = [];
      await importThroughPage(app, file, options.tree ?? `Timing ${people}`, { timeoutMs: LONG, phases });
      console.log(`import: ${((Date.now() - t0) / 1000).toFixed(1)} s; load ${load()}`);
      console.log(`  as the page saw its progress: ${phasesNote(phases)}`);
      rmSync(file, { force: true });
      await app.quit();
      app = await start(dataHome);
      tree = await pickTree(app);
    }
    console.log(`tree "${tree.name}": ${tree.peopleCount} people`);
    console.log(`${pad('command', 30)}${'MB'.padStart(9)}${'ms'.padStart(9)}${'MB/s'.padStart(9)}`);
    for (const [command, args] of commands) {
      for (let run = 0; run < Number(options.repeat); run++) {
        const timed = await timeInvoke(app, command.split('@')[0], args(tree.id, tree));
        if (!timed.ok) {
          console.log(`${pad(command, 30)} failed: ${timed.error.text}`);
          break;
        }
        const { ms, bytes, items } = timed.value;
        const count = items === null ? '' : `  (${items} items)`;
        console.log(`${pad(command, 30)}${num(mb(bytes), 1)}${num(ms)}${num(mb(bytes) / (ms / 1000), 1)}${count}`);
      }
      if (options.split) {
        const steps = await timeSteps(app, command.split('@')[0], args(tree.id, tree), Number(options['in-flight']))
          .catch((error) => ({ ok: false, error: { text: String(error) } }));
        if (!steps.ok) {
          console.log(`  split failed: ${steps.error.text}`);
          // Whether the page lived through it tells a failed step from a lost web process.
          const alive = await app.execute(() => location.href).catch((error) => ({ value: String(error) }));
          console.log(`  the page after it: ${JSON.stringify(alive.value)}`);
        }
        if (steps.ok) {
          const s = steps.value;
          const rate = (ms) => (ms > 0 ? (s.chars / 1e6 / (ms / 1000)).toFixed(0) : '-');
          console.log(`  reply message ${s.messageMs.toFixed(0)} ms${s.streamed ? ' (the stream starts)' : ''}; ` +
            `${(s.chars / 1e6).toFixed(1)} M characters in ${s.parts} parts`);
          console.log(`  taken and parsed as the page does it: ${s.pipeMs.toFixed(0)} ms (${rate(s.pipeMs)} M chars/s)`);
          console.log(`  step by step: carry ${s.carryMs.toFixed(0)} ms (${rate(s.carryMs)} M chars/s), ` +
            `JSON.parse ${s.parseMs.toFixed(0)} ms (${rate(s.parseMs)} M chars/s)`);
        }
      }
    }
    const memory = programMemory(app);
    if (memory) {
      console.log(`program peak memory (VmHWM): ${memory.peakMb.toFixed(0)} MB, now ${memory.currentMb.toFixed(0)} MB`);
    }
    await app.quit();
  } finally {
    if (scratch && existsSync(scratch)) removeDir(scratch);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
