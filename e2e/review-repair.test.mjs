// End-to-end: a contradiction is listed in the Review view, repaired there, and the repair is
// undone from the change history.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

const nav = (label) => `//nav//button[@aria-label='${label}']`;
const button = (text) => `//button[normalize-space(.)='${text}']`;

const deathFacts = async (app, treeId) => {
  const people = await app.invoke('list_people', { treeId, search: null });
  return people.value[0].facts.filter((f) => f.kind === 'death').length;
};

test('a death before birth is repaired from Review and undone from the change history', async (t) => {
  const app = await startApp();
  try {
    const fact = (kind, dateText, place) => ({ kind, dateText, place });
    const treeId = await app.openNewTree('Hale family', [
      { name: 'Ada Hale', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York'), fact('death', '1820', 'Leeds')] },
    ]);
    await app.clickXPath(nav('Review'));
    await app.waitForText('Ada Hale: death before birth');
    await app.waitForText('\u2212 Remove: Death · 1820 · in Leeds');
    t.diagnostic(`screenshot: ${await app.screenshot('review-issue')}`);

    await app.clickXPath(button('Apply edited fix'));
    await app.waitForText('Review change applied');
    await app.waitFor(() => document.body.innerText.includes('Nothing needs review right now'), { timeoutMs: 15_000 });
    assert.equal(await deathFacts(app, treeId), 0);

    await app.clickXPath(nav('Settings'));
    await app.waitForText('Change history');
    await app.clickXPath("//section[@aria-label='Change history']//button[normalize-space(.)='Undo']");
    await app.waitForText('Suggestion undone');
    await app.waitFor(
      async () => document.querySelectorAll("section[aria-label='Change history'] li").length >= 3,
      { timeoutMs: 15_000 },
    );
    assert.equal(await deathFacts(app, treeId), 1);
    await app.execute(() => document.querySelector("section[aria-label='Change history']").scrollIntoView());
    t.diagnostic(`screenshot: ${await app.screenshot('review-history-undone')}`);

    await app.clickXPath(nav('Review'));
    await app.waitForText('Ada Hale: death before birth');
  } finally {
    await app.quit();
  }
});
