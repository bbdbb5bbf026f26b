// End-to-end: in a new tree, a person added through the editor is listed in the People view and
// their profile shows the saved record.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dialog = "//*[@role='dialog']";

async function findXPath(app, xpath, { timeoutMs = 10_000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const found = await app.session('POST', '/element', { using: 'xpath', value: xpath });
      return Object.values(found)[0];
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`no element ${xpath}: ${error.message}`);
      await sleep(100);
    }
  }
}

async function clickXPath(app, xpath) {
  const id = await findXPath(app, xpath);
  // Controls low in a scrolling dialog are brought into view first.
  await app.execute((path) => document.evaluate(path, document, null, 9, null).singleNodeValue
    ?.scrollIntoView({ block: 'center' }), xpath);
  await app.session('POST', `/element/${id}/click`, {});
}

const button = (name) => `//button[normalize-space(.)='${name}']`;

async function typeInto(app, xpath, text) {
  const id = await findXPath(app, xpath);
  await app.session('POST', `/element/${id}/clear`, {});
  await app.session('POST', `/element/${id}/value`, { text });
}

test('add a person through the editor, see them listed, open their profile', async (t) => {
  const app = await startApp();
  try {
    await clickXPath(app, button('Create a tree'));
    await typeInto(app, `${dialog}//input`, 'Brannock family');
    await clickXPath(app, `${dialog}${button('Create tree')}`);
    await app.waitFor(() =>
      [...document.querySelectorAll('.tree-picker-name')].some((e) => e.textContent === 'Brannock family'));

    await clickXPath(app, button('People'));
    await app.waitFor(() => document.body.innerText.includes('Select a person'));
    await clickXPath(app, button('Add person'));
    await findXPath(app, `${dialog}//*[normalize-space(.)='Add a person']`);
    await typeInto(app, `(${dialog}//input)[1]`, 'Mary Brannock');
    await typeInto(app, `${dialog}//input[@placeholder='Maiden name, spelling variants']`, 'Molly, Mary Quinn');
    await typeInto(app, `${dialog}//input[@aria-label='Fact 1 date']`, 'about 1850');
    await typeInto(app, `${dialog}//input[@aria-label='Fact 1 place']`, 'Cork');
    t.diagnostic(`screenshot: ${await app.screenshot('people-editor')}`);
    await clickXPath(app, `${dialog}${button('Save person')}`);

    // The saved person is listed, selected, and the profile shows the stored record.
    await app.waitFor(() => [...document.querySelectorAll('.person-row.selected strong')]
      .some((e) => e.textContent === 'Mary Brannock'), { timeoutMs: 15_000 });
    await app.waitFor(() => document.querySelector('.profile-card .timeline-item'), { timeoutMs: 15_000 });
    const profile = await app.execute(() => ({
      heading: document.querySelector('.profile-card h2').textContent,
      aka: document.querySelector('.profile-aka')?.textContent,
      fact: document.querySelector('.timeline-item strong').textContent,
      citation: document.querySelector('.timeline-item .citation').textContent,
      count: document.querySelector('.people-count').textContent,
      row: document.querySelector('.person-row.selected small').textContent,
    }));
    assert.deepEqual(profile, {
      heading: 'Mary Brannock',
      aka: 'Also known as Mary Quinn, Molly', // the store orders variants by value
      fact: 'Birth · about 1850 · in Cork',
      citation: 'User-entered · no citation',
      count: '1 PEOPLE',
      row: 'about 1850',
    });

    const trees = await app.invoke('list_trees');
    const people = await app.invoke('list_people', { treeId: trees.value[0].id, search: null });
    assert.deepEqual(people.value.map((p) => [p.name, p.variants, p.facts.length]), [
      ['Mary Brannock', ['Mary Quinn', 'Molly'], 1],
    ]);

    await app.executeAsync(async () => {
      await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    await sleep(500);
    t.diagnostic(`screenshot: ${await app.screenshot('people-profile')}`);
  } finally {
    await app.quit();
  }
});
