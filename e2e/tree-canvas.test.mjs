// End-to-end: an imported tree opens on the family-tree canvas, centred on its Home person, and
// revealing a parent's parents adds their row; the profile then shows where the ancestors were born.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp, repoDir } from './harness.mjs';

const samplePath = join(repoDir, 'tests', 'fixtures', 'gedcom', 'kennedy.ged');
test('an imported tree shows its Home person on the canvas with parents, partner and children', async (t) => {
  const app = await startApp();
  try {
    const imported = await app.executeAsync(async (path) => {
      const channel = window.wendrakeShell.channel(() => {});
      return window.wendrakeShell.invoke('import_gedcom', { path, name: 'Kennedy canvas', onProgress: channel });
    }, samplePath);
    assert.equal(imported.ok, true, JSON.stringify(imported.error));
    const treeId = imported.value;

    // A Home person with two parents, a partner and a child, and a father whose parents are known.
    const core = await app.invoke('load_tree_core', { treeId });
    assert.equal(core.ok, true);
    const { people, relationships } = core.value;
    const parentsOf = (id) => relationships.filter((r) => r.kind.endsWith('_parent') && r.toId === id).map((r) => r.fromId);
    const home = people.find((p) => {
      const parents = parentsOf(p.id);
      return parents.length === 2 && parents.some((q) => parentsOf(q).length === 2)
        && relationships.some((r) => r.kind === 'spouse' && (r.fromId === p.id || r.toId === p.id))
        && relationships.some((r) => r.kind.endsWith('_parent') && r.fromId === p.id);
    });
    assert.ok(home, 'the sample has a person with parents, grandparents, a spouse and a child');
    assert.equal((await app.invoke('set_home_person', { treeId, personId: home.id })).ok, true);

    // The new page may draw the list of trees again as its counts come in: the click retries.
    await app.reload();
    await app.clickXPath("//button[contains(@class,'tree-open')]", { timeoutMs: 15_000 });
    await app.waitFor((id) => document.querySelector(`.tree-node.focused[data-person-id="${id}"]`), {
      args: [home.id],
      timeoutMs: 15_000,
    });

    const seen = await app.execute(() => ({
      counts: document.querySelector('.tree-view-toolbar').textContent,
      bar: document.querySelector('.tree-context-bar').innerText,
      cards: document.querySelectorAll('.tree-node').length,
      edges: document.querySelectorAll('.tree-edge').length,
      homeBadge: !!document.querySelector('.tree-node.home .tree-home-badge'),
    }));
    assert.equal(seen.counts, `${people.length} people · ${relationships.length} relationships`);
    assert.match(seen.bar, /HOME/);
    assert.match(seen.bar, /Home person/);
    assert.ok(seen.cards >= 5, `cards: ${seen.cards}`);
    assert.ok(seen.edges >= 4, `connectors: ${seen.edges}`);
    assert.ok(seen.homeBadge);

    // The focus comes to the viewport's centre once the stage has settled.
    const distance = await app.waitForSteady((id) => {
      const card = document.querySelector(`.tree-node[data-person-id="${id}"]`).getBoundingClientRect();
      const view = document.querySelector('.tree-viewport').getBoundingClientRect();
      return Math.round(Math.hypot(card.x + card.width / 2 - (view.x + view.width / 2), card.y + card.height / 2 - (view.y + view.height / 2)));
    }, { args: [home.id] });
    assert.ok(distance < 12, `focus stays ${distance}px from the centre`);

    const before = seen.cards;
    await app.execute(() => document.querySelector('.tree-node-expand[title="Show parents"]').click());
    await app.waitFor((n) => document.querySelectorAll('.tree-node').length > n, { args: [before] });
    // The stage glides to take in the new row.
    await app.waitForSteady(() => [...document.querySelectorAll('.tree-node')].map((c) => {
      const box = c.getBoundingClientRect();
      return `${Math.round(box.left)},${Math.round(box.top)}`;
    }).join(' '));
    t.diagnostic(`screenshot: ${await app.screenshot('tree-canvas')}`);

    // The quick card opens the profile, whose ancestor chart counts births by country.
    await app.execute((id) => document.querySelector(`.tree-node[data-person-id="${id}"] .tree-node-main`).click(), home.id);
    await app.execute(() => [...document.querySelectorAll('.tree-quick-card button')].find((b) => b.textContent === 'Open profile').click());
    const ancestors = '.descendant-country-chart:has(svg[aria-label$=" ancestor"])';
    await app.waitFor((css) => document.querySelector(css), { args: [ancestors], timeoutMs: 15_000 });
    const chart = await app.execute((css) => ({
      label: document.querySelector(`${css} svg`).getAttribute('aria-label'),
      legend: [...document.querySelectorAll(`${css} .country-chart-legend li`)].map((li) => li.innerText),
    }), ancestors);
    assert.match(chart.label, /^Birth countries for \d+ direct ancestor$/);
    assert.ok(chart.legend.length > 0);
    t.diagnostic(JSON.stringify(chart));
    await app.execute((css) => document.querySelector(css).scrollIntoView(), ancestors);
    t.diagnostic(`screenshot: ${await app.screenshot('tree-canvas-profile-charts')}`);
  } finally {
    await app.quit();
  }
});
