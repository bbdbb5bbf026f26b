// End-to-end: a GEDCOM made to hurt the page. Its photos claim sizes of many thousand pixels in a few
// kilobytes, or are SVGs that multiply without end; its texts run to megabytes. The tree still opens
// as an ordinary one does: the portraits reach the page small, the web process keeps near its size,
// and the long texts arrive shortened, with the import notes saying so.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startApp, makeTempDir, webProcessMemory } from './harness.mjs';

const MB = 1024 * 1024;

// ---- picture files, made here -------------------------------------------------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

// A PNG of width × height: black 1-bit grey (a few KB even at 16000 square), or coloured blocks.
function png(width, height, { colour = false } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = colour ? 8 : 1;
  header[9] = colour ? 2 : 0;
  const rowBytes = colour ? width * 3 : Math.ceil(width / 8);
  const raw = Buffer.alloc(height * (rowBytes + 1));
  if (colour) {
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const at = y * (rowBytes + 1) + 1 + x * 3;
        raw[at] = (x >> 6) * 40;
        raw[at + 1] = (y >> 6) * 40;
        raw[at + 2] = 160;
      }
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Nine levels of ten <use> each: ten thousand million rectangles from 2 KB.
function svgUseBomb() {
  let svg = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="200">'
    + '<defs><rect id="l0" width="1" height="1"/>';
  for (let level = 1; level <= 9; level++) {
    svg += `<g id="l${level}">${`<use xlink:href="#l${level - 1}"/>`.repeat(10)}</g>`;
  }
  return `${svg}</defs><use xlink:href="#l9"/></svg>`;
}

// ---- the program's processes --------------------------------------------------------------------

// Resident memory (MB) of the page's largest web process: now, and the peak since each started.
function webMemory(app) {
  const each = webProcessMemory(app);
  return {
    currentMb: Math.max(0, ...each.map((memory) => memory.currentMb)),
    peakMb: Math.max(0, ...each.map((memory) => memory.peakMb)),
  };
}

async function importThroughPage(app, path, name) {
  const imported = await app.executeAsync(async (p, n) => {
    const channel = window.wendrakeShell.channel(() => {});
    return window.wendrakeShell.invoke('import_gedcom', { path: p, name: n, onProgress: channel });
  }, path, name);
  assert.equal(imported.ok, true, JSON.stringify(imported.error));
  return imported.value;
}

// Restarts the page on a tree as a new start of the program meets it (the last tree reopens), and
// answers how long it took until the canvas showed the Home person.
async function reopen(app, treeId, homeId) {
  assert.equal((await app.invoke('set_home_person', { treeId, personId: homeId })).ok, true);
  assert.equal((await app.invoke('set_last_opened_tree', { treeId })).ok, true);
  const started = Date.now();
  await app.reload({ timeoutMs: 120_000 });
  await app.waitFor((id) => document.querySelector(`.tree-node.focused[data-person-id="${id}"]`),
    { args: [homeId], timeoutMs: 120_000 });
  return Date.now() - started;
}

function family(dir, lines) {
  const path = join(dir, 'family.ged');
  writeFileSync(path, ['0 HEAD', '1 CHAR UTF-8', ...lines, '0 TRLR', ''].join('\n'));
  return path;
}

test('photos that claim huge sizes, and SVGs, never reach the page as portraits', async (t) => {
  const dir = makeTempDir('wendrake-bombs-');
  const pictures = {
    'ann.png': png(1000, 700, { colour: true }),
    'bomb8000.png': png(8000, 8000),
    'bomb16000.png': png(16000, 16000),
    'use.svg': Buffer.from(svgUseBomb()),
  };
  for (const [name, bytes] of Object.entries(pictures)) writeFileSync(join(dir, name), bytes);
  t.diagnostic(`sizes: ${Object.entries(pictures).map(([n, b]) => `${n} ${(b.length / 1024).toFixed(1)} KB`).join(', ')}`);
  const path = family(dir, [
    '0 @I1@ INDI', '1 NAME Ann /Vale/', '1 OBJE', '2 FILE ann.png',
    '0 @I2@ INDI', '1 NAME Bob /Vale/', '1 OBJE', '2 FILE bomb8000.png',
    '0 @I3@ INDI', '1 NAME Cy /Vale/', '1 OBJE', '2 FILE bomb16000.png',
    '0 @I4@ INDI', '1 NAME Dee /Vale/', '1 OBJE', '2 FILE use.svg',
    '0 @F1@ FAM', '1 HUSB @I1@', '1 CHIL @I2@', '1 CHIL @I3@', '1 CHIL @I4@',
  ]);

  const app = await startApp();
  try {
    const treeId = await importThroughPage(app, path, 'Vale pictures');
    const people = (await app.invoke('list_people', { treeId, search: null })).value;
    const idOf = Object.fromEntries(people.map((p) => [p.name.split(' ')[0], p.id]));

    const portraits = (await app.invoke('list_portraits', { treeId, personIds: Object.values(idOf) })).value;
    assert.deepEqual(portraits.map((p) => p.personId), [idOf.Ann]);
    assert.match(portraits[0].dataUrl, /^data:image\/png;base64,/);
    // The SVG stays an attachment of its person.
    const dee = (await app.invoke('list_attachments', { treeId, personId: idOf.Dee })).value;
    assert.deepEqual(dee.map((a) => [a.name, a.contentType]), [['use.svg', 'image/svg+xml']]);

    const baseline = webMemory(app);
    await reopen(app, treeId, idOf.Ann);
    // Every child is on the canvas, so each one's portrait was asked for; only Ann has one.
    await app.waitFor((ids) => ids.every((id) => document.querySelector(`.tree-node[data-person-id="${id}"]`)),
      { args: [[idOf.Bob, idOf.Cy, idOf.Dee]], timeoutMs: 30_000 });
    await app.waitFor((id) => document.querySelector(`.tree-node[data-person-id="${id}"] img.tree-node-photo:not(.tree-node-generic-icon)`),
      { args: [idOf.Ann], timeoutMs: 30_000 });
    const shown = await app.executeAsync(async () => {
      const images = [...document.querySelectorAll('img.tree-node-photo:not(.tree-node-generic-icon)')];
      await Promise.all(images.map((image) => image.decode().catch(() => {})));
      return images.map((image) => ({
        person: image.closest('[data-person-id]').dataset.personId,
        width: image.naturalWidth,
        height: image.naturalHeight,
      }));
    });
    assert.equal(shown.ok, true);
    assert.deepEqual(shown.value, [{ person: idOf.Ann, width: 480, height: 336 }]);
    t.diagnostic(`screenshot: ${await app.screenshot('hostile-portraits')}`);

    const after = webMemory(app);
    t.diagnostic(`web process: ${baseline.currentMb.toFixed(0)} MB before the tree, peak ${after.peakMb.toFixed(0)} MB after`);
    assert.ok(after.peakMb - baseline.currentMb < 300,
      `the web process grew from ${baseline.currentMb.toFixed(0)} MB to a peak of ${after.peakMb.toFixed(0)} MB`);
  } finally {
    await app.quit();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a name of megabytes and a note of ten are shortened on import; the tree opens as fast as a plain one', async (t) => {
  const dir = makeTempDir('wendrake-long-texts-');
  const lines = (name, note) => [
    '0 @I1@ INDI', `1 NAME ${name} /Long/`, '1 SEX F', `1 NOTE ${note}`, '1 BIRT', '2 DATE 1850',
    '0 @I2@ INDI', '1 NAME Tom /Long/', '1 BIRT', '2 DATE 1820',
    '0 @I3@ INDI', '1 NAME Una /Long/',
    '0 @F1@ FAM', '1 HUSB @I2@', '1 WIFE @I3@', '1 CHIL @I1@',
  ];
  const longName = `Eliza${'x'.repeat(3 * MB)}`;
  const longNote = `Diary ${'word '.repeat(2 * MB)}`;
  const longPath = family(dir, lines(longName, longNote));
  const plainDir = makeTempDir('wendrake-plain-texts-');
  const plainPath = family(plainDir, lines('Eliza', 'Diary word'));

  const app = await startApp();
  try {
    const preview = await app.invoke('preview_gedcom', { path: longPath });
    assert.equal(preview.ok, true, JSON.stringify(preview.error));
    assert.deepEqual(preview.value.warnings, [
      '1 name(s), date(s), place(s) or other short text(s) longer than 500 characters were shortened; the original GEDCOM keeps them in full.',
      '1 note(s), detail(s) or source title(s) longer than 100000 characters were shortened; the original GEDCOM keeps them in full.',
    ]);

    const timings = {};
    for (const [label, path] of [['plain', plainPath], ['long', longPath]]) {
      const treeId = await importThroughPage(app, path, `Long texts (${label})`);
      const people = (await app.invoke('list_people', { treeId, search: null })).value;
      const eliza = people.find((p) => p.name.startsWith('Eliza'));
      const opened = await reopen(app, treeId, eliza.id);

      const started = Date.now();
      await app.clickXPath("//nav//button[@aria-label='People']");
      await app.waitFor(() => document.querySelector('.person-row'), { timeoutMs: 60_000 });
      await app.execute(() => [...document.querySelectorAll('.person-row')]
        .find((row) => row.textContent.includes('Eliza')).click());
      await app.waitFor(() => document.querySelector('.profile-card h2')?.textContent.startsWith('Eliza')
        && document.querySelector('.notes-text'), { timeoutMs: 60_000 });
      timings[label] = { opened, profile: Date.now() - started };
      if (label === 'long') {
        const shown = await app.execute(() => ({
          name: document.querySelector('.profile-card h2').textContent.length,
          notes: document.querySelector('.notes-text').textContent.length,
        }));
        assert.ok(shown.name <= 500, `name of ${shown.name} characters`);
        assert.ok(shown.notes <= 100_000, `notes of ${shown.notes} characters`);
        assert.equal(eliza.name.length, 500);
        assert.equal(eliza.notes.length, 100_000);
        t.diagnostic(`screenshot: ${await app.screenshot('hostile-long-texts-profile')}`);
      }
    }
    t.diagnostic(`times (ms): ${JSON.stringify(timings)}`);
    for (const step of ['opened', 'profile']) {
      assert.ok(timings.long[step] < timings.plain[step] + 5_000,
        `${step}: ${timings.long[step]} ms with the long texts, ${timings.plain[step]} ms without`);
    }
  } finally {
    await app.quit();
    for (const folder of [dir, plainDir]) rmSync(folder, { recursive: true, force: true });
  }
});
