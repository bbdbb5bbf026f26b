// End-to-end: the largest tree a user can bring in. A generated GEDCOM file of just under the
// import limit (100 MB, 600,000 people) is previewed and imported through the page, then the tree
// opens on the canvas, in the People view, in the place resolver and in Review, and each shows its
// first rows.
// Slow by nature (one minute on a quiet machine, three at a load of 20): every wait is on a
// condition, with room for a busy machine. At its largest the program takes about 1.8 GB and its
// page's processes 1.7 GB (the resolver's queue, Review), and its data folder about 1 GB of disk.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage, openPeopleView, phasesNote, programMemory, webMemory } from './large-tree.mjs';

const PEOPLE = 600_000;
const IMPORT_LIMIT = 100_000_000;
const MINUTE = 60_000;

// It takes many minutes and several GB of memory, so the ordinary run leaves it out:
// WENDRAKE_E2E_LARGEST=1 runs it.
const skip = process.env.WENDRAKE_E2E_LARGEST === '1' ? false : 'set WENDRAKE_E2E_LARGEST=1 to run it';

// The time since `started`, for the test's notes.
const seconds = (started) => `${((Date.now() - started) / 1000).toFixed(1)} s`;

// The load average over 1, 5 and 15 minutes: the times noted depend on what else the machine runs.
const load = () => `load ${loadavg().map((l) => l.toFixed(1)).join(' / ')}`;

// The program's and its page's memory now, and the load, for the test's notes.
function memoryNote(app) {
  const program = programMemory(app);
  const page = webMemory(app);
  return `program ${program ? program.currentMb.toFixed(0) : '?'} MB (peak ${program ? program.peakMb.toFixed(0) : '?'} MB), ` +
    `web processes ${page.currentMb.toFixed(0)} MB; ${load()}`;
}

