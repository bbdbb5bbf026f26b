// End-to-end: Cleanup on a tree large enough to be opened by its outline (its people are never all
// on the page). The suggestions come worked out by the program; the branch dialog lists the
// branch's members, read by their ids, and searches for the person outside it to connect.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

const PEOPLE = 20_000;
const MINUTE = 60_000;

test('Cleanup of a tree opened by its outline: branch cards, then a branch connected to someone found by name', { timeout: 20 * MINUTE }, async (t) => {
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
    // The branch's members are read by their ids into a select while they are few, else searched
    // among; the people outside it are searched by name.
    const members = await app.waitFor(() => {
      const dialog = document.querySelector('[role=dialog]');
      const select = dialog?.querySelector('select');
      const fields = dialog ? [...dialog.querySelectorAll('input[role=combobox]')] : [];
      if (fields.length === 2) return fields[0].value !== '' && { count: null, from: fields[0].value, focused: document.activeElement === fields[0] };
      if (!select || select.getAttribute('aria-busy') !== 'false') return null;
      return { count: select.options.length, from: select.value, focused: document.activeElement === select };
    }, { timeoutMs: 5 * MINUTE });
    t.diagnostic(`members: ${members.count === null ? 'searched' : `${members.count} listed`}, first ${members.from}`);
    if (first <= 1000) assert.equal(members.count, first);
    else assert.equal(members.count, null);
    assert.ok(members.from);
    assert.equal(members.focused, true);
    assert.equal(await app.execute(() => document.querySelector('[role=dialog]').textContent.includes('Loading people…')), false);

    // Someone outside the branch, found by the surname of the first person another branch names.
    const surname = await app.execute(() => document.querySelectorAll('.branch-card p')[1].textContent.split(' · ')[0].split(' ').at(-1));
    const outside = "//div[@role='dialog']//input[@role='combobox'][@aria-labelledby=//span[normalize-space(.)='Connect to a person outside this branch']/@id]";
    await app.typeInto(outside, surname);
    const offered = await app.waitFor(() => {
      const input = document.activeElement;
      const list = input?.getAttribute('aria-expanded') === 'true' && document.getElementById(input.getAttribute('aria-controls'));
      if (!list || input.getAttribute('aria-busy') !== 'false') return null;
      const names = [...list.querySelectorAll('[role=option] strong')].map((s) => s.textContent);
      return names.length > 0 && { names, note: list.parentElement.querySelector('[role=status]')?.textContent ?? '' };
    }, { timeoutMs: 2 * MINUTE });
    t.diagnostic(`outside the branch for "${surname}": ${offered.names.length} shown; ${offered.note}`);
    t.diagnostic(`screenshot: ${await app.screenshot('cleanup-outline-dialog-list')}`);
    await app.clickXPath("(//div[@role='dialog']//li[@role='option'])[1]");
    const chosen = await app.waitFor(() => {
      const input = document.activeElement;
      return input?.getAttribute('aria-expanded') === 'false' && input.value;
    });
    // The chosen person is named with their life span, as the picker names a choice.
    assert.ok(chosen.startsWith(`${offered.names[0]} (`), chosen);
    await app.execute((path) => {
      const select = document.evaluate(path, document, null, 9, null).singleNodeValue;
      select.value = 'spouse';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, "//div[@role='dialog']//label[span[normalize-space(.)='Documented relationship']]/select");
    t.diagnostic(`screenshot: ${await app.screenshot('cleanup-outline-dialog')}`);
    const before = (await app.invoke('get_tree_outline', { treeId, personId: null })).value.relationshipCount;
    await app.clickXPath("//div[@role='dialog']//button[contains(normalize-space(.),'Add documented relationship')]");
    await app.waitFor(() => !document.querySelector('[role=dialog]'));
    await app.waitForText('Branches connected', { timeoutMs: 2 * MINUTE });
    assert.equal((await app.invoke('get_tree_outline', { treeId, personId: null })).value.relationshipCount, before + 1);
  } finally {
    await app.quit();
  }
});
