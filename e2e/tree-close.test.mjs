// End-to-end: closing a tree in the window lets the program go of the lists it keeps of that tree
// between calls (the places map, the resolver's queue and counts, and Review's ordered list; the
// links a far route is found over are kept only on a large tree, and let go of the same way).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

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
