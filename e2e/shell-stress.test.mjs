// End to end: the page's engine under a long run of large answers of random sizes, interleaved with
// imports, reloads (some while answers are on their way) and tree switches, on a machine kept busy.
// The program and its page's process must live through all of it: the program's exit and its own
// word on a page process that ended are watched after every step, not only the steps' outcomes.
//
// By default the run lasts about two minutes and at least 300 answers. A longer one on request:
//   WENDRAKE_STRESS_MINUTES=30 node --test e2e/shell-stress.test.mjs
// WENDRAKE_STRESS_SEED repeats a run's choices; WENDRAKE_STRESS_LOAD sets how many busy loops
// run beside the program (default 2).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, makeTempDir, programProcess, removeDir, running, sleep, startApp } from './harness.mjs';
import { random, writeLargeGedcom, importThroughPage } from './large-tree.mjs';

const minutes = Number(process.env.WENDRAKE_STRESS_MINUTES ?? 0);
const runMs = minutes > 0 ? minutes * 60_000 : 120_000;
const leastAnswers = minutes > 0 ? 0 : 300;
const seed = Number(process.env.WENDRAKE_STRESS_SEED ?? Date.now() % 1_000_000);
const busyLoops = Number(process.env.WENDRAKE_STRESS_LOAD ?? 2);
// The longest any one wait of a step may last. A step's answers and imports are of a few thousand
// people and take seconds even on a busy machine; the bound is there so that a step that never ends
// fails with its name, the counts and the program's own words well inside the test runner's time-out
// for the whole file (scripts/test.sh: 300 s), instead of that time-out's bare message. WebDriver's
// own wait for a page to load (before a refresh returns, and before a script runs during a
// navigation) is held to the same bound: its default is as long as the runner's whole limit.
const STEP_WAIT_MS = 120_000;

