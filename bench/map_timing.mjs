#!/usr/bin/env node
// Times the Places map of a data folder's tree from the click, on a page reloaded with the tree open,
// by polling the page from outside every 50 ms (no waits inside the page): when the map's view is
// mounted, when the map library is ready, when the first answer shows (its count, no "Updating"
// note), when the selected place's card counts and names its people, and when the ranking's rows are
// all drawn; then the program's and the page's memory and the load average.
//
//   node bench/map_timing.mjs DATA_DIR "TREE NAME" [RUNS] [SCREENSHOT_NAME]
//
// SETTLE_MS (default 500) is the wait between the tree showing and the click. Uses build/wendrake or
// $WENDRAKE_BINARY; run a 500,000-person tree under the shared lock (see bench/README.md).
import { startApp, sleep } from '../e2e/harness.mjs';
import { programMemory, webMemory } from '../e2e/large-tree.mjs';
import os from 'node:os';
const [data, treeName, runs = '2', shot = ''] = process.argv.slice(2);
const mem = (app) => { const p = programMemory(app); const w = webMemory(app); return `program ${p.currentMb?.toFixed?.(0)} MB, page ${w.currentMb?.toFixed?.(0)} MB`; };
const app = await startApp({ dataHome: data });
try {
  const trees = (await app.invoke('list_trees')).value;
  const tree = trees.find((t) => t.name === treeName);
  await app.invoke('set_last_opened_tree', { treeId: tree.id });
  for (let run = 0; run < Number(runs); run++) {
    await app.reload({ timeoutMs: 600_000 });
    await app.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n && document.querySelector('.tree-node'), { args: [treeName], timeoutMs: 600_000 });
    await sleep(Number(process.env.SETTLE_MS ?? 500));
    const c0 = Date.now();
    await app.clickXPath("//nav//button[@aria-label='Places']", { timeoutMs: 600_000 });
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Map']", { timeoutMs: 600_000 });
    const seen = {};
    while (!seen.drawn && Date.now() - c0 < 600_000) {
      const s = await app.execute(() => ({
        mounted: !!document.querySelector('.family-map'),
        answered: /^[1-9]/.test(document.querySelector('.family-map-summary strong')?.textContent ?? '') && !document.querySelector('.family-map-note'),
        ready: !!document.querySelector('.family-map-still.is-hidden'),
        drawn: (() => {
          const rows = document.querySelectorAll('.family-map-ranked li').length;
          const of = Number(/\d+/.exec(document.querySelector('.family-map-tabs [role=tab]')?.textContent ?? '')?.[0] ?? -1);
          return rows > 0 && rows === of;
        })(),
        card: /distinct/.test(document.querySelector('.family-map-card')?.textContent ?? ''),
        named: document.querySelectorAll('.family-map-card-people button').length > 0,
      }));
      for (const [k, v] of Object.entries(s)) if (v && !seen[k]) seen[k] = Date.now() - c0;
      await sleep(50);
    }
    const at = Object.entries(seen).map(([k, v]) => `${k} ${(v / 1000).toFixed(2)}`).join(', ');
    console.log(`run ${run + 1}: ${at} s after the click · ${mem(app)} · load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    if (shot) { await sleep(1500); await app.screenshot(`${shot}-${run + 1}`); }
  }
} finally {
  await app.quit();
}
