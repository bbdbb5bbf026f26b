// End to end: a large listing asked for by a page that then goes (a reload) or leaves its tree
// (`close_tree`) is stopped; the calls that follow are answered in full, and nothing waits for ever.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { makeTempDir, removeDir, sleep, startApp } from './harness.mjs';
import { importThroughPage, writeLargeGedcom } from './large-tree.mjs';

const PEOPLE = 20_000;
const WAIT_MS = 120_000;

test('a large listing of a page that reloads or leaves its tree stops, and the next calls answer whole', async () => {
  const dir = makeTempDir();
  const app = await startApp();
  try {
    await app.session('POST', '/timeouts', { script: WAIT_MS, pageLoad: WAIT_MS });
    const file = join(dir, 'stopped.ged');
    writeLargeGedcom(file, { people: PEOPLE });
    const treeId = await importThroughPage(app, file, 'Stopped listings', { timeoutMs: WAIT_MS });

    // Asks for the tree's large listings without waiting; their outcomes are noted on the page.
    const startListings = () =>
      app.execute((id) => {
        window.__listings = null;
        Promise.allSettled([
          window.wendrakeShell.invoke('list_people', { treeId: id, search: null }),
          window.wendrakeShell.invoke('load_tree_core', { treeId: id }),
        ]).then((settled) => {
          window.__listings = settled.map((s) =>
            s.status === 'fulfilled' ? { people: (s.value.people ?? s.value).length } : { error: String(s.reason?.message ?? s.reason) },
          );
        });
      }, treeId);
    const answeredWhole = async () => {
      const counted = await app.executeAsync(
        (id) =>
          Promise.all([
            window.wendrakeShell.invoke('list_people', { treeId: id, search: null }),
            window.wendrakeShell.invoke('load_tree_core', { treeId: id }),
          ]).then(([people, core]) => [people.length, core.people.length]),
        treeId,
      );
      assert.equal(counted.ok, true, JSON.stringify(counted.error));
      assert.deepEqual(counted.value, [PEOPLE, PEOPLE]);
    };

    // Reloaded while both are on their way: the new page's calls are answered in full.
    for (let round = 0; round < 3; round++) {
      await startListings();
      await app.reload({ until: 'document', timeoutMs: WAIT_MS });
      await answeredWhole();
    }

    // The page leaves the tree while both are on their way, before and after their first parts have
    // reached it: each ends, whole or stopped, and the tree's next listings are whole.
    for (const after of [0, 50, 150, 400]) {
      await startListings();
      await sleep(after);
      assert.equal((await app.invoke('close_tree', { treeId })).ok, true);
      const outcomes = await app.waitFor(() => window.__listings, { timeoutMs: WAIT_MS });
      for (const outcome of outcomes) {
        if (outcome.error) assert.match(outcome.error, /The listing was stopped: the page that asked for it has gone/);
        else assert.equal(outcome.people, PEOPLE);
      }
      await answeredWhole();
    }
  } finally {
    await app.quit();
    removeDir(dir);
  }
});
