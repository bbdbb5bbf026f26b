// End-to-end: a coordinate field of the place resolver that is emptied or off the globe holds
// approval back, and the backend refuses such a position with a sentence.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

test('an emptied or off-globe coordinate cannot be approved', async (t) => {
  const app = await startApp();
  try {
    const treeId = await app.openNewTree('Lee family', [
      { name: 'Ann Lee', livingStatus: 'deceased', facts: [{ kind: 'birth', dateText: '1850', place: 'Springfield' }] },
    ]);
    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
    await app.waitForText('Multiple matches');
    await app.clickXPath("//ul[contains(@class,'resolver-candidates')]/li[1]/button");
    const approve = "//button[normalize-space(.)='Approve resolution']";
    const disabled = () => app.execute((x) => {
      const b = document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      return b.disabled;
    }, approve);
    assert.equal(await disabled(), false);

    const latitude = "//label[span[normalize-space(.)='Latitude']]//input";
    // Emptied by hand: the field's text deleted key by key.
    const field = await app.findXPath(latitude);
    await app.session('POST', `/element/${field}/value`, { text: '\uE010' + '\uE003'.repeat(12) });
    await app.waitFor((x) => {
      const b = document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      return b.disabled;
    }, { args: [approve] });
    const shown = await app.execute((x) =>
      document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.value, latitude);
    assert.equal(shown, '');
    await app.typeInto(latitude, '95');
    assert.equal(await disabled(), true);
    t.diagnostic(`screenshot: ${await app.screenshot('places-resolver-off-globe')}`);

    const items = await app.invoke('list_place_review_items', { treeId, filter: {} });
    assert.equal(items.ok, true);
    const refused = await app.invoke('save_place_resolution', {
      treeId,
      input: {
        factId: items.value[0].factId, status: 'approved', label: 'Nowhere', locality: '', county: '', region: '',
        country: '', countryCode: '', latitude: 95, longitude: 0, source: 'manual', confidence: 'high', rationale: '',
      },
    });
    assert.deepEqual(refused, { ok: false, error: { isString: true, text: 'Latitude must be a number between -90 and 90 degrees' } });
  } finally {
    await app.quit();
  }
});

test('the preview dot stands where the map draws the place', async (t) => {
  const app = await startApp();
  try {
    await app.openNewTree('Lee family', [
      { name: 'Ann Lee', livingStatus: 'deceased', facts: [{ kind: 'birth', dateText: '1850', place: 'Springfield' }] },
    ]);
    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
    await app.waitForText('Multiple matches');
    await app.clickXPath("//ul[contains(@class,'resolver-candidates')]/li[1]/button");
    // The map drawn inside the image's box (scaled to fit), and the dot's centre.
    const placed = await app.waitFor(() => {
      const img = document.querySelector('.resolver-preview img');
      const dot = document.querySelector('.resolver-dot');
      const lon = document.evaluate("//label[span[normalize-space(.)='Longitude']]//input", document, null,
        XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      // The field takes the chosen place's text an effect after the dot is drawn: read it once it has.
      if (!img || !dot || !lon || lon.value.trim() === '' || !img.complete || !img.naturalWidth) return null;
      const box = img.getBoundingClientRect();
      const drawn = Math.min(box.width, (box.height * img.naturalWidth) / img.naturalHeight);
      const d = dot.getBoundingClientRect();
      return {
        longitude: Number(lon.value),
        dotX: d.left + d.width / 2,
        mapLeft: box.left + (box.width - drawn) / 2,
        mapWidth: drawn,
        previewWidth: document.querySelector('.resolver-preview').getBoundingClientRect().width,
      };
    });
    t.diagnostic(`screenshot: ${await app.screenshot('places-resolver-preview-dot')}`);
    const expected = placed.mapLeft + ((placed.longitude + 180) / 360) * placed.mapWidth;
    assert.ok(Math.abs(placed.dotX - expected) <= 3, JSON.stringify({ ...placed, expected }));
  } finally {
    await app.quit();
  }
});
