// End-to-end: Cleanup on a tree large enough to be opened by its outline (its people are not on the
// page until a view lists them). The suggestions come worked out by the program; the branch
// dialog's lists of people come once the dialog has asked for them, and are whole.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

const PEOPLE = 20_000;
const MINUTE = 60_000;

test('Cleanup of a tree opened by its outline: branch cards, then the dialog lists everyone', { timeout: 20 * MINUTE }, async (t) => {
  const app = await startApp();
  try {
    await app.session('POST', '/timeouts', { script: 5 * MINUTE });
    const file = join(app.dataHome, 'outline.ged');
    writeLargeGedcom(file, { people: PEOPLE, seed: 33 });
    const treeId = await importThroughPage(app, file, 'Outline family', { timeoutMs: 10 * MINUTE });
    await app.reopenOn(treeId, 'Outline family', { timeoutMs: 5 * MINUTE });

    await app.clickXPath("//nav//button[@aria-label='Cleanup']", { timeoutMs: 2 * MINUTE });
    const first = await app.waitFor(() => {
      const card = document.querySelector('.branch-card strong');
      return card && Number(card.textContent.split(' ')[0]);
    }, { timeoutMs: 5 * MINUTE });
    t.diagnostic(`first branch: ${first} people`);
    t.diagnostic(`screenshot: ${await app.screenshot('cleanup-outline')}`);

    await app.clickXPath("(//div[contains(@class,'branch-card')]//button[contains(normalize-space(.),'Review & connect')])[1]");
    // Whether "Loading people…" is still there when looked at depends on the machine; the lists,
    // once the selects are no longer busy, must be whole: the branch's members, and everyone else.
    const lists = await app.waitFor(() => {
      const dialog = document.querySelector('[role=dialog]');
      const selects = dialog ? [...dialog.querySelectorAll('select')] : [];
      if (selects.length < 2 || selects[0].getAttribute('aria-busy') !== 'false') return null;
      if (dialog.textContent.includes('Loading people…')) return null;
      return { members: selects[0].options.length, outside: selects[1].options.length, from: selects[0].value };
    }, { timeoutMs: 5 * MINUTE });
    assert.equal(lists.members, first);
    assert.equal(lists.outside, PEOPLE - first + 1); // with "Choose a person"
    assert.ok(lists.from);
    // The dialog opens on its first field, as it did when the people were on the page before it.
    assert.equal(await app.execute(() => document.activeElement === document.querySelector('[role=dialog] select')), true);
    t.diagnostic(`screenshot: ${await app.screenshot('cleanup-outline-dialog')}`);
  } finally {
    await app.quit();
  }
});
