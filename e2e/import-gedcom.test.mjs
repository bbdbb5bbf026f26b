// End-to-end: a GEDCOM import through the real command with its progress channel, the page's tree
// list afterwards, and the import dialog in the real window. The native file chooser cannot be
// answered from here, so the import itself, and the preview of a file it refuses, are started
// through the page's bridge.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, repoDir, hasCommand, PATIENCE_MS } from './harness.mjs';

const samplePath = join(repoDir, 'tests', 'fixtures', 'gedcom', '555SAMPLE.GED');
const presidentsPath = join(repoDir, 'tests', 'fixtures', 'gedcom', 'pres2020.ged');

const phases = ['reading', 'copying', 'people', 'sources', 'facts', 'relationships', 'finalizing'];

describe('GEDCOM import', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.quit();
  });

  test('an import sends its phases in order on the channel and the page then lists the tree', async () => {
    const answer = await app.executeAsync(async (path, patience) => {
      const messages = [];
      // Key order is taken in the page: the driver's own transfer of objects does not keep it.
      const channel = window.wendrakeShell.channel((message) => messages.push({ ...message, keys: Object.keys(message) }));
      const treeId = await window.wendrakeShell.invoke('import_gedcom', { path, name: 'Sample import', onProgress: channel });
      // Messages may trail the answer by a moment, a long one on a busy machine.
      const until = Date.now() + patience;
      while (Date.now() < until && messages.at(-1)?.phase !== 'finalizing') await new Promise((r) => setTimeout(r, 20));
      return { treeId, messages };
    }, samplePath, PATIENCE_MS);
    assert.equal(answer.ok, true, JSON.stringify(answer.error));
    const { treeId, messages } = answer.value;
    assert.match(treeId, /^[0-9a-f-]{36}$/);
    for (const message of messages) assert.deepEqual(message.keys, ['phase', 'completed', 'total']);
    // Every phase appears, in order, and each counted one ends with all its items done.
    const seen = messages.map((m) => m.phase).filter((phase, i, all) => all[i - 1] !== phase);
    assert.deepEqual(seen, phases);
    const people = messages.filter((m) => m.phase === 'people');
    assert.deepEqual(people.at(0).completed, 0);
    assert.ok(people.at(-1).total > 0);
    assert.equal(people.at(-1).completed, people.at(-1).total);

    await app.reload();
    await app.waitForText('Sample import');
    assert.match(await app.execute(() => document.body.innerText), /1 archive\b/);
  });

  test('a file with raw HTML lines in a note is refused with the line and how it begins, and leaves no tree', async () => {
    // The presidents' file with seven lines of a web page pasted into one of its notes, as an export
    // that lost the levels of a note's lines writes them.
    const lines = readFileSync(presidentsPath, 'utf8').split('\n');
    const note = lines.findIndex((line) => line.startsWith('0 @N1@ NOTE'));
    assert.ok(note > 40000, 'the note sits far down the file');
    const pasted = [
      '<p>Born William Jefferson Blythe III in Hope, Arkansas, three months after his father died.</p>',
      '<ul>', '<li>Governor of Arkansas</li>', '<li>Forty-second president</li>', '</ul>', '<p>', '</p>',
    ];
    lines.splice(note + 2, 0, ...pasted);
    const path = join(app.dataHome, 'presidents-html-note.ged');
    writeFileSync(path, lines.join('\n'));
    const expected =
      `Malformed GEDCOM level at line ${note + 3}: \u201c<p>Born William Jefferson Blythe III in\u2026\u201d`;

    const before = (await app.invoke('list_trees')).value.length;
    assert.deepEqual(await app.invoke('preview_gedcom', { path }), { ok: false, error: { isString: true, text: expected } });
    const imported = await app.executeAsync(async (p) => {
      const channel = window.wendrakeShell.channel(() => {});
      return window.wendrakeShell.invoke('import_gedcom', { path: p, name: 'Presidents', onProgress: channel });
    }, path);
    assert.deepEqual(imported, { ok: false, error: { isString: true, text: expected } });
    assert.equal((await app.invoke('list_trees')).value.length, before);
  });

  test('the welcome page opens the import dialog and the native chooser together', async (t) => {
    await app.execute(() =>
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import GEDCOM').click());
    await app.waitFor(() => document.querySelector('[role=dialog]')?.innerText.includes('Import a GEDCOM'));
    const text = await app.execute(() => document.querySelector('[role=dialog]').innerText);
    for (const expected of [
      'Use a GEDCOM exported from your own tree. We preserve the original file and report details that cannot be imported.',
      'Choose GEDCOM or ZIP',
      'Cancel',
      'Import as new tree',
    ]) {
      assert.ok(text.includes(expected), `missing ${JSON.stringify(expected)}`);
    }
    const disabled = await app.execute(() =>
      [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Import as new tree').disabled);
    assert.equal(disabled, true);
    if (hasCommand('xwininfo')) await app.waitForWindow('Open File');
    // The native chooser is modal over the window; a picture may not be possible while it is up.
    const shot = await app.screenshot('import-dialog').catch((error) => `none (${error.message})`);
    t.diagnostic(`screenshot: ${shot}`);
  });
});
