// End-to-end: large answers reach the page by a one-time fetch from our own scheme, with the same
// values as the reply message carries, and nobody gets an answer twice or by guessing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startApp } from './harness.mjs';
import { writeLargeGedcom, importThroughPage } from './large-tree.mjs';

test('a large answer is fetched once, whole, and only by its token', async () => {
  const app = await startApp();
  try {
    const file = join(app.dataHome, 'answers.ged');
    writeLargeGedcom(file, { people: 3000 });
    const treeId = await importThroughPage(app, file, 'Answers', { timeoutMs: 120_000 });

    // The views' way: invoke answers the parsed list, non-ASCII text intact, equal to what the
    // small per-person answers (which still ride the reply message) say.
    const listed = await app.executeAsync(async (id) => {
      const people = await window.wendrakeShell.invoke('list_people', { treeId: id, search: null });
      const picks = people.filter((p) => p.facts.some((f) => /[^\x00-\x7f]/.test(f.place))).slice(0, 3);
      const single = await Promise.all(picks.map((p) => window.wendrakeShell.invoke('get_person', { treeId: id, personId: p.id })));
      return { count: people.length, picks, single };
    }, treeId);
    assert.equal(listed.ok, true, JSON.stringify(listed.error));
    assert.equal(listed.value.count, 3000);
    assert.equal(listed.value.picks.length, 3);
    assert.deepEqual(listed.value.picks, listed.value.single);

    // Underneath: the reply names a token; each part, a gzip stream, is served once, to our own origin only.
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
      return { reply, guessed, otherHost, posted, beyond, again, count: JSON.parse(texts.join('')).length };
    }, treeId);
    assert.equal(probe.ok, true, JSON.stringify(probe.error));
    const p = probe.value;
    assert.match(p.reply.fetch, /^[0-9a-f]{32}$/);
    assert.ok(p.reply.parts >= 1);
    assert.equal(p.guessed, 404);
    assert.notEqual(p.otherHost, 200);
    assert.notEqual(p.posted, 200);
    assert.equal(p.beyond, 404);
    // The refused requests did not spend the answer; the right ones did.
    assert.equal(p.count, 3000);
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
