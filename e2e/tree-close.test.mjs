// End-to-end: closing a tree in the window lets the program go of the lists it keeps of that tree
// between calls (the places map, the resolver's queue and counts, and Review's ordered list; the
// links a far route is found over are kept only on a large tree, and let go of the same way).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PATIENCE_MS, descendants, sleep, startApp } from './harness.mjs';

const readProc = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};

const EVERY_LIST = ['placeReviewQueue', 'placeReviewCounts', 'placeMap', 'issueList'];

test('the program keeps no list of a tree the page has closed', async (t) => {
  const app = await startApp();
  try {
    const fact = (kind, dateText, place) => ({ kind, dateText, place });
    const name = 'Closing family';
    const treeId = await app.openNewTree(name, [
      { name: 'Ada Hale', livingStatus: 'deceased', facts: [fact('birth', '1850', 'Springfield'), fact('death', '1900', 'Paris, France')] },
      { name: 'Ada Hale', livingStatus: 'deceased', facts: [fact('birth', '1851', 'Springfield')] },
      { name: 'Ben Hale', livingStatus: 'deceased', facts: [fact('birth', '1820', 'Richmond')] },
    ]);

    // The map, the resolver and Review read their lists: each is then kept.
    const useEveryList = async () => {
      await app.clickXPath("//nav//button[@aria-label='Places']");
      await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
      await app.waitFor(() => /remaining/.test(document.querySelector('.resolver-progress')?.textContent ?? ''));
      await app.clickXPath("//nav//button[starts-with(@aria-label,'Review')]");
      await app.waitFor(() => document.querySelector('.queue-row'));
    };
    const closeInWindow = async () => {
      await app.clickXPath("//button[contains(@class,'tree-picker-button')]");
      await app.waitFor(() => document.querySelector('.tree-open'));
    };

    // Without the page's close, the lists stay kept: letting go of them here names every one.
    await useEveryList();
    assert.deepEqual((await app.invoke('close_tree', { treeId })).value, EVERY_LIST);

    // Closed in the window, nothing of the tree is left to let go of; the welcome page shows no error.
    await useEveryList();
    await closeInWindow();
    t.diagnostic(`screenshot: ${await app.screenshot('tree-closed')}`);
    assert.equal(await app.execute(() => document.querySelector('.error-banner, [role=alert]')?.textContent ?? ''), '');
    assert.deepEqual((await app.invoke('close_tree', { treeId })).value, []);

  } finally {
    await app.quit();
  }
});

// Closing a tree has the program ask the page's process, through the module it loads there, to
// collect, empty the engine's caches and give the freed memory back; the program notes the answer
// on its debug output. The engine this program is built against has the release the module looks up.
const COLLECTED =
  /Wendrake-DEBUG: .*the page collected a closed tree's memory: \d+ MB resident before, \d+ MB after; the engine's caches emptied/;

test('closing a tree has the page collect what it let go of, at once and in full', async (t) => {
  const app = await startApp({ env: { G_MESSAGES_DEBUG: 'Wendrake' } });
  try {
    // The module is loaded inside the page's sandbox.
    const pages = descendants(app.driver.pid).filter(({ pid }) => /^Name:\s*WebKitWebProces/m.test(readProc(pid, 'status')));
    assert.ok(pages.some(({ pid }) => readProc(pid, 'maps').includes('libwendrake-page.so')), 'the page process has not loaded the module');

    await app.openNewTree('Collected family', [{ name: 'Ada Hale', livingStatus: 'deceased' }]);
    // Rows the page holds until they are old (they outlive the collections of the young objects
    // made after them), then drops: only a full collection frees them.
    await app.execute(() => {
      const rows = { rows: new Array(200_000).fill('a row of the left tree') };
      window.leftRows = rows;
      window.leftRowsProbe = new WeakRef(rows);
      let made = 0;
      for (let i = 0; i < 40; i++) made += new Array(1_000_000).fill(i).length;
      return made;
    });
    await app.execute(() => {
      window.leftRows = null;
    });
    assert.doesNotMatch(app.driverLog, COLLECTED);
    await app.clickXPath("//button[contains(@class,'tree-picker-button')]");
    await app.waitFor(() => document.querySelector('.tree-open'));
    const deadline = Date.now() + PATIENCE_MS;
    while (!COLLECTED.test(app.driverLog) && Date.now() < deadline) await sleep(100);
    t.diagnostic(app.driverLog.match(COLLECTED)?.[0] ?? 'no collection noted');
    assert.match(app.driverLog, COLLECTED);
    assert.equal(await app.execute(() => window.leftRowsProbe.deref() === undefined), true, 'the dropped rows outlived the collection');
    assert.doesNotMatch(app.driverLog, /could not give back|libwendrake-page\.so is missing/);
  } finally {
    await app.quit();
  }
});
