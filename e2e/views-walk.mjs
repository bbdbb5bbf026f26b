// A walk through every view of an imported real family file, by clicks, in one window size and
// theme: each view's layout (the page stays within a few window heights; the family map has a
// canvas of its own height, with land and markers drawn) and an accessibility check with axe-core
// (no serious or critical violation). Shared by the views-*.test.mjs files.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { join } from 'node:path';
import { repoDir, PATIENCE_MS } from './harness.mjs';

const axeSource = readFileSync(join(repoDir, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

// Imports a GEDCOM file of the fixtures through the page's bridge and opens it the way a restart
// would; answers the tree's id.
export async function importAndOpen(app, file, name) {
  const path = join(repoDir, 'tests', 'fixtures', 'gedcom', file);
  const imported = await app.executeAsync(async (p, n) => {
    const channel = window.wendrakeShell.channel(() => {});
    return window.wendrakeShell.invoke('import_gedcom', { path: p, name: n, onProgress: channel });
  }, path, name);
  assert.equal(imported.ok, true, JSON.stringify(imported.error));
  const treeId = imported.value;
  await app.invoke('set_last_opened_tree', { treeId });
  await app.reload();
  await app.waitFor((n) => window.wendrakeShell && document.querySelector('.tree-picker-name')?.textContent === n,
    { args: [name], timeoutMs: 30_000 });
  return treeId;
}

export async function setTheme(app, theme) {
  const now = await app.execute(() => document.documentElement.dataset.theme);
  if (now !== theme) {
    await app.clickXPath(`//button[@aria-label='Switch to ${theme} mode']`);
    await app.waitFor((t) => document.documentElement.dataset.theme === t, { args: [theme] });
  }
}

// The window's page area at this size: the driver sets the outer window, which under a bare X
// server has no frame.
export async function setWindowSize(app, width, height) {
  await app.setWindowRect({ x: 0, y: 0, width, height });
  await app.waitFor((w, h) => window.innerWidth === w && window.innerHeight === h, { args: [width, height] });
}

// Runs axe-core on the whole page; answers the serious and critical violations, each with a few
// of its elements and what axe says about them. The check that the visible words of a control are
// in its accessible name is one of axe's experimental rules, turned on here.
export async function seriousViolations(app) {
  // The driver runs its scripts outside the page's content security policy, which forbids the
  // page any script that is not its own; axe-core comes in that way, once per page.
  if (!(await app.execute(() => !!window.axe))) {
    await app.session('POST', '/execute/sync', { script: `${axeSource}\nreturn !!window.axe;`, args: [] });
  }
  const answer = await app.executeAsync(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'label-content-name-mismatch': { enabled: true } },
    });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        nodes: v.nodes.length,
        examples: v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')}: ${(n.failureSummary ?? '').split('\n').slice(1).join(' ').trim()}`),
      }));
  });
  assert.equal(answer.ok, true, JSON.stringify(answer.error));
  return answer.value;
}

export const views = [
  { label: 'Tree', ready: () => document.querySelector('.tree-node') },
  { label: 'People', ready: () => document.querySelector('.person-row') },
  { label: 'Places', tab: 'Map', ready: () => document.querySelector('.family-map-ranked li') && (document.querySelector('.family-map-still.is-hidden') || document.querySelector('.family-map-error')) },
  { label: 'Places', tab: 'Resolve places', ready: () => document.querySelector('.resolver-grid, .resolver-done') },
  { label: 'Cleanup', ready: () => document.querySelector('.cleanup-view') && !document.body.innerText.includes('Preparing cleanup suggestions') },
  { label: 'Review', ready: () => document.querySelector('.queue-row') },
  { label: 'Research', ready: () => document.querySelector('.research-view') },
  { label: 'Settings', ready: () => document.querySelector('.source-directory') },
];

const viewName = (view) => (view.tab ? `${view.label}-${view.tab}` : view.label).toLowerCase().replace(/\s+/g, '-');

// The pixels of a PNG as the driver's screenshots write them (8 bits a channel, RGB or RGBA, not
// interlaced): { width, height, at(x, y) -> [r, g, b] }.
export function readPng(file) {
  const bytes = readFileSync(file);
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      assert.equal(body[12], 0, 'interlace');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + i] = v & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

