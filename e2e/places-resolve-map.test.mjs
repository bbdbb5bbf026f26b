// End-to-end: an ambiguous place is settled in the place resolver and shows up on the family map.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

test('a place is approved in the resolver and mapped', async (t) => {
  const app = await startApp();
  try {
    const fact = (kind, dateText, place) => ({ kind, dateText, place });
    const treeId = await app.openNewTree('Hale family', [
      {
        name: 'Ada Hale',
        livingStatus: 'deceased',
        facts: [fact('birth', '1850', 'Springfield'), fact('death', '1900', 'Paris, France')],
      },
    ]);
    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
    await app.waitForText('Multiple matches');
    t.diagnostic(`screenshot: ${await app.screenshot('places-resolver')}`);

    // The first candidate becomes the selected resolution and is approved.
    await app.clickXPath("//ul[contains(@class,'resolver-candidates')]/li[1]/button");
    await app.clickXPath("//button[normalize-space(.)='Approve resolution']");
    await app.waitFor(
      async (id) => {
        const s = await window.wendrakeShell.invoke('get_place_resolution_summary', { treeId: id });
        return s.reviewed === 1;
      },
      { args: [treeId], timeoutMs: 15_000 },
    );

    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Map']");
    await app.waitForText('people mapped');
    await app.waitFor(() => document.querySelector('.family-map-still.is-hidden') || document.querySelector('.family-map-error'), {
      timeoutMs: 20_000,
    });
    const mapError = await app.execute(() => document.querySelector('.family-map-error')?.textContent ?? '');
    assert.equal(mapError, '');
    const rows = await app.execute(() =>
      [...document.querySelectorAll('.family-map-ranked strong')].map((e) => e.textContent),
    );
    assert.equal(rows.length, 2, JSON.stringify(rows));
    // The map's own canvas is in place (its drawing does not show in the window's snapshot).
    assert.equal(await app.execute(() => !!document.querySelector('.family-map-canvas canvas')), true);
    t.diagnostic(`screenshot: ${await app.screenshot('places-map')}`);
  } finally {
    await app.quit();
  }
});
