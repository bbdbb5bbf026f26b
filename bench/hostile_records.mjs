#!/usr/bin/env node
// A real tree given what a file or a slip can put in it, timed as the user meets it in the real
// window: portraits that cost a decoder seconds each, and a person of thousands of facts and names.
//
// 1. Portraits: a GEDCOM file (by default royal92.ged, 3,010 people) is imported through the page;
//    twelve people of one family get a progressive JPEG of 2,080 scans (e2e/hostile-jpeg.mjs), a few
//    others an ordinary picture. The tree is opened on that family: the time until the canvas shows
//    the ordinary portraits. Then a burst of portrait requests is sent, as a canvas moved around
//    sends them, and `get_person` and `list_trees` are timed beside it.
// 2. Wide records: one person is given 20,000 facts, another 3,000 name variants; each is opened in
//    People by clicks (search, row) and then its editor, with the longest stretch the page's main
//    thread stayed busy meanwhile (a timer turning every 20 ms notes the longest gap between turns).
//
//   node bench/hostile_records.mjs [--gedcom FILE] [--only portraits|records] [--record facts|names]
//                                  [--burst 20] [--screenshots]
//
// Uses build/wendrake, or $WENDRAKE_BINARY. A call that has not answered after --patience seconds
// (default 120) is reported as such; the program is then closed with it still running.