// What the map panel shows outside its overlays: the share that is not the water colour (the
// land drawn) and the number of pixels in the markers' colour.
async function mapPixels(app, file) {
  const box = await app.execute(() => {
    const r = (e) => e && (({ left, top, right, bottom }) => ({ left, top, right, bottom }))(e.getBoundingClientRect());
    const panel = document.querySelector('.family-map-panel');
    return {
      panel: r(panel),
      overlays: [...panel.querySelectorAll('.family-map-zoom, .family-map-legend, .family-map-card, .place-hover-popup')].map(r),
      dark: document.documentElement.dataset.theme === 'dark',
      scale: window.devicePixelRatio,
    };
  });
  const png = readPng(file);
  const water = box.dark ? [0x1f, 0x23, 0x28] : [0xdc, 0xe9, 0xed];
  const marker = box.dark ? [0xb8, 0xc9, 0xad] : [0x31, 0x58, 0x44];
  const near = (c, to, by) => Math.max(Math.abs(c[0] - to[0]), Math.abs(c[1] - to[1]), Math.abs(c[2] - to[2])) <= by;
  let land = 0;
  let markers = 0;
  let all = 0;
  for (let y = Math.ceil(box.panel.top) + 2; y < box.panel.bottom - 2; y++) {
    for (let x = Math.ceil(box.panel.left) + 2; x < box.panel.right - 2; x++) {
      if (box.overlays.some((o) => x >= o.left && x <= o.right && y >= o.top && y <= o.bottom)) continue;
      const c = png.at(Math.round(x * box.scale), Math.round(y * box.scale));
      all++;
      if (!near(c, water, 4)) land++;
      if (near(c, marker, 6)) markers++;
    }
  }
  return { land: all === 0 ? 0 : land / all, markers };
}

// The family map draws its land and its markers: at the world view, after a place was chosen in
// the list and the selection cleared again, a screenshot of the window must show land over much
// of the map and markers in their colour. (The map library draws in the page's own canvas, which
// the driver's screenshots take in.)
export async function checkMapDrawing(app, t, shot) {
  await app.clickXPath("//nav//button[starts-with(@aria-label,'Places')]");
  await app.clickXPath("//button[@role='tab' and normalize-space(.)='Map']");
  await app.waitFor(() => document.querySelector('.family-map-still.is-hidden') && document.querySelector('.family-map-ranked li'),
    { timeoutMs: 60_000 });
  const name = await app.execute(() => document.querySelector('.family-map-ranked li strong').textContent);
  await app.clickXPath("//ol[contains(@class,'family-map-ranked')]/li[1]/button");
  await app.waitFor((n) => document.querySelector('.family-map-card h3')?.textContent === n, { args: [name] });
  t.diagnostic(`screenshot: ${await app.screenshot(`${shot}-map-place`)}`);
  await app.clickXPath("//button[@aria-label='Clear selected place']");
  await app.clickXPath("//button[@aria-label='Reset world map']");
  // The countries are drawn in the worker from a large file, some time after the markers.
  let seen = { land: 0, markers: 0 };
  let file;
  const deadline = Date.now() + PATIENCE_MS;
  while (Date.now() < deadline) {
    file = await app.screenshot(`${shot}-map-world`);
    seen = await mapPixels(app, file);
    if (seen.land > 0.12 && seen.markers > 100) break;
  }
  t.diagnostic(`${shot} world map: ${(seen.land * 100).toFixed(0)} % land, ${seen.markers} marker pixels; screenshot: ${file}`);
  assert.ok(seen.land > 0.12, `the map shows ${(seen.land * 100).toFixed(1)} % land`);
  assert.ok(seen.markers > 100, `the map shows ${seen.markers} pixels of markers`);
}

// Walks every view by clicks; answers what each showed. `shot` names the screenshots.
export async function walkViews(app, t, { shot, runAxe = true }) {
  const found = [];
  for (const view of views) {
    await app.clickXPath(`//nav//button[starts-with(@aria-label,'${view.label}')]`);
    if (view.tab) await app.clickXPath(`//button[@role='tab' and normalize-space(.)='${view.tab}']`);
    await app.waitFor(view.ready, { timeoutMs: 60_000 });
    const layout = await app.execute(() => ({
      page: document.documentElement.scrollHeight,
      window: window.innerHeight,
      wide: document.documentElement.scrollWidth > window.innerWidth + 1,
    }));
    const name = viewName(view);
    t.diagnostic(`${shot} ${name}: page ${layout.page} px in a window of ${layout.window} px`);
    assert.ok(layout.page <= 4 * layout.window, `${name}: the page is ${layout.page} px tall in a ${layout.window} px window`);
    assert.equal(layout.wide, false, `${name}: the page is wider than the window`);
    if (view.tab === 'Map') {
      const map = await app.execute(() => {
        const box = document.querySelector('.family-map-canvas')?.getBoundingClientRect();
        return {
          height: box?.height ?? 0,
          error: document.querySelector('.family-map-error')?.textContent ?? '',
          rows: document.querySelectorAll('.family-map-ranked li').length,
          listScrolls: (() => {
            const list = document.querySelector('.family-map-ranked');
            return list ? list.scrollHeight > list.clientHeight : false;
          })(),
        };
      });
      t.diagnostic(`${shot} map: ${JSON.stringify(map)}`);
      assert.equal(map.error, '');
      assert.ok(map.height > 300, `the map's canvas is ${map.height} px tall`);
    }
    if (runAxe) {
      const violations = await seriousViolations(app);
      assert.deepEqual(violations, [], `${name}: ${JSON.stringify(violations, null, 1)}`);
    }
    t.diagnostic(`screenshot: ${await app.screenshot(`${shot}-${name}`)}`);
    found.push({ name, layout });
  }
  return found;
}
