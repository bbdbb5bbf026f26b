// End-to-end: People's profile and Review's duplicate comparison on a tree large enough to be opened
// by its outline. Each reads the few people it shows around the person or pair (the page's tests
// check that neither the tree's core nor every record is read), and names their relatives as the
// program's own family of them does. Connect person and the Home person dialog search for their
// people by name.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

const PEOPLE = 20_000;
const MINUTE = 60_000;
const keys = { down: '\uE015', enter: '\uE007' };

// Presses a key, as the user does.
async function press(app, key) {
  await app.session('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
}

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

    // Its editor comes filled from the person's own record.
    await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Edit person']");
    const edited = await app.waitFor(() => {
      const panel = document.querySelector('[role=dialog]');
      return panel?.querySelector('h2')?.textContent === 'Edit person' && panel.querySelector('input').value;
    }, { timeoutMs: 2 * MINUTE });
    assert.equal(edited, me.name);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-edit-person')}`);
    await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']");
    await app.waitFor(() => !document.querySelector('[role=dialog]'));

    // A person found by a name no one else has, not yet linked to the profile's person.
    const linked = new Set(around.relationships.flatMap((r) => [r.fromId, r.toId]));
    let other = null;
    for (let offset = 500; !other; offset += 37) {
      const [candidate] = (await app.invoke('list_people_window', { treeId, query: null, personIds: null, offset, limit: 1 })).value.people;
      if (linked.has(candidate.id) || candidate.id === me.id) continue;
      const same = (await app.invoke('list_people_window', { treeId, query: candidate.name.toLowerCase(), personIds: null, offset: 0, limit: 2 })).value;
      if (same.total === 1) other = candidate;
    }
    t.diagnostic(`connecting ${me.name} to ${other.name}`);

    // Connect person: the profile's person first, the first other one in name order who is not a
    // namesake second, each named with their life span, read without the tree's people; the second
    // is then chosen by typing a name and keys.
    await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Connect person']");
    const first = (await app.invoke('list_people_window', { treeId, query: null, personIds: null, offset: 0, limit: 50 })).value.people;
    const defaults = await app.waitFor(() => {
      const panel = document.querySelector('[role=dialog]');
      const fields = panel ? [...panel.querySelectorAll('input[role=combobox]')] : [];
      return fields.length === 2 && fields[1].value !== '' && {
        from: fields[0].value,
        to: fields[1].value,
        focused: document.activeElement === fields[0],
        selects: panel.querySelectorAll('select').length,
      };
    }, { timeoutMs: 2 * MINUTE });
    const namedAs = (label) => label.replace(/ \([^()]*\)$/, '');
    assert.deepEqual(
      { ...defaults, from: namedAs(defaults.from), to: namedAs(defaults.to) },
      { from: me.name, to: first.find((p) => p.id !== me.id && p.name !== me.name).name, focused: true, selects: 2 },
    );
    const second = "//div[@role='dialog']//input[@role='combobox'][@aria-labelledby=//span[starts-with(normalize-space(.),'Second person')]/@id]";
    await app.typeInto(second, other.name);
    const listed = await app.waitFor((name) => {
      const input = document.activeElement;
      const list = input?.getAttribute('aria-expanded') === 'true' && document.getElementById(input.getAttribute('aria-controls'));
      const names = list ? [...list.querySelectorAll('[role=option] strong')].map((s) => s.textContent) : [];
      return input.value === name && names.length > 0 && input.getAttribute('aria-busy') === 'false' && names;
    }, { args: [other.name], timeoutMs: 2 * MINUTE });
    assert.deepEqual(listed, [other.name]);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-connect-person-list')}`);
    await press(app, keys.down);
    await press(app, keys.enter);
    const chosen = await app.waitFor(() => {
      const input = document.activeElement;
      return input?.getAttribute('aria-expanded') === 'false' && input.value;
    });
    assert.equal(namedAs(chosen), other.name);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-connect-person-chosen')}`);
    await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Add relationship']");
    await app.waitFor(() => !document.querySelector('[role=dialog]'));
    const line = await app.waitFor((name) => {
      const section = document.querySelector('.profile-card [aria-label=Relationships]');
      const lines = section ? [...section.querySelectorAll('.relationship-lines li span')].map((s) => s.textContent) : [];
      return lines.find((text) => text === `Parent of ${name}`);
    }, { args: [other.name], timeoutMs: 2 * MINUTE });
    t.diagnostic(`profile now: ${line}`);

    // The Home person, chosen by searching for that person by name in Settings.
    await app.clickXPath("//nav//button[@aria-label='Settings']");
    await app.clickXPath("//aside//button[normalize-space(.)='Choose Home person' or normalize-space(.)='Change Home person']", { timeoutMs: 2 * MINUTE });
    await app.typeInto("//div[@role='dialog']//input", other.name.toUpperCase());
    const results = await app.waitFor(() => {
      const panel = document.querySelector('[role=dialog]');
      const names = panel ? [...panel.querySelectorAll('.home-person-result strong')].map((s) => s.textContent) : [];
      return panel.querySelector('.home-person-results').getAttribute('aria-busy') === 'false' && names.length === 1 && names;
    }, { timeoutMs: 2 * MINUTE });
    assert.deepEqual(results, [other.name]);
    t.diagnostic(`screenshot: ${await app.screenshot('outline-home-person')}`);
    await app.clickXPath("//div[@role='dialog']//button[contains(@class,'home-person-result')]");
    await app.waitForText(`${other.name} anchors your tree.`, { timeoutMs: 2 * MINUTE });
    assert.equal((await app.invoke('get_tree_outline', { treeId, personId: null })).value.homePersonId, other.id);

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
