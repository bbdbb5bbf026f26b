// End-to-end: a command whose answer comes long after it was asked, while the page sends nothing
// else. The engine lets go of the script context it read the call in once no message has come for
// ten seconds, and reads a late answer in a new one. An answer made as a script value of the old
// context was read across two engines, and the old one was then torn down with the text still
// named in the new one's tables: whether that ended the program (a segmentation fault hashing a
// freed string, seen after an import of a 100 MB file that took half a minute) depended on what
// the freed memory held next, so this test cannot make that happen every time. It takes the same
// way: the model server holds its explanation back for longer than ten seconds, the page waits
// for it without calling anything else, the answer must arrive whole, and the program must then
// go on answering through calls that make the engine reuse memory and grow those tables.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp } from './harness.mjs';
import { modelServer, outsideEnv } from './loopback-fakes.mjs';

// Well past the ten seconds after which the engine lets its context go (it looks every ten), and
// within the program's thirty seconds for a chat answer.
const CHAT_DELAY_MS = 22_000;

// Whether the program's own process (not one of its web processes) still runs.
function programRuns(app) {
  for (const { pid } of app.processes ?? []) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      if (/^Name:\s*wendrake/m.test(status) && !/^State:\s*Z/m.test(status)) return true;
    } catch {
      // gone
    }
  }
  return false;
}

test('an answer that comes after a long quiet reaches the page and the program goes on', { timeout: 20 * 60_000 }, async (t) => {
  const model = await modelServer({
    models: ['llama3.1:8b'],
    // Near the longest the program takes, and not all Latin-1: the answer's text is then a string
    // of two-byte characters, as the import's was.
    explanation: { explanation: `The death year comes before the birth year; one of them is a slip. ${'Überprüfung – '.repeat(100)}`, limitations: 'None.' },
    chatDelayMs: CHAT_DELAY_MS,
  });
  const app = await startApp({ env: outsideEnv({ model }) });
  try {
    const treeId = await app.openNewTree('Hale family', [
      {
        name: 'Ada Hale',
        livingStatus: 'deceased',
        facts: [
          { kind: 'birth', dateText: '1850', place: 'Springfield' },
          { kind: 'death', dateText: '1820', place: 'Leeds' },
        ],
      },
    ]);
    const issues = await app.invoke('list_issues', { treeId });
    const issue = issues.value.find((i) => i.kind === 'death_before_birth') ?? issues.value[0];
    assert.ok(issue, JSON.stringify(issues));

    // The page asks and then only waits; the test polls through the driver, which sends the
    // program nothing.
    const asked = Date.now();
    await app.execute((tree, key) => {
      window.__lateAnswer = null;
      window.wendrakeShell.invoke('explain_issue', { treeId: tree, key, model: 'llama3.1:8b' }).then(
        (value) => { window.__lateAnswer = { ok: true, value }; },
        (error) => { window.__lateAnswer = { ok: false, error: String(error?.message ?? error) }; },
      );
    }, treeId, issue.key);
    const late = await app.waitFor(() => window.__lateAnswer, { timeoutMs: 120_000 });
    const waited = Date.now() - asked;
    t.diagnostic(`the explanation came after ${(waited / 1000).toFixed(1)} s`);
    assert.ok(late.ok, late.error);
    assert.match(late.value.explanation, /death year comes before the birth year/);
    assert.ok(waited >= CHAT_DELAY_MS);

    // The program answers on, through more calls and a fresh page. Calls whose arguments bring
    // the engine many texts the size of that answer, and many names it has not seen, make it
    // reuse the memory the answer's text held and grow its tables of names, which reads every
    // name they hold: a broken one shows there.
    for (let round = 0; round < 3; round++) {
      for (let i = 0; i < 4; i++) {
        const trees = await app.execute((r, n) => {
          const args = { texts: [] };
          for (let k = 0; k < 3_000; k++) args.texts.push(`${k} ${'Überprüfung – '.repeat(100 + (k % 8))}`);
          for (let k = 0; k < 20_000; k++) args[`name ${r} ${n} ${k} ${'ä'.repeat(k % 100)}`] = k;
          return window.wendrakeShell.invoke('list_trees', args).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e) }));
        }, round, i);
        assert.ok(trees.ok, trees.error);
        assert.ok(trees.value.some((tree) => tree.id === treeId));
      }
      await app.reload();
      await app.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Hale family');
      // A fresh page's call answered is the program still standing after the long ones.
      assert.equal((await app.invoke('list_trees')).ok, true);
      assert.ok(programRuns(app), 'the program is still running');
    }
    t.diagnostic(`screenshot: ${await app.screenshot('long-answer-after')}`);
  } finally {
    await app.quit();
    await model.close();
  }
});
