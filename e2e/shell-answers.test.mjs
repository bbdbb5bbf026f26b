// End-to-end: large answers reach the page in parts, each taken once by the page script's own call,
// with the same values as the reply message carries, and nobody gets an answer twice or by guessing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

// Enough people that the list of them and the tree's core come in more than one part.
const PEOPLE = 6000;

// Names a scanner of JSON text could trip on: quotes, backslashes (one ending a surname), brackets
// and commas, non-ASCII text and characters beyond the BMP; and a part of each
// that tells its person apart.
const TRICKY = [
  ['Zoë "Ted" \\ /Ünal\\/', 'Ünal\\'],
  ['😀 Ann /Smith, [Jr]/', 'Smith, [Jr]'],
  ['𝔄lbert },{ /Ó Súilleabháin/', '𝔄lbert },{'],
  ['Sn☃w \\" /Ng/', 'Sn☃w \\"'],
];

test('a large answer is taken once, whole, and only by its token', async () => {
  const app = await startApp();
  try {
    const file = join(app.dataHome, 'answers.ged');
    writeLargeGedcom(file, { people: PEOPLE });
    const extra = TRICKY.map(([name], i) => `0 @T${i}@ INDI\n1 NAME ${name}\n1 SEX F\n`).join('');
    writeFileSync(file, readFileSync(file, 'utf8').replace('0 TRLR', `${extra}0 TRLR`));
    const treeId = await importThroughPage(app, file, 'Answers', { timeoutMs: 120_000 });

    // The views' way: invoke answers the parsed list, non-ASCII text intact, equal to what the
    // small per-person answers (which still ride the reply message) say.
    const listed = await app.executeAsync(async (id, marks) => {
      const people = await window.wendrakeShell.invoke('list_people', { treeId: id, search: null });
      const picks = people.filter((p) => p.facts.some((f) => /[^\x00-\x7f]/.test(f.place))).slice(0, 3);
      for (const [, mark] of marks) picks.push(...people.filter((p) => JSON.stringify(p).includes(JSON.stringify(mark).slice(1, -1))));
      const single = await Promise.all(picks.map((p) => window.wendrakeShell.invoke('get_person', { treeId: id, personId: p.id })));
      const core = await window.wendrakeShell.invoke('load_tree_core', { treeId: id });
      const inCore = new Map(core.people.map((p) => [p.id, JSON.stringify(p)]));
      return {
        count: people.length, picks, single, coreKeys: Object.keys(core), coreCount: core.people.length,
        coreTricky: picks.slice(3).map((p) => inCore.get(p.id) ?? ''),
        coreRelationships: core.relationships.length,
      };
    }, treeId, TRICKY);
    assert.equal(listed.ok, true, JSON.stringify(listed.error));
    const l = listed.value;
    assert.equal(l.count, PEOPLE + TRICKY.length);
    assert.equal(l.picks.length, 3 + TRICKY.length, JSON.stringify(l.picks.slice(3)));
    assert.deepEqual(l.picks, l.single);
    // The tree's core (an object whose lists come apart from it) keeps its keys in order and every person.
    assert.deepEqual(l.coreKeys.slice(0, 2), ['people', 'relationships']);
    assert.equal(l.coreCount, PEOPLE + TRICKY.length);
    assert.ok(l.coreRelationships > 1000);
    TRICKY.forEach(([, mark], i) => {
      assert.ok(l.coreTricky[i].includes(JSON.stringify(mark).slice(1, -1)), mark);
    });

    // Underneath: the reply names a token; each part, a run of the list's items, is handed out once,
    // by the page script's own call, and by nothing else.
    const probe = await app.executeAsync(async (id) => {
      const post = (message) => window.webkit.messageHandlers.wendrake.postMessage(message);
      const reply = JSON.parse(await post({ command: 'list_people', args: { treeId: id, search: null } }));
      const take = (token, part) => post({ command: '__answer_part', args: { token, part } });
      const guessed = await take('0123456789abcdef0123456789abcdef', 0);
      const malformed = await take(`${reply.fetch}/../0`, 0);
      const beyond = await take(reply.fetch, reply.parts);
      const byScheme = await fetch(`wendrake://app/__answer/${reply.fetch}/0`, { cache: 'no-store' }).then((r) => r.status, () => 'refused');
      const texts = [];
      for (let i = 0; i < reply.parts; i++) texts.push(await take(reply.fetch, i));
      const again = await take(reply.fetch, 0);
      const lists = texts.map((text) => JSON.parse(text));
      return {
        reply, guessed, malformed, beyond, byScheme, again,
        types: texts.map((text) => typeof text), ascii: texts.every((text) => /^[\x00-\x7f]*$/.test(text)), count: lists.reduce((n, list) => n + list.length, 0),
      };
    }, treeId);
    assert.equal(probe.ok, true, JSON.stringify(probe.error));
    const p = probe.value;
    assert.match(p.reply.fetch, /^[0-9a-f]{32}$/);
    assert.ok(p.reply.parts >= 2, `${p.reply.parts} parts`);
    assert.equal(p.reply.list, true);
    assert.equal(p.guessed, null);
    assert.equal(p.malformed, null);
    assert.equal(p.beyond, null);
    assert.equal(p.byScheme, 404);
    // The refused requests did not spend the answer; the right ones did.
    assert.deepEqual(p.types, Array(p.reply.parts).fill('string'));
    assert.equal(p.ascii, true);
    assert.equal(p.count, PEOPLE + TRICKY.length);
    assert.equal(p.again, null);

    // An answer the page never took is let go when the page reloads.
    const token = await app.executeAsync(async (id) => JSON.parse(await window.webkit.messageHandlers.wendrake.postMessage({
      command: 'load_tree_core', args: { treeId: id },
    })).fetch, treeId);
    await app.execute(() => location.reload());
    await app.waitFor(() => document.readyState === 'complete' && !!window.wendrakeShell);
    const afterReload = await app.executeAsync((t) => window.webkit.messageHandlers.wendrake.postMessage({
      command: '__answer_part', args: { token: t, part: 0 },
    }), token.value);
    assert.equal(afterReload.value, null);
  } finally {
    await app.quit();
  }
});