test('a 100 MB GEDCOM imports and opens on the canvas, in People, the resolver and Review', { timeout: 90 * MINUTE, skip }, async (t) => {
  const app = await startApp();
  try {
    await app.session('POST', '/timeouts', { script: 20 * MINUTE });
    const file = join(app.dataHome, 'largest.ged');
    writeLargeGedcom(file, { people: PEOPLE });
    const size = statSync(file).size;
    // Just under the limit: the largest file the import takes.
    assert.ok(size <= IMPORT_LIMIT && size > 0.95 * IMPORT_LIMIT, `${size} bytes`);

    const previewStarted = Date.now();
    const preview = await app.invoke('preview_gedcom', { path: file });
    assert.ok(preview.ok, JSON.stringify(preview.error));
    assert.equal(preview.value.peopleCount, PEOPLE);
    t.diagnostic(`preview: ${((Date.now() - previewStarted) / 1000).toFixed(1)} s, ${preview.value.relationshipCount} links; ${load()}`);

    const importStarted = Date.now();
    const phases = [];
    const treeId = await importThroughPage(app, file, 'Largest family', { timeoutMs: 60 * MINUTE, phases });
    t.diagnostic(`import: ${((Date.now() - importStarted) / 1000).toFixed(1)} s (${phasesNote(phases)}); ${load()}`);

    // Opened the way a user comes back to it: the last opened tree, on a fresh page, on the canvas.
    await app.invoke('set_last_opened_tree', { treeId });
    const openStarted = Date.now();
    await app.reload({ timeoutMs: 10 * MINUTE });
    await app.waitFor(
      (name) => window.wendrakeShell && document.querySelector('.tree-picker-name')?.textContent === name &&
        document.querySelector('.tree-node'),
      { args: ['Largest family'], timeoutMs: 10 * MINUTE },
    );
    t.diagnostic(`tree on the canvas: ${((Date.now() - openStarted) / 1000).toFixed(1)} s after the reload`);
    const nodes = await app.execute(() => [...document.querySelectorAll('.tree-node')].length);
    assert.ok(nodes > 0);
    t.diagnostic(`screenshot: ${await app.screenshot('largest-tree-canvas')}`);
    t.diagnostic(`memory: ${memoryNote(app)}`);

    const peopleStarted = Date.now();
    const firstPeople = await openPeopleView(app, { people: PEOPLE, timeoutMs: 10 * MINUTE });
    t.diagnostic(`first people: ${seconds(peopleStarted)} after the click; ${firstPeople.slice(0, 3).join(', ')}`);
    t.diagnostic(`screenshot: ${await app.screenshot('largest-tree-people')}`);
    t.diagnostic(`memory: ${memoryNote(app)}`);

    const placesStarted = Date.now();
    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']", { timeoutMs: 5 * MINUTE });
    const places = await app.waitFor(
      () => {
        const entries = [...document.querySelectorAll('.resolver-queue li[aria-posinset]')];
        const rows = entries.slice(0, 5).map((e) => e.querySelector('strong').textContent);
        const progress = document.querySelector('.resolver-progress')?.textContent ?? '';
        if (rows.length === 0 || !/\d+ remaining/.test(progress)) return null;
        return { rows, progress, position: entries[0].getAttribute('aria-posinset'), size: entries[0].getAttribute('aria-setsize') };
      },
      { timeoutMs: 20 * MINUTE },
    );
    const remaining = Number(/(\d+) remaining/.exec(places.progress)?.[1]);
    // Every person has a placed birth, so the queue is at least as long as the tree.
    assert.ok(remaining >= PEOPLE, places.progress);
    assert.equal(places.position, '1');
    assert.equal(Number(places.size), remaining);
    assert.ok(places.rows.every((row) => row.length > 0), JSON.stringify(places.rows));
    t.diagnostic(`first places: ${seconds(placesStarted)} after the click; ${places.rows.slice(0, 3).join(' | ')}; ${places.progress}`);
    t.diagnostic(`screenshot: ${await app.screenshot('largest-tree-places')}`);
    t.diagnostic(`memory: ${memoryNote(app)}`);

    // The queue is longer than WebKit lays out (2^25 px): scrolled to its end, the last entry shows
    // whole at the bottom of the list.
    await app.execute(() => {
      const list = document.querySelector('.resolver-queue');
      list.scrollTop = list.scrollHeight;
    });
    const last = await app.waitFor(
      (count) => {
        const list = document.querySelector('.resolver-queue');
        const entry = list.querySelector(`li[aria-posinset="${count}"]`);
        if (!entry?.querySelector('strong')?.textContent || entry.querySelector('[aria-busy]')) return null;
        const inList = list.getBoundingClientRect();
        const at = entry.getBoundingClientRect();
        return { visible: at.top >= inList.top - 1 && at.bottom <= inList.bottom + 1, place: entry.querySelector('strong').textContent };
      },
      { args: [remaining], timeoutMs: 5 * MINUTE },
    );
    assert.ok(last.visible, JSON.stringify(last));
    // The list reaches below the window: the window is scrolled to the list's end, so that the
    // screenshot shows the entry the check found.
    const inWindow = await app.waitFor(
      (count) => {
        const list = document.querySelector('.resolver-queue');
        list.scrollIntoView({ block: 'end' });
        const at = list.querySelector(`li[aria-posinset="${count}"]`)?.getBoundingClientRect();
        return at && at.top >= 0 && at.bottom <= window.innerHeight ? { top: at.top, bottom: at.bottom } : null;
      },
      { args: [remaining], timeoutMs: MINUTE },
    );
    t.diagnostic(`last entry of ${remaining}: ${last.place} (${Math.round(inWindow.top)}-${Math.round(inWindow.bottom)} px in the window); ` +
      `screenshot: ${await app.screenshot('largest-tree-places-end')}`);
    await app.execute(() => document.querySelector('h1')?.scrollIntoView({ block: 'start' }));

    // Review last: its issue list and the full records are the largest the page holds.
    const reviewStarted = Date.now();
    await app.clickXPath("//nav//button[starts-with(@aria-label,'Review')]");
    const review = await app.waitFor(
      () => {
        const rows = [...document.querySelectorAll('.queue-row')].slice(0, 5).map((e) => e.textContent.trim());
        return rows.length > 0 ? { rows, drawn: document.querySelectorAll('.queue-row').length } : null;
      },
      { timeoutMs: 20 * MINUTE },
    );
    assert.ok(review.rows.every((row) => row.length > 0), JSON.stringify(review.rows));
    t.diagnostic(`first issues: ${seconds(reviewStarted)} after the click (${review.drawn} rows drawn): ${review.rows.slice(0, 2).join(' | ')}`);
    t.diagnostic(`screenshot: ${await app.screenshot('largest-tree-review')}`);
    t.diagnostic(`memory: ${memoryNote(app)}`);

    // No answer went astray on the way (every command's answer reached the page whole).
    assert.equal(await app.execute(() => document.body.innerText.includes('could not be read')), false);
  } finally {
    await app.quit();
  }
});
