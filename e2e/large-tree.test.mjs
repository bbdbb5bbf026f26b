// End-to-end: a tree of 100,000 people, imported through the page from a generated GEDCOM file,
// opens in the People view and in the place resolver, and both show their first rows.
// Slow by nature (an import and answers of tens of megabytes): every wait is on a condition, with
// room for a busy machine.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage, openPeopleView, programMemory } from './large-tree.mjs';

const PEOPLE = 100_000;
const MINUTE = 60_000;

// It takes many minutes (most of them the import), so the ordinary run leaves it out:
// WENDRAKE_E2E_LARGE=1 runs it.
const skip = process.env.WENDRAKE_E2E_LARGE === '1' ? false : 'set WENDRAKE_E2E_LARGE=1 to run it';

test('a 100,000-person tree opens in the People view and the place resolver', { timeout: 45 * MINUTE, skip }, async (t) => {
  const app = await startApp();
  try {
    // The page stays busy for long stretches (parsing and drawing lists of this size), and the
    // screenshots wait in a page script for it.
    await app.session('POST', '/timeouts', { script: 10 * MINUTE });
    const file = join(app.dataHome, 'large.ged');
    writeLargeGedcom(file, { people: PEOPLE });
    const treeId = await importThroughPage(app, file, 'Large family', { timeoutMs: 20 * MINUTE });

    // Opened the way a user comes back to it: the last opened tree, on a fresh page.
    await app.reopenOn(treeId, 'Large family', { timeoutMs: 5 * MINUTE });

    const firstPeople = await openPeopleView(app, { people: PEOPLE, timeoutMs: 10 * MINUTE });
    t.diagnostic(`first people: ${firstPeople.slice(0, 3).join(', ')}`);
    t.diagnostic(`screenshot: ${await app.screenshot('large-tree-people')}`);

    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']", { timeoutMs: 5 * MINUTE });
    // The first entries show with the queue's first window; the count of the whole queue is shown
    // with them (or just after, with the counts), the same entries first.
    const queueShown = (whole) => {
      const entries = [...document.querySelectorAll('.resolver-queue li[aria-posinset]')];
      const rows = entries.slice(0, 5).map((e) => e.querySelector('strong').textContent);
      const progress = document.querySelector('.resolver-progress')?.textContent ?? '';
      const first = entries[0];
      if (rows.length === 0 || (whole && !/\d+ remaining/.test(progress))) return null;
      return { rows, progress, drawn: entries.length, position: first.getAttribute('aria-posinset'), size: first.getAttribute('aria-setsize') };
    };
    const firstShown = await app.waitFor(queueShown, { args: [false], timeoutMs: 20 * MINUTE });
    const places = await app.waitFor(queueShown, { args: [true], timeoutMs: 20 * MINUTE });
    t.diagnostic(`first shown: ${firstShown.drawn} entries of ${firstShown.size}; ${firstShown.progress}`);
    assert.deepEqual(places.rows, firstShown.rows);
    assert.ok(places.rows.every((row) => row.length > 0), JSON.stringify(places.rows));
    // No answer went astray on the way (every command's answer reached the page whole).
    assert.equal(await app.execute(() => document.body.innerText.includes('could not be read')), false);
    // Every person has a placed birth, so the queue is at least as long as the tree.
    const remaining = Number(/(\d+) remaining/.exec(places.progress)?.[1]);
    assert.ok(remaining >= PEOPLE, places.progress);
    // The queue draws the entries in view, not all of them, and each tells its place in the whole.
    assert.ok(places.drawn >= 5 && places.drawn <= 200, `${places.drawn} entries drawn`);
    assert.equal(places.position, '1');
    assert.equal(Number(places.size), remaining);
    t.diagnostic(`first places: ${places.rows.join(' | ')}; ${places.progress}`);
    t.diagnostic(`screenshot: ${await app.screenshot('large-tree-places')}`);

    // A decision: the queue comes again without the skipped entry, the next one moved up into its
    // place (most of the queue is the page's own already, and only the rest is carried).
    await app.clickXPath("//button[normalize-space(.)='Skip']");
    const skipped = await app.waitFor(
      (before) => {
        const progress = document.querySelector('.resolver-progress')?.textContent ?? '';
        const count = Number(/(\d+) remaining/.exec(progress)?.[1]);
        if (count !== before - 1) return null;
        const rows = [...document.querySelectorAll('.resolver-queue li[aria-posinset] strong')].slice(0, 4).map((e) => e.textContent);
        const current = document.querySelector('.resolver-queue [aria-current=true] strong')?.textContent;
        return { progress, rows, current };
      },
      { args: [remaining], timeoutMs: 10 * MINUTE },
    );
    assert.deepEqual(skipped.rows, places.rows.slice(1, 5));
    assert.equal(skipped.current, places.rows[1]);
    assert.match(skipped.progress, /0 reviewed · \d+ remaining · 1 skipped/);
    assert.equal(await app.execute(() => document.body.innerText.includes('could not be read')), false);
    t.diagnostic(`after a skip: ${skipped.progress}`);
    t.diagnostic(`screenshot: ${await app.screenshot('large-tree-places-skipped')}`);

    const memory = programMemory(app);
    if (memory) t.diagnostic(`program peak memory, import included: ${memory.peakMb.toFixed(0)} MB`);
  } finally {
    await app.quit();
  }
});
