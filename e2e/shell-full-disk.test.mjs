// End-to-end: on a disk with no room left, where the data folder and the page's cache both live,
// the window lists the trees left by a program that was killed, opens one of thousands of people and
// reads it, a tree can be deleted, and a write is refused with the full-disk sentence. The disk is a
// small file system of its own, which only root can mount; elsewhere the test is skipped and says why.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempDir, programProcess, removeDir, startApp } from './harness.mjs';
import { importThroughPage, openPeopleView, writeLargeGedcom } from './large-tree.mjs';

const PEOPLE = 5_000;
const MINUTE = 60_000;
const DISK_FULL = 'The disk that holds your family trees is full. Free some space, then try again.';

// Mounts a file system of `megabytes` at `folder`; answers why not when it cannot.
function mountSmallDisk(folder, megabytes) {
  if (process.getuid?.() !== 0) return 'mounting a small file system needs root';
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${megabytes}m,mode=0700`, 'tmpfs', folder], {
    encoding: 'utf8',
  });
  if (mounted.error) return `cannot mount a small tmpfs here: ${mounted.error.message}`;
  if (mounted.status !== 0) return `cannot mount a small tmpfs here: ${mounted.stderr.trim()}`;
  return null;
}

// Fills the file system holding `file` to its last block.
function fillUp(file) {
  const fd = openSync(file, 'w');
  try {
    for (const size of [1 << 20, 4096, 1]) {
      const block = Buffer.alloc(size, 'x');
      try {
        for (;;) writeSync(fd, block);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
      }
    }
  } finally {
    closeSync(fd);
  }
}

test('on a full disk the window lists, opens and reads a large tree and refuses a write in a sentence', { timeout: 20 * MINUTE }, async (t) => {
  const outside = makeTempDir();
  const small = join(outside, 'small');
  mkdirSync(small);
  const why = mountSmallDisk(small, 96);
  if (why) {
    removeDir(outside);
    t.skip(why);
    return;
  }
  try {
    const dataHome = join(small, 'home');
    mkdirSync(dataHome);
    const gedcom = join(outside, 'large.ged');
    writeLargeGedcom(gedcom, { people: PEOPLE });
    // A session's runtime folder is a file system of its own; without one the engine's sandbox puts
    // its files in the cache folder, on the full disk.
    const runtime = join(outside, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });
    const env = { XDG_RUNTIME_DIR: runtime };

    const first = await startApp({ dataHome, env });
    let spareId;
    try {
      await first.session('POST', '/timeouts', { script: 10 * MINUTE });
      await importThroughPage(first, gedcom, 'Harrow family', { timeoutMs: 10 * MINUTE });
      const spare = await first.invoke('create_tree', { name: 'Spare' });
      assert.equal(spare.ok, true, JSON.stringify(spare));
      spareId = spare.value.id;
      // The program ends as a crash or a power cut ends it, with its trees still open: their logs
      // and shared indexes stay behind for the next start to read on the full disk.
      process.kill(programProcess(first), 'SIGKILL');
    } finally {
      await first.quit();
    }

    fillUp(join(small, 'filler'));

    const app = await startApp({ dataHome, env });
    try {
      await app.session('POST', '/timeouts', { script: 10 * MINUTE });
      // The trees are listed, not a sentence in their place.
      const listed = await app.waitFor(() => {
        const names = [...document.querySelectorAll('.tree-row .tree-name')].map((e) => e.textContent).sort();
        return names.length === 2 ? names : null;
      });
      assert.deepEqual(listed, ['Harrow family', 'Spare']);
      assert.equal(await app.execute(() => document.querySelector('.error-banner')?.textContent ?? null), null);
      t.diagnostic(`screenshot: ${await app.screenshot('full-disk-trees')}`);

      // Opened by a click, its people listed and one of them read.
      await app.clickXPath("//button[contains(@class,'tree-open')][.//strong[normalize-space(.)='Harrow family']]");
      await app.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Harrow family', {
        timeoutMs: 5 * MINUTE,
      });
      const rows = await openPeopleView(app, { people: PEOPLE, timeoutMs: 5 * MINUTE });
      await app.clickXPath(`//*[contains(@class,'person-row')][.//strong[normalize-space(.)='${rows[2]}']]`);
      await app.waitFor((name) => document.querySelector('.profile-card h2')?.textContent === name, {
        args: [rows[2]],
        timeoutMs: 5 * MINUTE,
      });
      await app.waitFor(() => document.querySelector('.profile-card .timeline-item'), { timeoutMs: 5 * MINUTE });
      t.diagnostic(`screenshot: ${await app.screenshot('full-disk-reading')}`);

      // Opening the tree could not remember it as the last one opened, which the page may have told;
      // the refusal below must be the edit's own.
      const onOpening = await app.execute(() => document.querySelector('.error-banner')?.textContent ?? null);
      t.diagnostic(`banner after opening: ${onOpening}`);
      if (onOpening) {
        await app.clickXPath("//button[@aria-label='Dismiss error']");
        await app.waitFor(() => !document.querySelector('.error-banner'));
      }

      // A write: the edit is refused with the sentence, and the record is as it was.
      await app.clickXPath("//button[normalize-space(.)='Edit person']");
      const nameField = "(//*[@role='dialog']//input)[1]";
      await app.findXPath(nameField);
      await app.typeInto(nameField, `${rows[2]} Junior`);
      await app.clickXPath("//*[@role='dialog']//button[normalize-space(.)='Save person']");
      await app.waitFor((text) => document.querySelector('.error-banner')?.textContent.includes(text), {
        args: [DISK_FULL],
        timeoutMs: 5 * MINUTE,
      });
      t.diagnostic(`screenshot: ${await app.screenshot('full-disk-write-refused')}`);
      assert.equal(await app.execute(() => document.querySelector('.profile-card h2')?.textContent), rows[2]);

      // Deleting needs no room.
      const deleted = await app.invoke('delete_tree', { treeId: spareId });
      assert.equal(deleted.ok, true, JSON.stringify(deleted));
      const after = await app.invoke('list_trees');
      assert.deepEqual(after.value.map((tree) => [tree.name, tree.peopleCount]), [['Harrow family', PEOPLE]]);
    } finally {
      await app.quit();
    }
  } finally {
    spawnSync('umount', ['-l', small]);
    removeDir(outside);
  }
});
