// End-to-end: large answers reach the page by a one-time fetch from our own scheme, with the same
// values as the reply message carries, and nobody gets an answer twice or by guessing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

// Names a scanner of JSON text could trip on: quotes, backslashes (one ending a surname), brackets
// and commas, non-ASCII text, characters beyond the BMP and a line separator; and a part of each
// that tells its person apart.
const TRICKY = [
  ['Zoë "Ted" \\ /Ünal\\/', 'Ünal\\'],
  ['😀 Ann /Smith, [Jr]/', 'Smith, [Jr]'],
  ['𝔄lbert },{ /Ó Súilleabháin/', '𝔄lbert },{'],
  ['Line\u2028Sep /Ng/', 'Line\u2028Sep'],
];

test('a large answer is fetched once, whole, and only by its token', async () => {
  const app = await startApp();
  try {
    const file = join(app.dataHome, 'answers.ged');
    writeLargeGedcom(file, { people: 3000 });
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
    assert.equal(l.count, 3000 + TRICKY.length);
    assert.equal(l.picks.length, 3 + TRICKY.length, JSON.stringify(l.picks.slice(3)));
    assert.deepEqual(l.picks, l.single);
    // The tree's core (an object whose lists come apart from it) keeps its keys in order and every person.
    assert.deepEqual(l.coreKeys.slice(0, 2), ['people', 'relationships']);
    assert.equal(l.coreCount, 3000 + TRICKY.length);
    assert.ok(l.coreRelationships > 1000);
    TRICKY.forEach(([, mark], i) => {
      assert.ok(l.coreTricky[i].includes(JSON.stringify(mark).slice(1, -1)), mark);
    });

    // Underneath: the reply names a token; each part, a gzip stream holding a list of the items, is
    // served once, to our own origin only.
    const probe = await app.executeAsync(async (id) => {
      const reply = JSON.parse(await window.webkit.messageHandlers.wendrake.postMessage({
        command: 'list_people', args: { treeId: id, search: null },
      }));
      const url = (token, part) => `wendrake://app/__answer/${token}/${part}`;
      const status = (u, init) => fetch(u, { cache: 'no-store', ...init }).then((r) => r.status, () => 'refused');
      const guessed = await status(url('0123456789abcdef0123456789abcdef', 0));
      const otherHost = await status(`wendrake://other/__answer/${reply.fetch}/0`);
      const posted = await status(url(reply.fetch, 0), { method: 'POST', body: 'x' });
      const beyond = await status(url(reply.fetch, reply.parts));
      const texts = await Promise.all(Array.from({ length: reply.parts }, (_, i) =>
        fetch(url(reply.fetch, i), { cache: 'no-store' })
          .then((r) => new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text())));
      const again = await status(url(reply.fetch, 0));
      const lists = texts.map((text) => JSON.parse(text));
      return { reply, guessed, otherHost, posted, beyond, again, count: lists.reduce((n, list) => n + list.length, 0) };
    }, treeId);
    assert.equal(probe.ok, true, JSON.stringify(probe.error));
    const p = probe.value;
    assert.match(p.reply.fetch, /^[0-9a-f]{32}$/);
    assert.ok(p.reply.parts >= 1);
    assert.equal(p.reply.list, true);
    assert.equal(p.guessed, 404);
    assert.notEqual(p.otherHost, 200);
    assert.notEqual(p.posted, 200);
    assert.equal(p.beyond, 404);
    // The refused requests did not spend the answer; the right ones did.
    assert.equal(p.count, 3000 + TRICKY.length);
    assert.equal(p.again, 404);

    // An answer the page never fetched is let go when the page reloads.
    const token = await app.executeAsync(async (id) => JSON.parse(await window.webkit.messageHandlers.wendrake.postMessage({
      command: 'load_tree_core', args: { treeId: id },
    })).fetch, treeId);
    await app.execute(() => location.reload());
    await app.waitFor(() => document.readyState === 'complete' && !!window.wendrakeShell);
    const afterReload = await app.executeAsync((t) => fetch(`wendrake://app/__answer/${t}/0`, { cache: 'no-store' })
      .then((r) => r.status), token.value);
    assert.equal(afterReload.value, 404);
  } finally {
    await app.quit();
  }
});
