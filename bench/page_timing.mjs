#!/usr/bin/env node
// Times the tree views' large commands end to end in the real window: the command, the transfer of
// its answer to the page and the page's parse, through window.wendrakeShell.invoke exactly as the
// views call it. Prints each answer's size, time and MB/s, then the program's peak memory.
//
//   node bench/page_timing.mjs                       # imports a generated 100,000-person tree first
//   node bench/page_timing.mjs --people 20000        # ... of another size
//   node bench/page_timing.mjs --data DIR            # a data folder (XDG_DATA_HOME) holding a tree;
//                                                    # the largest tree is timed, or --tree NAME
//   --keep DIR        import into DIR and keep it, for later runs with --data DIR
//   --repeat K        run each command K times (default 1) and print every run
//   --commands a,b    only these commands
//   --split           also split each time into reply message, fetch and parse (the page's own steps)
//
// Uses build/wendrake, or $WENDRAKE_BINARY. The program is restarted after an import, so that its
// peak memory is that of opening the views only.

import { parseArgs } from 'node:util';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, makeTempDir, removeDir } from '../e2e/harness.mjs';
import { writeLargeGedcom, importThroughPage, programMemory } from '../e2e/large-tree.mjs';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    keep: { type: 'string' },
    tree: { type: 'string' },
    people: { type: 'string', default: '100000' },
    repeat: { type: 'string', default: '1' },
    commands: { type: 'string' },
    split: { type: 'boolean', default: false },
  },
});

const COMMANDS = [
  ['list_people', (treeId) => ({ treeId, search: null })],
  ['load_tree_core', (treeId) => ({ treeId })],
  ['list_issues', (treeId) => ({ treeId })],
  ['get_place_resolution_summary', (treeId) => ({ treeId })],
  ['list_place_review_items', (treeId) => ({ treeId, filter: {} })],
  ['get_place_map', (treeId) => ({ treeId, filter: { eventKinds: [] } })],
];
const chosen = options.commands ? new Set(options.commands.split(',')) : null;
const commands = COMMANDS.filter(([name]) => !chosen || chosen.has(name));

const LONG = 30 * 60_000;

async function start(dataHome) {
  const app = await startApp({ dataHome });
  // Some of these commands run for minutes on a large tree before they are made fast.
  await app.session('POST', '/timeouts', { script: LONG });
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
    const bytes = new TextEncoder().encode(JSON.stringify(value)).length;
    return { ms, bytes };
  }, command, args);
}

// The same command in the page's own steps: the reply message, the fetch of a large answer (when
// the reply names one) and the parse, each timed alone.
function timeSteps(app, command, args) {
  return app.executeAsync(async (c, a) => {
    const t0 = performance.now();
    const reply = await window.webkit.messageHandlers.wendrake.postMessage({ command: c, args: a });
    const t1 = performance.now();
    const head = JSON.parse(reply.length > 4096 ? '{"ok":true}' : reply);
    let text = reply;
    if (typeof head.fetch === 'string') {
      const parts = [];
      for (let i = 0; i < head.parts; i++) {
        parts.push(fetch(`wendrake://app/__answer/${head.fetch}/${i}`, { cache: 'no-store' })
          .then((r) => new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text()));
      }
      text = (await Promise.all(parts)).join('');
    }
    const t2 = performance.now();
    const value = JSON.parse(text);
    const t3 = performance.now();
    return { messageMs: t1 - t0, fetchMs: t2 - t1, parseMs: t3 - t2, ok: value.ok !== false, chars: text.length };
  }, command, args);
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
      const t0 = Date.now();
      await importThroughPage(app, file, options.tree ?? `Timing ${people}`, { timeoutMs: LONG });
      console.log(`import: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
      rmSync(file, { force: true });
      await app.quit();
      app = await start(dataHome);
      tree = await pickTree(app);
    }
    console.log(`tree "${tree.name}": ${tree.peopleCount} people`);
    console.log(`${pad('command', 30)}${'MB'.padStart(9)}${'ms'.padStart(9)}${'MB/s'.padStart(9)}`);
    for (const [command, args] of commands) {
      for (let run = 0; run < Number(options.repeat); run++) {
        const timed = await timeInvoke(app, command, args(tree.id));
        if (!timed.ok) {
          console.log(`${pad(command, 30)} failed: ${timed.error.text}`);
          break;
        }
        const { ms, bytes } = timed.value;
        console.log(`${pad(command, 30)}${num(mb(bytes), 1)}${num(ms)}${num(mb(bytes) / (ms / 1000), 1)}`);
      }
      if (options.split) {
        const steps = await timeSteps(app, command, args(tree.id));
        if (!steps.ok) console.log(`  split failed: ${steps.error.text}`);
        if (steps.ok) {
          const s = steps.value;
          console.log(`  reply message ${s.messageMs.toFixed(0)} ms, fetch ${s.fetchMs.toFixed(0)} ms, ` +
            `JSON.parse ${s.parseMs.toFixed(0)} ms (${(s.chars / 1e6).toFixed(1)} M characters)`);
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