import { parseArgs } from 'node:util';
import { writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { loadavg } from 'node:os';
import { startApp, makeTempDir, repoDir } from '../e2e/harness.mjs';
import { importThroughPage } from '../e2e/large-tree.mjs';
import { manyScanJpeg } from '../e2e/hostile-jpeg.mjs';

const { values: options } = parseArgs({
  options: {
    gedcom: { type: 'string', default: join(repoDir, 'tests/fixtures/gedcom/royal92.ged') },
    only: { type: 'string' },
    record: { type: 'string' },
    burst: { type: 'string', default: '20' },
    patience: { type: 'string', default: '120' },
    screenshots: { type: 'boolean', default: false },
  },
});
const patienceMs = Number(options.patience) * 1000;
const load = () => loadavg()[0].toFixed(1);

// An ordinary photograph-sized picture: a PNG of colour blocks.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const raw = Buffer.alloc(height * (width * 3 + 1));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * (width * 3 + 1) + 1 + x * 3;
      raw[at] = 90 + ((x >> 5) * 20) % 120;
      raw[at + 1] = 70 + ((y >> 5) * 15) % 100;
      raw[at + 2] = 150;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A command through the page's bridge, timed in the page; looked for from outside (a script may wait
// only so long), and given up after `patienceMs`.
let timedCalls = 0;
async function timed(app, command, args) {
  const key = `__timed${++timedCalls}`;
  await app.execute((k, c, a) => {
    const started = performance.now();
    window[k] = null;
    const done = (outcome) => (window[k] = { outcome, ms: Math.round(performance.now() - started) });
    window.wendrakeShell.invoke(c, a).then(() => done('answered'), (e) => done(`refused: ${String(e?.message ?? e)}`));
  }, key, command, args);
  try {
    return await app.waitFor((k) => window[k], { args: [key], timeoutMs: patienceMs });
  } catch {
    return { outcome: `no answer within ${options.patience} s`, ms: NaN };
  }
}

const startProbe = (app) =>
  app.execute(() => {
    window.__probe = { last: performance.now(), longest: 0 };
    window.__probe.timer = setInterval(() => {
      const now = performance.now();
      window.__probe.longest = Math.max(window.__probe.longest, now - window.__probe.last);
      window.__probe.last = now;
    }, 20);
  });
const stopProbe = (app) =>
  app.execute(() => {
    clearInterval(window.__probe.timer);
    return Math.round(Math.max(window.__probe.longest, performance.now() - window.__probe.last));
  });
const twoFrames = (app) =>
  app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const dir = makeTempDir('wendrake-hostile-records-');
const app = await startApp();
try {
  await app.setWindowRect({ width: 1360, height: 900 });
  const treeId = await importThroughPage(app, options.gedcom, 'Hostile records');
  const people = (await app.invoke('list_people', { treeId, search: null })).value;
  const relationships = (await app.invoke('list_relationships', { treeId })).value;
  const childrenOf = new Map();
  for (const r of relationships) {
    if (!r.kind.endsWith('_parent')) continue;
    if (!childrenOf.has(r.fromId)) childrenOf.set(r.fromId, []);
    childrenOf.get(r.fromId).push(r.toId);
  }
  // The family on the canvas: the person with the most children, their parents and partners.
  const [focusId, children] = [...childrenOf.entries()].sort((a, b) => b[1].length - a[1].length)[0];
  const parents = relationships.filter((r) => r.toId === focusId && r.kind.endsWith('_parent')).map((r) => r.fromId);
  const partners = relationships
    .filter((r) => (r.kind === 'spouse' || r.kind === 'partner') && (r.fromId === focusId || r.toId === focusId))
    .map((r) => (r.fromId === focusId ? r.toId : r.fromId));
  const siblings = [...new Set(parents.flatMap((id) => childrenOf.get(id) ?? []))].filter((id) => id !== focusId);
  // Ordinary pictures for the focus and partners; the hostile one for twelve of the others shown.
  const ordinaryIds = [focusId, ...partners];
  const hostileIds = [...new Set([...children.slice(0, 8), ...parents, ...siblings.slice(0, 8)])].slice(0, 12);
  const family = [...ordinaryIds, ...hostileIds];
  const nameOf = (id) => people.find((p) => p.id === id)?.name;
  console.log(`tree of ${people.length} people; canvas on ${nameOf(focusId)} and ${family.length - 1} relatives; ` +
    `${hostileIds.length} hostile portraits, ${ordinaryIds.length} ordinary`);

  if (options.only !== 'records') await portraits();
  if (options.only !== 'portraits') await records();

  async function portraits() {
    const hostilePath = join(dir, 'scan.jpg');
    writeFileSync(hostilePath, manyScanJpeg(4096, 4096));
    const ordinaryPath = join(dir, 'photo.png');
    writeFileSync(ordinaryPath, png(600, 800));
    for (const id of hostileIds) await app.invoke('add_attachment', { treeId, personId: id, path: hostilePath });
    for (const id of ordinaryIds) await app.invoke('add_attachment', { treeId, personId: id, path: ordinaryPath });
    // Twelve others, away from the canvas, for the burst: pictures no request has met yet.
    const shown = new Set(family);
    const burstIds = people.map((p) => p.id).filter((id) => !shown.has(id)).slice(0, 12);
    for (const id of burstIds) await app.invoke('add_attachment', { treeId, personId: id, path: hostilePath });
    await app.invoke('set_home_person', { treeId, personId: focusId });

    // The tree opened on the family, as a start of the program opens the last tree.
    await app.invoke('set_last_opened_tree', { treeId });
    let started = Date.now();
    await app.reload();
    await app.waitFor((id) => document.querySelector(`.tree-node.focused[data-person-id="${id}"]`),
      { args: [focusId], timeoutMs: 120_000 });
    const openedMs = Date.now() - started;
    const whileOpening = await timed(app, 'get_person', { treeId, personId: focusId });
    let ordinaryShownMs = 'never';
    if (ordinaryIds.length > 0) {
      try {
        await app.waitFor((ids) => ids.some((id) =>
          document.querySelector(`.tree-node[data-person-id="${id}"] img.tree-node-photo:not(.tree-node-generic-icon)`)),
        { args: [ordinaryIds], timeoutMs: patienceMs });
        ordinaryShownMs = `${((Date.now() - started) / 1000).toFixed(1)} s`;
      } catch {
        ordinaryShownMs = `not within ${options.patience} s`;
      }
    }
    console.log(`canvas: focus drawn ${(openedMs / 1000).toFixed(1)} s, ordinary portraits shown ${ordinaryShownMs}; ` +
      `get_person meanwhile ${whileOpening.ms} ms (${whileOpening.outcome}) · load ${load()}`);
    if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('hostile-records-canvas')}`);
    // The same family again, as the next start of the program opens it.
    started = Date.now();
    await app.reload();
    await app.waitFor((id) => document.querySelector(`.tree-node.focused[data-person-id="${id}"]`),
      { args: [focusId], timeoutMs: 120_000 });
    const againMs = Date.now() - started;
    try {
      await app.waitFor((ids) => ids.every((id) =>
        document.querySelector(`.tree-node[data-person-id="${id}"] img.tree-node-photo:not(.tree-node-generic-icon)`)),
      { args: [ordinaryIds], timeoutMs: patienceMs });
      console.log(`opened again: focus drawn ${(againMs / 1000).toFixed(1)} s, every ordinary portrait shown ` +
        `${((Date.now() - started) / 1000).toFixed(1)} s · load ${load()}`);
    } catch {
      console.log(`opened again: the ordinary portraits not shown within ${options.patience} s`);
    }

    // A burst of portrait requests, as a canvas moved about sends them, and tree commands beside it.
    await app.execute((t, ids, count) => {
      for (let i = 0; i < count; i++) window.wendrakeShell.invoke('list_portraits', { treeId: t, personIds: ids }).catch(() => {});
    }, treeId, burstIds, Number(options.burst));
    const beside = [];
    for (const [command, args] of [
      ['get_person', { treeId, personId: children[0] }],
      ['list_trees', {}],
      ['get_person', { treeId, personId: focusId }],
    ]) {
      const answer = await timed(app, command, args);
      beside.push(`${command} ${answer.ms} ms${answer.outcome === 'answered' ? '' : ` (${answer.outcome})`}`);
    }
    console.log(`beside ${options.burst} portrait requests: ${beside.join(', ')} · load ${load()}`);
  }

  // Wide records.
  async function records() {
    let started;
    const fact = (i) => ({ kind: 'census', dateText: String(1800 + (i % 120)), place: `Parish ${i}`, detail: `Entry ${i}`, sourceId: null });
    const wide = await app.invoke('save_person', {
      treeId,
      input: { name: 'Aaron Wide Facts', variants: [], notes: '', livingStatus: 'deceased', sex: 'M', facts: Array.from({ length: 20_000 }, (_, i) => fact(i)) },
    });
    const named = await app.invoke('save_person', {
      treeId,
      input: { name: 'Abigail Wide Names', variants: Array.from({ length: 3000 }, (_, i) => `Abigail Name ${i}`), notes: '', livingStatus: 'deceased', sex: 'F', facts: [] },
    });
    if (!wide.ok || !named.ok) throw new Error(`save_person: ${JSON.stringify(wide.error ?? named.error)}`);
    await app.invoke('set_last_opened_tree', { treeId });
    await app.reload();
    await app.waitFor(() => document.querySelector('.tree-node.focused'), { timeoutMs: 120_000 });
    await app.clickXPath("//nav//button[@aria-label='People' or starts-with(@aria-label,'People ')]");
    await app.waitFor(() => document.querySelector('.person-row'), { timeoutMs: 60_000 });
    // An ordinary person of the file first, for comparison.
    const wanted = [
      [nameOf(focusId), 'ordinary', 'ordinary'],
      ['Aaron Wide Facts', '20,000 facts', 'facts'],
      ['Abigail Wide Names', '3,000 names', 'names'],
    ];
    for (const [name, label] of wanted.filter(([, , kind]) => !options.record || kind === 'ordinary' || kind === options.record)) {
      await app.typeInto("//input[@aria-label='Search names and variants']", name.split(' ').slice(0, 2).join(' '));
      await app.waitFor((n) => [...document.querySelectorAll('.person-row strong')].some((s) => s.textContent === n),
        { args: [name], timeoutMs: 60_000 });
      await startProbe(app);
      started = Date.now();
      await app.clickXPath(`//button[contains(@class,'person-row')][.//strong[normalize-space(.)='${name}']]`);
      await app.waitFor((n) => {
        const profile = document.querySelector('.profile-card');
        return profile?.querySelector('h2')?.textContent === n && !profile.textContent.includes('Loading full record');
      }, { args: [name], timeoutMs: patienceMs });
      await twoFrames(app);
      const profileMs = Date.now() - started;
      const profileBusy = await stopProbe(app);
      const drawn = await app.execute(() => ({
        facts: document.querySelectorAll('.profile-card .timeline-item').length,
        nodes: document.querySelectorAll('*').length,
      }));
      if (options.screenshots) console.log(`  screenshot: ${await app.screenshot(`hostile-records-profile-${label.replace(/\W+/g, '-')}`)}`);
      // The next part of a list drawn in parts, by its button.
      let moreNote = '';
      const more = await app.execute(() => {
        const line = document.querySelector('.profile-card .part-shown');
        line?.scrollIntoView({ block: 'center' });
        return line ? line.textContent : null;
      });
      if (more) {
        await startProbe(app);
        started = Date.now();
        await app.clickXPath("(//div[contains(@class,'part-shown')]//button)[1]");
        // The list's line says how much is shown (a list of names has no timeline items to count).
        await app.waitFor((line) => document.querySelector('.profile-card .part-shown')?.textContent !== line,
          { args: [more], timeoutMs: patienceMs });
        await twoFrames(app);
        moreNote = `; "${more}" then its button: ${Date.now() - started} ms, longest busy ${await stopProbe(app)} ms`;
        if (options.screenshots) console.log(`  screenshot: ${await app.screenshot(`hostile-records-more-${label.replace(/\W+/g, '-')}`)}`);
        await app.execute(() => window.scrollTo(0, 0));
      }

      await startProbe(app);
      started = Date.now();
      await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Edit person']");
      await app.waitFor(() => document.querySelector('[role=dialog] input'), { timeoutMs: patienceMs });
      await twoFrames(app);
      const editorMs = Date.now() - started;
      const editorBusy = await stopProbe(app);
      const editorNodes = await app.execute(() => document.querySelectorAll('*').length);
      if (options.screenshots) console.log(`  screenshot: ${await app.screenshot(`hostile-records-editor-${label.replace(/\W+/g, '-')}`)}`);
      await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']");
      await app.waitFor(() => !document.querySelector('[role=dialog]'), { timeoutMs: patienceMs });
      console.log(`${label}: profile shown ${profileMs} ms, longest busy ${profileBusy} ms (${drawn.facts} facts drawn, ` +
        `${drawn.nodes} elements)${moreNote}; editor shown ${editorMs} ms, longest busy ${editorBusy} ms ` +
        `(${editorNodes} elements) · load ${load()}`);
    }
  }
} finally {
  await app.quit();
  rmSync(dir, { recursive: true, force: true });
}