test('the program and its page live through hundreds of large answers, imports, reloads and switches', async (t) => {
  const dir = makeTempDir();
  const status = join(dir, 'status');
  const errors = join(dir, 'stderr');
  const wrapper = join(dir, 'wendrake-wrapper');
  // The program's exit status and standard error, whatever ends it.
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@" 2>>"${errors}"\necho $? > "${status}"\n`, { mode: 0o755 });
  const rnd = random(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const between = (low, high) => low + Math.floor(rnd() * (high - low + 1));
  t.diagnostic(`seed ${seed}, ${Math.round(runMs / 60_000)} min, ${busyLoops} busy loops`);

  const loops = [];
  for (let i = 0; i < busyLoops; i += 1) loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  const app = await startApp({ program: wrapper });
  await app.session('POST', '/timeouts', { script: 30_000, pageLoad: STEP_WAIT_MS });
  const counts = { answers: 0, bytesApprox: 0, imports: 0, reloads: 0, reloadsMidAnswer: 0, switches: 0 };
  try {
    const pid = programProcess(app);
    assert.ok(pid, 'the program runs below the driver');
    const stderr = () => (existsSync(errors) ? readFileSync(errors, 'utf8') : '');
    // After every step: the program still runs and has not seen its page's process end.
    const alive = (step) => {
      const ended = existsSync(status) ? readFileSync(status, 'utf8').trim() : null;
      assert.equal(ended, null, `the program ended (status ${ended}) during ${step}\n${stderr()}\n${JSON.stringify(counts)}`);
      assert.ok(running(pid), `the program is gone after ${step}\n${stderr()}`);
      assert.doesNotMatch(stderr(), /the page's process ended/, `during ${step}: ${JSON.stringify(counts)}`);
    };
    // Only the new document is waited for: answers, imports and switches go on while it settles.
    const reload = async () => {
      await app.reload({ until: 'document', timeoutMs: STEP_WAIT_MS });
      counts.reloads += 1;
    };

    // The trees answers are asked of: the first import as a user's first (a file of 2,300 people).
    const trees = [];
    const pending = new Map(); // name -> people, imports on their way
    let fileNumber = 0;
    const newFile = (people) => {
      fileNumber += 1;
      const file = join(dir, `tree-${fileNumber}.ged`);
      writeLargeGedcom(file, { people, seed: seed + fileNumber });
      return { file, name: `Stress ${fileNumber}` };
    };
    {
      const { file, name } = newFile(2300);
      trees.push({ id: await importThroughPage(app, file, name, { timeoutMs: STEP_WAIT_MS }), name, people: 2300 });
      counts.imports += 1;
      alive('the first import');
    }
    const startImport = async () => {
      const people = between(1500, minutes > 0 ? 20_000 : 7000);
      const { file, name } = newFile(people);
      pending.set(name, people);
      // Not waited for here: answers, reloads and switches go on while it runs.
      await app.execute((path, n) => {
        const progress = window.wendrakeShell.channel(() => {});
        window.wendrakeShell.invoke('import_gedcom', { path, name: n, onProgress: progress }).catch(() => {});
      }, file, name);
    };
    const collectImports = async () => {
      if (pending.size === 0) return;
      const listed = await app.invoke('list_trees');
      assert.equal(listed.ok, true, JSON.stringify(listed.error));
      for (const tree of listed.value) {
        if (pending.get(tree.name) === tree.peopleCount) {
          trees.push({ id: tree.id, name: tree.name, people: tree.peopleCount });
          pending.delete(tree.name);
          counts.imports += 1;
        }
      }
    };

    // A batch of answers asked at once; each is checked against the tree it came from. Each batch
    // keeps its results under its own number: a batch of a page being left is still answered (the
    // program tells it the page has been reloaded) once the next page is in, and its script's
    // `window` is then the next page's, where a batch of that page may be waiting for its own.
    let batchNumber = 0;
    const startBatch = async () => {
      batchNumber += 1;
      const calls = [];
      for (let i = between(2, 6); i > 0; i -= 1) {
        const tree = pick(trees);
        const kind = pick(['people', 'people', 'search', 'core', 'relationships', 'issues']);
        calls.push({ kind, tree, search: kind === 'search' ? pick('aeilnorstu') + pick(['', ...'aeilnorstu']) : null });
      }
      await app.execute((number, asked) => {
        const command = { people: 'list_people', search: 'list_people', core: 'load_tree_core',
          relationships: 'list_relationships', issues: 'list_issues' };
        window.__batches ??= {};
        Promise.allSettled(asked.map(({ kind, treeId, search }) => {
          const args = kind === 'people' || kind === 'search' ? { treeId, search } : { treeId };
          return window.wendrakeShell.invoke(command[kind], args);
        })).then((settled) => {
          window.__batches ??= {};
          window.__batches[number] = settled.map((s) => {
            if (s.status === 'rejected') return { error: String(s.reason?.message ?? s.reason) };
            const v = s.value;
            if (Array.isArray(v)) return { length: v.length, first: v[0]?.id ?? null };
            return { people: v.people?.length, relationships: v.relationships?.length };
          });
        });
      }, batchNumber, calls.map(({ kind, tree, search }) => ({ kind, treeId: tree.id, search })));
      return { number: batchNumber, calls };
    };
    const finishBatch = async ({ number, calls }) => {
      const results = await app.waitFor((n) => window.__batches?.[n], { args: [number], timeoutMs: STEP_WAIT_MS });
      results.forEach((r, i) => {
        const { kind, tree } = calls[i];
        assert.equal(r.error, undefined, `${kind} of ${tree.name}: ${r.error}`);
        if (kind === 'people') assert.equal(r.length, tree.people, `${kind} of ${tree.name}`);
        if (kind === 'search') assert.ok(r.length <= tree.people, `${kind} of ${tree.name}`);
        if (kind === 'core') assert.equal(r.people, tree.people, `${kind} of ${tree.name}`);
        if (kind === 'relationships' || kind === 'issues') assert.ok(r.length >= 0, `${kind} of ${tree.name}`);
        counts.answers += 1;
        // About 300 bytes a person in a listing, 400 in the core.
        counts.bytesApprox += kind === 'core' ? tree.people * 400 : (r.length ?? 0) * 300;
      });
    };

    // One step of the run, chosen by `roll`; answers what it did. `doing` names the step under way,
    // for the message of one that fails.
    let doing = '';
    const runStep = async (roll) => {
      if (roll < 0.08 && pending.size < 2) {
        doing = 'starting an import';
        await startImport();
        return 'an import';
      }
      if (roll < 0.16) {
        doing = 'a reload while answers are on their way';
        await startBatch();
        await sleep(between(0, 400));
        await reload();
        counts.reloadsMidAnswer += 1;
        return 'a reload while answers are on their way';
      }
      if (roll < 0.22) {
        doing = 'a reload';
        await reload();
        return 'a reload';
      }
      if (roll < 0.30) {
        const tree = pick(trees);
        doing = `a switch to ${tree.name}`;
        // The page that is going away may still have its own choice of the last tree on its way
        // (it records the tree it restored); the switch is made again when that one came later.
        let shown = null;
        for (let attempt = 1; shown !== tree.name; attempt += 1) {
          assert.ok(attempt <= 5, `the page kept opening ${shown} instead of ${tree.name}`);
          if (attempt > 1) t.diagnostic(`switch to ${tree.name}: the page opened ${shown}; again`);
          const set = await app.invoke('set_last_opened_tree', { treeId: tree.id });
          assert.equal(set.ok, true, JSON.stringify(set.error));
          await reload();
          shown = await app.waitFor((names) => {
            const text = document.querySelector('.tree-picker-name')?.textContent;
            return names.includes(text) ? text : null;
          }, { args: [trees.map((each) => each.name)], timeoutMs: STEP_WAIT_MS });
        }
        counts.switches += 1;
        return `a switch to ${tree.name} (${tree.people} people)`;
      }
      doing = 'a batch of answers';
      await finishBatch(await startBatch());
      return 'a batch of answers';
    };

    const started = Date.now();
    const recent = []; // the last steps done and their seconds, for the message of one that fails
    let step = 0;
    while (Date.now() - started < runMs || counts.answers < leastAnswers) {
      step += 1;
      let what;
      const stepStarted = Date.now();
      try {
        what = await runStep(rnd());
        doing = `the imports after step ${step} (${what})`;
        await collectImports();
      } catch (error) {
        // A step that failed because the program or its page's process died says so first.
        alive(`step ${step}, ${doing}`);
        await app.screenshot('shell-stress-failed').catch(() => {});
        const said = `\nduring step ${step}, ${doing}, after ${((Date.now() - stepStarted) / 1000).toFixed(1)} s: ` +
          `${JSON.stringify(counts)}\nthe steps before: ${recent.join('; ')}\n${stderr()}`;
        // An assertion's report is its stack, written when it was made: the step goes into both.
        const before = error.message;
        error.message += said;
        if (typeof error.stack === 'string') error.stack = error.stack.replace(before, error.message);
        throw error;
      }
      alive(`step ${step}, ${what}`);
      recent.push(`${step} ${what} ${((Date.now() - stepStarted) / 1000).toFixed(1)} s`);
      if (recent.length > 6) recent.shift();
      if (step % 25 === 0) t.diagnostic(`${Math.round((Date.now() - started) / 1000)} s: ${JSON.stringify(counts)}`);
    }
    // The imports still on their way end too, and the program with them still running.
    const deadline = Date.now() + STEP_WAIT_MS;
    while (pending.size > 0 && Date.now() < deadline) {
      await sleep(500);
      await collectImports();
      alive('the last imports');
    }
    assert.equal(pending.size, 0, `imports never ended: ${[...pending.keys()]}`);
    t.diagnostic(`survived: ${JSON.stringify(counts)} in ${Math.round((Date.now() - started) / 1000)} s`);
    await app.screenshot('shell-stress-end');
  } finally {
    for (const loop of loops) loop.kill('SIGKILL');
    await app.quit();
    removeDir(dir);
  }
});
