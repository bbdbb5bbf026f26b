// End-to-end: People's profile and Review's duplicate comparison on a tree large enough to be opened
// by its outline. Each reads the few people it shows around the person or pair (the page's tests
// check that neither the tree's core nor every record is read), and names their relatives as the
// program's own family of them does.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

const PEOPLE = 20_000;
const MINUTE = 60_000;

test('the profile and the duplicate comparison of a tree opened by its outline name their relatives', { timeout: 20 * MINUTE }, async (t) => {
  const app = await startApp();
  try {
    await app.session('POST', '/timeouts', { script: 5 * MINUTE });
    const file = join(app.dataHome, 'outline.ged');
    writeLargeGedcom(file, { people: PEOPLE, seed: 41 });
    const treeId = await importThroughPage(app, file, 'Outline details', { timeoutMs: 10 * MINUTE });
    await app.reopenOn(treeId, 'Outline details', { timeoutMs: 5 * MINUTE });
    const family = async (ids) => {
      const answer = await app.invoke('load_tree_family', { treeId, personIds: ids });
      assert.ok(answer.ok, JSON.stringify(answer.error));
      return answer.value;
    };

    // People: the profile of the first person shown, once its relationships are in.
    await app.clickXPath("//nav//button[@aria-label='People']", { timeoutMs: 2 * MINUTE });
    const profile = await app.waitFor(() => {
      const card = document.querySelector('.profile-card');
      const section = card?.querySelector('[aria-label=Relationships]');
      if (!section || /Loading/.test(card.textContent)) return null;
      return {
        name: card.querySelector('h2').textContent,
        lines: [...section.querySelectorAll('.relationship-lines li span')].map((s) => s.textContent),
      };
    }, { timeoutMs: 5 * MINUTE });
    const outline = (await app.invoke('get_tree_outline', { treeId, personId: null })).value;
    const around = await family([outline.firstPersonId]);
    const me = around.people.find((p) => p.id === outline.firstPersonId);
    assert.equal(profile.name, me.name);
    const name = (id) => around.people.find((p) => p.id === id).name;
    const expected = around.relationships
      .filter((r) => r.fromId === me.id || r.toId === me.id)
      .map((r) => (r.fromId === me.id ? name(r.toId) : name(r.fromId)));
    assert.equal(profile.lines.length, expected.length, JSON.stringify(profile.lines));
    profile.lines.forEach((line, i) => assert.ok(line.endsWith(` of ${expected[i]}`), `${line} / ${expected[i]}`));
    t.diagnostic(`profile of ${profile.name}: ${profile.lines.join('; ')}`);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-profile')}`);

    // Its editor comes filled from the person's own record; Connect person lists everyone, with the
    // first person other than them chosen, once the tree's people are read for it.
    await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Edit person']");
    const edited = await app.waitFor(() => {
      const panel = document.querySelector('[role=dialog]');
      return panel?.querySelector('h2')?.textContent === 'Edit person' && panel.querySelector('input').value;
    }, { timeoutMs: 2 * MINUTE });
    assert.equal(edited, me.name);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-edit-person')}`);
    await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']");
    await app.waitFor(() => !document.querySelector('[role=dialog]'));
    for (let time = 1; time <= 2; time++) {
      await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Connect person']");
      const picked = await app.waitFor(() => {
        const panel = document.querySelector('[role=dialog]');
        if (!panel || /Loading people…/.test(panel.textContent)) return null;
        const selects = panel.querySelectorAll('select');
        return selects[2]?.options.length > 1 && { from: selects[0].value, to: selects[2].value, options: selects[2].options.length };
      }, { timeoutMs: 5 * MINUTE });
      assert.equal(picked.from, me.id);
      assert.equal(picked.options, outline.peopleCount);
      assert.notEqual(picked.to, me.id);
      if (time === 1) t.diagnostic(`screenshot: ${await app.screenshot('outline-connect-person')}`);
      await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']");
      await app.waitFor(() => !document.querySelector('[role=dialog]'));
    }

    // Review: a duplicate pair of the queue's rows, compared with its relatives named.
    await app.clickXPath("//nav//button[starts-with(@aria-label,'Review')]", { timeoutMs: 2 * MINUTE });
    await app.waitFor(() => document.querySelector('.queue-row'), { timeoutMs: 5 * MINUTE });
    const duplicates = "//div[contains(@class,'category-buttons')]//button[starts-with(normalize-space(.),'Duplicates')]";
    await app.clickXPath(duplicates, { timeoutMs: 2 * MINUTE });
    const compared = await app.waitFor(() => {
      const section = document.querySelector('.duplicate-comparison');
      if (!section || document.querySelector('.queue-meta')?.textContent.startsWith('Duplicates') !== true) return null;
      const row = [...section.querySelectorAll('.comparison-row')].find((r) => r.textContent.includes('Parents, spouses'));
      const matching = [...section.querySelectorAll('.comparison-matching p')].find((p) => p.textContent.includes('Parents, spouses'));
      return {
        people: [...section.querySelectorAll('.comparison-person strong')].map((s) => s.textContent),
        links: row
          ? [...row.querySelectorAll('.comparison-values span')].map((s) => s.textContent)
          : (matching?.textContent.split(': ').slice(1).join(': ').split(' · ') ?? []),
        title: document.querySelector('.review-detail h2').textContent,
      };
    }, { timeoutMs: 5 * MINUTE });
    t.diagnostic(`compared ${compared.title}: ${compared.links.join('; ')}`);
    assert.equal(compared.people.length, 2);
    for (const link of compared.links) {
      if (link === 'Not recorded' || link === 'No recorded value') continue;
      assert.ok(!link.includes('Unknown person'), link);
      assert.match(link, /: \S/);
    }
    await app.execute(() => document.querySelector('.duplicate-comparison').scrollIntoView({ block: 'start' }));
    t.diagnostic(`screenshot: ${await app.screenshot('outline-review-pair')}`);
  } finally {
    await app.quit();
  }
});
