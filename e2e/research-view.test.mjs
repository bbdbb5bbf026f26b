// End-to-end: the Research view's form in the real window, the search command refusing before any
// request and answering an empty search offline, and a profile lead promoted into the tree. No
// record service is reached: nothing here selects a source that would send a request.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

test('the Research view shows its form and a promoted lead becomes an unverified person', async (t) => {
  const app = await startApp();
  try {
    const treeId = await app.openNewTree('Lee family');
    await app.clickXPath("//nav//button[@aria-label='Research']");
    await app.waitForText('Who are you looking for?');
    await app.waitForText('Start with a question.');
    const sources = await app.execute(() =>
      [...document.querySelectorAll('.research-source')].map((row) => [
        row.querySelector('strong').textContent,
        row.querySelector('input').checked,
      ]),
    );
    assert.deepEqual(sources, [
      ['Europeana', false],
      ['Chronicling America', true],
      ['WikiTree', true],
      ['Wikidata', true],
    ]);
    t.diagnostic(`screenshot: ${await app.screenshot('research-view')}`);

    const query = { name: 'Ann Lee', birthYear: 1880, livingLeads: false, sources: [], europeanaKey: 'secret-key' };
    const refused = await app.invoke('research_search', { treeId, query: { ...query, sources: ['findagrave'] } });
    assert.deepEqual(refused, {
      ok: false,
      error: { isString: true, text: 'Source is unavailable or not approved for search' },
    });
    // The keys are read in the page: the driver's own transport does not keep their order.
    const empty = await app.executeAsync(
      async (id, q) => Object.keys(await window.wendrakeShell.invoke('research_search', { treeId: id, query: q })),
      treeId,
      query,
    );
    assert.deepEqual(empty, { ok: true, value: ['sessionId', 'results', 'providerErrors', 'searchedSources'] });

    const hit = {
      id: 'Lee-1', sourceId: 'wikitree', title: 'Ann Lee', url: 'https://www.wikitree.com/wiki/Lee-1',
      description: 'Contributed family-tree profile; verify against original records.', date: '1880',
      place: 'Cork', recordType: 'tree_profile', evidenceClass: 'tentative_match', confidence: 'medium',
      accessedAt: '2026-01-01T00:00:00+00:00', sourceCitation: 'WikiTree profile Lee-1', matchingEvidence: [],
      conflictingEvidence: [], unknownEvidence: [], livingLead: false,
    };
    const promoted = await app.invoke('promote_candidate', { treeId, result: hit });
    assert.equal(promoted.ok, true, JSON.stringify(promoted));
    const person = await app.invoke('get_person', { treeId, personId: promoted.value });
    assert.equal(person.value.notes, 'Research candidate from wikitree. Unverified.');
    assert.deepEqual(
      person.value.facts.map((f) => [f.kind, f.dateText, f.place, f.provenance]),
      [['birth', '1880', 'Cork', 'wikitree']],
    );
  } finally {
    await app.quit();
  }
});
