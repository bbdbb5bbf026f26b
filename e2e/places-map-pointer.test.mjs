// End-to-end: the places map answers the pointer, over a marker and over its country, on both sides
// of the 180th meridian, and a country cut there is not drawn as a band across the world.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, PATIENCE_MS } from './harness.mjs';

const uelen = { latitude: 66.16, longitude: -169.81 };

async function moveTo(app, x, y) {
  await app.session('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }],
    }],
  });
}

// The hover card's text once the map has answered a move, or '' when no card shows.
async function cardAt(app, x, y) {
  await moveTo(app, x, y);
  // The map answers a move on its next frame; two frames later the card is in or stays away.
  await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return app.execute(() => document.querySelector('.place-hover-popup')?.innerText ?? '');
}

// The card at `point` once it matches `expected`: the map draws its sources a moment after it shows,
// and flies to a chosen place, so the pointer is moved there again until it does (or the harness's
// patience runs out).
async function cardOnceDrawn(app, point, expected) {
  const deadline = Date.now() + PATIENCE_MS;
  let card = '';
  for (let nudge = 0; Date.now() < deadline && !expected.test(card); nudge ^= 1) {
    card = await cardAt(app, point.x + nudge, point.y);
  }
  return card;
}

// Where a longitude and latitude are in the window, for the map's world view (its Mercator world is
// 512 px wide at zoom 0).
function worldViewPoint(canvas, view, longitude, latitude) {
  const size = 512 * 2 ** view.zoom;
  const mercator = (lat) => (1 - Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) / Math.PI) / 2;
  return {
    x: canvas.left + canvas.width / 2 + ((longitude - view.center[0]) / 360) * size,
    y: canvas.top + canvas.height / 2 + (mercator(latitude) - mercator(view.center[1])) * size,
  };
}

test('the places map answers the pointer across the 180th meridian', async (t) => {
  const app = await startApp();
  try {
    const treeId = await app.openNewTree('Dezhnev family', [
      { name: 'Anna Dezhneva', livingStatus: 'deceased', facts: [{ kind: 'birth', dateText: '1850', place: 'Uelen' }] },
    ]);
    const items = await app.invoke('list_place_review_items', { treeId, filter: {} });
    assert.equal(items.ok, true, JSON.stringify(items.error));
    const saved = await app.invoke('save_place_resolution', {
      treeId,
      input: {
        factId: items.value[0].factId, status: 'approved', label: 'Uelen, Chukotka, Russia', locality: 'Uelen',
        county: '', region: 'Chukotka', country: 'Russia', countryCode: 'RU', ...uelen, source: 'manual',
        confidence: 'high', rationale: '',
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved.error));

    await app.clickXPath("//nav//button[@aria-label='Places']");
    await app.waitForText('people mapped');
    await app.waitFor(() => document.querySelector('.family-map-still.is-hidden') || document.querySelector('.family-map-error'), {
      timeoutMs: 30_000,
    });
    assert.equal(await app.execute(() => document.querySelector('.family-map-error')?.textContent ?? ''), '');
    const canvas = await app.execute(() => {
      const r = document.querySelector('.family-map-canvas canvas').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });

    // The world view: Siberia is Russia's (asked until the map has drawn its countries), and the
    // Norwegian Sea is open water, where a Russia joined up across the meridian would lie as a band.
    const world = { center: [5, 30], zoom: 1.05 };
    const siberia = worldViewPoint(canvas, world, 100, 62);
    assert.match(await cardOnceDrawn(app, siberia, /Russia/), /Russia/);
    const sea = worldViewPoint(canvas, world, 0, 67.5);
    assert.equal(await cardAt(app, sea.x, sea.y), '', 'no country over the Norwegian Sea');

    // Chosen in the list, the map flies to the place: its marker in the middle of the room the
    // selected place's card leaves, Chukotka's land (east of the meridian) around it.
    await app.clickXPath("//ol[contains(@class,'family-map-ranked')]//button[.//strong[contains(., 'Uelen')]]");
    await app.waitFor(() => document.querySelector('.family-map-card') !== null);
    const middle = await app.execute(() => {
      const frame = document.querySelector('.family-map-canvas').getBoundingClientRect();
      const card = document.querySelector('.family-map-card').getBoundingClientRect();
      // The room beside the card or above it, whichever is larger, as the map keeps a place clear of it.
      const beside = Math.max(0, frame.right - card.right) * frame.height;
      const above = Math.max(0, card.top - frame.top) * frame.width;
      if (beside === 0 && above === 0) return { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 };
      return beside >= above
        ? { x: (card.right + frame.right) / 2, y: frame.top + frame.height / 2 }
        : { x: frame.left + frame.width / 2, y: (frame.top + card.top) / 2 };
    });
    const marker = await cardOnceDrawn(app, middle, /Uelen/);
    assert.match(marker, /Uelen/);
    // A degree west of the village (about 45 px at this zoom) is Chukotka's land.
    const land = await cardAt(app, middle.x - 50, middle.y + 10);
    t.diagnostic(`over the marker: ${JSON.stringify(marker)}; beside it: ${JSON.stringify(land)}`);
    assert.match(land, /Russia/);
    t.diagnostic(`screenshot: ${await app.screenshot('places-map-chukotka')}`);
  } finally {
    await app.quit();
  }
});
