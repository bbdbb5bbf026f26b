// Closing the window while work is running ends the program at once: it does not wait for a long
// import, it lets go of the single-instance lock, and the next start sweeps away the half-imported
// tree.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, makeTempDir, programProcess, removeDir, running, sleep, PATIENCE_MS } from './harness.mjs';

// A GEDCOM file of `count` people in families of four, big enough that its import takes a while.
function writeLargeGedcom(file, count) {
  const lines = ['0 HEAD', '1 CHAR UTF-8', '1 GEDC', '2 VERS 5.5.1'];
  for (let i = 1; i <= count; i += 1) {
    lines.push(`0 @I${i}@ INDI`, `1 NAME Person${i} /Family${Math.ceil(i / 4)}/`, `1 SEX ${i % 2 ? 'M' : 'F'}`,
      '1 BIRT', `2 DATE ${1700 + (i % 250)}`, '2 PLAC Hull, Yorkshire, England');
  }
  for (let f = 1; f * 4 <= count; f += 1) {
    const base = (f - 1) * 4;
    lines.push(`0 @F${f}@ FAM`, `1 HUSB @I${base + 1}@`, `1 WIFE @I${base + 2}@`,
      `1 CHIL @I${base + 3}@`, `1 CHIL @I${base + 4}@`);
  }
  lines.push('0 TRLR', '');
  writeFileSync(file, lines.join('\n'));
}

test('closing the window during a long import ends the program without waiting for the import', async (t) => {
  const dataHome = makeTempDir();
  const folder = makeTempDir();
  const dataDir = join(dataHome, 'org.wendrake.Wendrake');
  try {
    const gedcom = join(folder, 'large.ged');
    writeLargeGedcom(gedcom, 150_000);

    const first = await startApp({ dataHome });
    let closedAt;
    let pid;
    try {
      pid = programProcess(first);
      assert.ok(pid, 'the program runs below the driver');
      await first.execute((path) => {
        window.importSeen = [];
        const channel = window.wendrakeShell.channel((m) => window.importSeen.push(m));
        window.wendrakeShell.invoke('import_gedcom', { path, name: 'Large', onProgress: channel })
          .then((id) => { window.importDone = id; }, (e) => { window.importDone = String(e); });
      }, gedcom);
      // The import is writing people when the window goes.
      await first.waitFor(() => (window.importSeen ?? []).some((m) => m.phase === 'people' && m.completed >= 200),
        { timeoutMs: 60_000 });
      assert.equal(await first.execute(() => window.importDone ?? null), null, 'the import is still running');
      closedAt = Date.now();
      await first.session('DELETE', '/window').catch(() => {});
      while (running(pid) && Date.now() - closedAt < PATIENCE_MS) await sleep(20);
      // How soon depends on how busy the machine is; that the program did not wait for the import
      // shows below, in the tree it left half imported.
      t.diagnostic(`ended ${Date.now() - closedAt} ms after its window closed`);
      assert.equal(running(pid), false, 'the program ended');
    } finally {
      await first.quit();
    }

    // A half-imported tree was left behind for the next start to sweep: the import never finished.
    const leftover = readdirSync(join(dataDir, 'trees'));
    assert.equal(leftover.length, 1, JSON.stringify(leftover));

    const second = await startApp({ dataHome });
    try {
      const trees = await second.invoke('list_trees');
      assert.deepEqual(trees, { ok: true, value: [] });
      assert.equal(existsSync(join(dataDir, 'trees', leftover[0])), false);
    } finally {
      await second.quit();
    }
  } finally {
    removeDir(dataHome);
    removeDir(folder);
  }
});
