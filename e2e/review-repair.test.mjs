// End-to-end: a contradiction is listed in the Review view, repaired there, and the repair is
// undone from the change history; a category of more than 200 issues is worked through to its last
// rows by clicks and keys.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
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

    // 230 people linked to nobody: a category the filters cannot narrow below 200 offers its next
    // rows, and the keys go on from the first of them.
    const path = join(app.dataHome, 'unlinked.ged');
    const people = Array.from({ length: 230 }, (_, i) => `0 @I${i}@ INDI\n1 NAME Person ${String(i + 1).padStart(3, '0')}\n`);
    writeFileSync(path, `0 HEAD\n1 CHAR UTF-8\n${people.join('')}0 TRLR\n`);
    const imported = await app.executeAsync(async (p) => {
      const channel = window.wendrakeShell.channel(() => {});
      return window.wendrakeShell.invoke('import_gedcom', { path: p, name: 'Unlinked people', onProgress: channel });
    }, path);
    assert.equal(imported.ok, true, JSON.stringify(imported.error));
    await app.reopenOn(imported.value, 'Unlinked people');
    await app.clickXPath(nav('Review'));
    await app.clickXPath(button('Disconnected people 230'));
    await app.waitForText('Showing review items 1–200 of 230.');
    await app.clickXPath(button('Next 30'));
    await app.waitForText('Showing review items 201–230 of 230.');
    await app.waitFor(() => document.activeElement?.classList.contains('queue-row'));
    assert.match(await app.execute(() => document.activeElement.textContent), /^Person 201 is not connected/);
    const enter = '\uE007';
    await app.session('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: enter }, { type: 'keyUp', value: enter }] }],
    });
    await app.waitFor(() => document.querySelector('.review-detail h2')?.textContent === 'Person 201 is not connected');
    t.diagnostic(`screenshot: ${await app.screenshot('review-next-rows')}`);
  } finally {
    await app.quit();
  }
});
