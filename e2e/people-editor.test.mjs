// End-to-end: in a new tree, a person added through the editor is listed in the People view and
// their profile shows the saved record.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

const dialog = "//*[@role='dialog']";

const button = (name) => `//button[normalize-space(.)='${name}']`;

test('add a person through the editor, see them listed, open their profile', async (t) => {
  const app = await startApp();
  try {
    await app.clickXPath(button('Create a tree'));
    await app.typeInto(`${dialog}//input`, 'Brannock family');
    await app.clickXPath(`${dialog}${button('Create tree')}`);
    await app.waitFor(() =>
      [...document.querySelectorAll('.tree-picker-name')].some((e) => e.textContent === 'Brannock family'));

    await app.clickXPath(button('People'));
    await app.waitFor(() => document.body.innerText.includes('Select a person'));
    await app.clickXPath(button('Add person'));
    await app.findXPath(`${dialog}//*[normalize-space(.)='Add a person']`);
    await app.typeInto(`(${dialog}//input)[1]`, 'Mary Brannock');
    await app.typeInto(`${dialog}//input[@placeholder='Maiden name, spelling variants']`, 'Molly, Mary Quinn');
    await app.typeInto(`${dialog}//input[@aria-label='Fact 1 date']`, 'about 1850');
    await app.typeInto(`${dialog}//input[@aria-label='Fact 1 place']`, 'Cork');
    t.diagnostic(`screenshot: ${await app.screenshot('people-editor')}`);
    await app.clickXPath(`${dialog}${button('Save person')}`);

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

    t.diagnostic(`screenshot: ${await app.screenshot('people-profile')}`);
  } finally {
    await app.quit();
  }
});
