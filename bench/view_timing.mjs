#!/usr/bin/env node
// Times the views as a user meets them, in the real window: the tree opening on a fresh page, then
// each view from the click on its button to its first rows on screen. Each view is timed on a page
// freshly reloaded with the tree open, so that no view profits from a list another one fetched.
//
//   node bench/view_timing.mjs --data DIR            # a data folder (XDG_DATA_HOME) holding a tree;
//                                                    # the largest tree is timed, or --tree NAME
//   --repeat K        time everything K times (default 1) and print every run
//   --views a,b       only these views: open, people, tree, review, cleanup, places-map, places-resolve,
//                     places-resolve-whole
//   --screenshots     save a screenshot of each view once it shows its rows
//   --settled         click a view only once the program has gone quiet after the tree opened (as a
//                     user who looks at the tree first); by default it is clicked at once
//   --flow            open the tree once, then go from view to view in the order given without
//                     reloading, each clicked once the program has gone quiet: a user's round, in
//                     which a view may fetch again what the page had before
//                     (with --flow, Review's and People's detail is timed too: the profile until
//                     its relationships and charts show, and a duplicate pair clicked in the queue
//                     until its comparison shows; with --screenshots, one of each)
//   --dialogs         on a page freshly reloaded for each, People's profile, then its Edit person
//                     and then its Connect person dialog, each from the click until it can be used
//                     (its fields filled; the pickers listing everyone), with the longest stall of
//                     the page's frames meanwhile and the memory with the dialog open and after it
//                     was closed (Connect person is opened a second time then); with --screenshots,
//                     one of each (`--views edit-person`, `connect-person` or `home-person` for one
//                     of them); then Settings' Choose Home person dialog until it lists its first
//                     matches, and a surname typed into its search until the matches are of it;
//                     then (`--views cleanup-branch`, not by default) Cleanup's first branch dialog
//                     until it is usable, and a surname another branch names typed into its search
//                     of the people outside the branch until those are listed
//   --fresh           time only the opening, each time in a program started afresh (as a user
//                     starting it meets it), from the page's start until the canvas shows its people
//   --canvas          with --fresh: after the opening, move the canvas's focus by keys (a card's
//                     focus button, Enter) and find a person (type a surname, Enter on a result),
//                     timing each until the canvas shows the new focus; with --screenshots, one of
//                     each
//   --far ID          with --canvas: then find the person ID by name and focus them by keys (one
//                     far from the Home person that `large_trees_bench --set-home` set and named),
//                     then a relative of theirs; each timed until the family is shown and until
//                     the route's words from the Home person are shown
//
// Uses build/wendrake, or $WENDRAKE_BINARY. A time is taken in the page (performance.now()): from
// the click (a real one, through WebDriver) to the first animation frame in which the view's rows
// are in the document; the page is read from outside meanwhile (see page_marks.mjs). After each
// view: the program's and the page's memory, and the load average.

import os from 'node:os';
import { parseArgs } from 'node:util';
import { sleep, startApp } from '../e2e/harness.mjs';
import { programMemory, settle, webMemory } from '../e2e/large-tree.mjs';
import { putMark, readMark, reloadWithMark } from './page_marks.mjs';
import { VIEWS, timeView } from './window_views.mjs';

const { values: options } = parseArgs({
  options: {
    data: { type: 'string' },
    tree: { type: 'string' },
    repeat: { type: 'string', default: '1' },
    views: { type: 'string' },
    screenshots: { type: 'boolean', default: false },
    settled: { type: 'boolean', default: false },
    flow: { type: 'boolean', default: false },
    fresh: { type: 'boolean', default: false },
    dialogs: { type: 'boolean', default: false },
    canvas: { type: 'boolean', default: false },
    far: { type: 'string' },
  },
});
if (!options.data) {
  console.error('usage: node bench/view_timing.mjs --data DIR [--tree NAME] [--repeat K] [--views a,b]');
  process.exit(2);
}

const LONG = 30 * 60_000;

const chosen = options.views ? new Set(options.views.split(',')) : null;
const wanted = (name) => !chosen || chosen.has(name);

// Reloads the page with the tree open; answers the time from the start of the page's navigation
// until the tree's canvas shows its people.
async function openTree(app, name) {
  await reloadWithMark(app, 'open', treeOnCanvas, { timeoutMs: LONG });
  const opened = await readMark(app, 'open', { timeoutMs: LONG });
  await app.waitFor((treeName) => window.wendrakeShell && document.querySelector('.tree-picker-name')?.textContent === treeName,
    { args: [name], timeoutMs: LONG });
  return opened.ms;
}

const treeOnCanvas = () => document.querySelector('.tree-node');

// The tree to time (the largest, or --tree), made the one the program opens at start.
async function chooseTree(app) {
  const trees = (await app.invoke('list_trees')).value;
  const tree = options.tree
    ? trees.find((t) => t.name === options.tree)
    : [...trees].sort((a, b) => b.peopleCount - a.peopleCount)[0];
  if (!tree) throw new Error('no such tree');
  console.log(`tree "${tree.name}": ${tree.peopleCount} people`);
  await app.invoke('set_last_opened_tree', { treeId: tree.id });
  return tree;
}

// Waits until the canvas shows its people; answers the time since the page's start.
async function treeShown(app) {
  await putMark(app, 'open', treeOnCanvas, { startOn: 'page' });
  const mark = await readMark(app, 'open', { timeoutMs: LONG });
  if (mark.late) console.log('  (the canvas showed its people before the page could be asked: the time is when it was seen)');
  return mark.ms;
}

// The program's and its page's resident memory now (and the program's peak).
function memoryNote(app) {
  const program = programMemory(app);
  const page = webMemory(app);
  return `program ${program ? program.currentMb.toFixed(0) : '?'} MB (peak ${program ? program.peakMb.toFixed(0) : '?'} MB), ` +
    `page ${page.currentMb.toFixed(0)} MB (peak ${page.peakMb.toFixed(0)} MB)`;
}

// The profile shows its full record, its relationships and both charts' answers.
const profileShown = () => {
  const profile = document.querySelector('.profile-card');
  if (!profile) return false;
  const text = profile.textContent;
  return !/Loading (full record|relationships|descendant birth countries|ancestor birth countries)…/.test(text);
};

const duplicateRow = "//button[contains(@class,'queue-row') and not(contains(@class,'selected'))][.//span[@class='queue-meta' and starts-with(normalize-space(.),'Duplicates')]]";

const duplicatesFilter = "//div[contains(@class,'category-buttons')]//button[starts-with(normalize-space(.),'Duplicates')]";

// Clicks the first duplicate pair of the queue's rows not selected (or, when the rows hold none, the
// Duplicates filter, whose window selects none: then its first pair); answers the milliseconds until
// the pair's comparison shows both records, and what was clicked.
async function timeDuplicate(app) {
  const found = await app.execute(`(xpath) => !!document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`, duplicateRow);
  const compared = () => document.querySelectorAll('.duplicate-comparison .comparison-person').length === 2;
  if (found) {
    await putMark(app, 'review-pair', compared);
    await app.clickXPath(duplicateRow, { timeoutMs: LONG });
    return { ms: (await readMark(app, 'review-pair', { timeoutMs: LONG })).ms, how: 'its row' };
  }
  await putMark(app, 'review-filter', () => document.querySelector('.queue-row .queue-meta')?.textContent.startsWith('Duplicates'));
  await app.clickXPath(duplicatesFilter, { timeoutMs: LONG });
  const filtered = (await readMark(app, 'review-filter', { timeoutMs: LONG })).ms;
  console.log(`  review Duplicates filter ${(filtered / 1000).toFixed(2)} s`);
  await putMark(app, 'review-pair', compared);
  await app.clickXPath(duplicateRow.replace(" and not(contains(@class,'selected'))", ''), { timeoutMs: LONG });
  return { ms: (await readMark(app, 'review-pair', { timeoutMs: LONG })).ms, how: 'its row, after the Duplicates filter' };
}

const ENTER = '\uE007';

// Presses Enter on the element the script `pick` focuses (it answers the id or the shown name of the
// person the press moves the canvas to); answers the milliseconds until the canvas shows that person
// as its focus.
async function pressToFocus(app, pick) {
  const target = await app.execute(pick);
  if (!target) throw new Error('nothing to press');
  const started = Date.now();
  await app.session('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: ENTER }, { type: 'keyUp', value: ENTER }] }],
  });
  await app.waitFor((t) => {
    const focused = document.querySelector('.tree-node.focused');
    return t.id ? focused?.dataset.personId === t.id : focused?.querySelector('.tree-node-name')?.textContent === t.name;
  }, { args: [target], timeoutMs: LONG });
  return Date.now() - started;
}

async function canvasMoves(app, run) {
  const shots = options.screenshots && run === 1;
  // A relative's card: its focus button, reached from the keyboard.
  const moved = await pressToFocus(app, () => {
    const button = document.querySelectorAll('.tree-node-focus')[1] ?? document.querySelector('.tree-node-focus');
    button.focus();
    return { id: button.closest('.tree-node').dataset.personId };
  });
  console.log(`  focus moved by keys: ${(moved / 1000).toFixed(2)} s · ${memoryNote(app)}`);
  if (shots) console.log(`  screenshot: ${await app.screenshot('canvas-keys')}`);
  // The surname of a relative of the focused person, typed into the finder.
  const surname = await app.execute(() =>
    document.querySelector('.tree-node:not(.focused) .tree-node-name')?.textContent.split(' ').pop());
  const typed = Date.now();
  await app.typeInto("//label[contains(@class,'tree-finder')]//input", surname);
  await app.waitFor(() => document.querySelectorAll('.tree-finder-results button').length > 1, { timeoutMs: LONG });
  console.log(`  finder "${surname}": results in ${((Date.now() - typed) / 1000).toFixed(2)} s`);
  if (shots) console.log(`  screenshot: ${await app.screenshot('canvas-finder')}`);
  const found = await pressToFocus(app, () => {
    const button = document.querySelectorAll('.tree-finder-results button')[1];
    button.focus();
    return { name: button.textContent };
  });
  console.log(`  finder result picked by keys: ${(found / 1000).toFixed(2)} s · ${memoryNote(app)}`);
  if (shots) console.log(`  screenshot: ${await app.screenshot('canvas-found')}`);
}

// Presses Enter on what `pick` focuses, as pressToFocus; answers the milliseconds from the key to
// the first frame that shows the person as the canvas's focus, and to the first that shows the
// route's words for them as well.
async function pressToFamilyAndRoute(app, pick, ...args) {
  const target = await app.execute(pick, ...args);
  if (!target) throw new Error('nothing to press');
  await app.execute((t) => {
    const move = { start: null, family: null, route: null };
    window.benchMove = move;
    document.addEventListener('keydown', () => (move.start = performance.now()), { capture: true, once: true });
    const frame = () => {
      const focused = document.querySelector('.tree-node.focused');
      const shown = t.id ? focused?.dataset.personId === t.id : focused?.querySelector('.tree-node-name')?.textContent === t.name;
      if (move.start !== null && shown) {
        if (move.family === null) move.family = performance.now() - move.start;
        const copy = document.querySelector('.relationship-copy');
        if (copy && !copy.hasAttribute('aria-busy') && copy.textContent) move.route = performance.now() - move.start;
      }
      if (move.route === null) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, target);
  await app.session('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: ENTER }, { type: 'keyUp', value: ENTER }] }],
  });
  return app.waitFor(() => window.benchMove.route !== null && window.benchMove, { timeoutMs: LONG });
}

// To a person far from the Home person (found by their full name) and on to a relative.
async function farMoves(app, treeId, run) {
  const shots = options.screenshots && run === 1;
  const family = (await app.invoke('load_tree_family', { treeId, personIds: [options.far] })).value;
  const name = family.people.find((p) => p.id === options.far).name;
  await app.typeInto("//label[contains(@class,'tree-finder')]//input", name);
  const note = (what, move) =>
    console.log(`  ${what}: family ${(move.family / 1000).toFixed(2)} s, route ${(move.route / 1000).toFixed(2)} s · ` +
      `${memoryNote(app)} · load ${loadAverage()}`);
  // The results of a shorter text typed stay shown until those of the whole name come. The person
  // asked for is the last of their name in the core's order.
  await app.waitFor((n) => [...document.querySelectorAll('.tree-finder-results button')].some((b) => b.textContent === n),
    { args: [name], timeoutMs: LONG });
  const found = await pressToFamilyAndRoute(app, (n) => {
    const button = [...document.querySelectorAll('.tree-finder-results button')].filter((b) => b.textContent === n).pop();
    button.focus();
    return { name: n };
  }, name);
  note(`far person "${name}" picked by keys`, found);
  if (shots) console.log(`  screenshot: ${await app.screenshot('canvas-far')}`);
  const moved = await pressToFamilyAndRoute(app, () => {
    const button = document.querySelectorAll('.tree-node-focus')[1] ?? document.querySelector('.tree-node-focus');
    button.focus();
    return { id: button.closest('.tree-node').dataset.personId };
  });
  note('their relative focused by keys', moved);
  if (shots) console.log(`  screenshot: ${await app.screenshot('canvas-far-relative')}`);
}

function loadAverage() {
  return os.loadavg().map((l) => l.toFixed(1)).join(' ');
}

if (options.fresh) {
  // The program opens the tree it opened last: that is set once, in a program of its own.
  const first = await startApp({ dataHome: options.data });
  let name;
  let treeId;
  try {
    ({ name, id: treeId } = await chooseTree(first));
  } finally {
    await first.quit();
  }
  for (let run = 1; run <= Number(options.repeat); run++) {
    const app = await startApp({ dataHome: options.data });
    try {
      await app.session('POST', '/timeouts', { script: LONG });
      const opened = await treeShown(app);
      // The picker may still say the tree is opening in the frame that first shows its people.
      const shown = await app.waitFor(() => {
        const text = document.querySelector('.tree-picker-name')?.textContent;
        return text !== 'Opening tree…' && text;
      }, { timeoutMs: LONG });
      if (shown !== name) throw new Error(`opened "${shown}" instead of "${name}"`);
      console.log(`run ${run}: open ${(opened / 1000).toFixed(2)} s · ${memoryNote(app)}`);
      if (options.screenshots && run === 1) console.log(`  screenshot: ${await app.screenshot('canvas-opened')}`);
      if (options.canvas) await canvasMoves(app, run);
      if (options.canvas && options.far) await farMoves(app, treeId, run);
    } finally {
      await app.quit();
    }
  }
  process.exit(0);
}

// Notes the longest gap between two of the page's frames from now on (the page stalled by a large
// answer read meanwhile cannot take the user's keys).
const watchFrames = (app) => app.execute(() => {
  const watch = { last: performance.now(), longest: 0, on: true };
  window.benchFrames = watch;
  const frame = (now) => {
    watch.longest = Math.max(watch.longest, now - watch.last);
    watch.last = now;
    if (watch.on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
});
const longestStall = (app) => app.execute(() => {
  window.benchFrames.on = false;
  return window.benchFrames.longest;
});

const editReady = () => {
  const panel = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent === 'Edit person');
  return !!panel && panel.querySelector('input')?.value !== '';
};
const connectReady = () => {
  const panel = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent === 'Connect two people');
  if (!panel || /Loading people…/.test(panel.textContent)) return false;
  // A tree opened by its outline searches for its people: the second is chosen once it is read.
  const fields = panel.querySelectorAll('input[role=combobox]');
  if (fields.length === 2) return fields[0].value !== '' && fields[1].value !== '';
  const selects = panel.querySelectorAll('select');
  return selects.length > 2 && selects[2].options.length > 1 && selects[2].value !== '';
};
const homeReady = () => {
  const panel = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent === 'Choose Home person');
  return !!panel && !/Loading people…/.test(panel.textContent) && panel.querySelectorAll('.home-person-result').length > 0;
};
// The matches of the text typed (window.benchTyped) are shown: the whole text is in the field and
// no search is under way (a tree read whole is matched at once; one opened by its outline is
// searched by the program, names and alternate names, and shows nothing of an earlier search once
// it is no longer busy).
const homeMatched = () => {
  const panel = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent === 'Choose Home person');
  const results = panel?.querySelector('.home-person-results');
  return panel?.querySelector('input')?.value === window.benchTyped && results?.getAttribute('aria-busy') === 'false' &&
    results.querySelectorAll('.home-person-result').length > 0;
};

// Cleanup's dialog connecting its first separate branch (the largest): the time until it can be
// used, then from typing a surname another branch names into the search of the people outside it
// until they are listed.
async function timeBranchDialog(app, tree) {
  await openTree(app, tree.name);
  await settle(app, { opened: true });
  await app.clickXPath("//nav//button[@aria-label='Cleanup']", { timeoutMs: LONG });
  const members = await app.waitFor(() => document.querySelector('.branch-card strong')?.textContent, { timeoutMs: LONG });
  await settle(app, { opened: true });
  const cards = await app.execute(() => document.querySelectorAll('.branch-card').length);
  console.log(`  cleanup shown (${members}; ${cards} branch cards drawn) · ${memoryNote(app)} · load ${loadAverage()}`);
  const branchReady = () => {
    const panel = [...document.querySelectorAll('[role=dialog]')].find((d) => d.querySelector('h2')?.textContent === 'Connect separate branches');
    if (!panel || /Loading people…/.test(panel.textContent)) return false;
    const select = panel.querySelector('select');
    const first = panel.querySelector('input[role=combobox]');
    return first && first.getAttribute('aria-labelledby') && !panel.querySelector('select[aria-busy=true]') &&
      (select?.options.length > 1 || first.value !== '');
  };
  await watchFrames(app);
  await putMark(app, 'branch-dialog', branchReady);
  await app.clickXPath("(//div[contains(@class,'branch-card')]//button[contains(normalize-space(.),'Review & connect')])[1]", { timeoutMs: LONG });
  const ms = (await readMark(app, 'branch-dialog', { timeoutMs: LONG })).ms;
  await settle(app, { opened: true });
  const stall = await longestStall(app);
  console.log(`  Connect separate branches: usable ${(ms / 1000).toFixed(2)} s, longest frame ${(stall / 1000).toFixed(2)} s · ` +
    `${memoryNote(app)} · load ${loadAverage()}`);
  const typed = await app.execute(() => {
    const surname = document.querySelectorAll('.branch-card p')[1]?.textContent.split(' · ')[0].split(' ').at(-1) ?? '';
    window.benchTyped = surname.toLowerCase();
    return surname;
  });
  const listed = () => {
    const input = document.activeElement;
    const list = input?.getAttribute('aria-expanded') === 'true' && document.getElementById(input.getAttribute('aria-controls'));
    if (!list || input.getAttribute('aria-busy') !== 'false' || input.value.toLowerCase() !== window.benchTyped) return false;
    return list.querySelectorAll('[role=option]').length > 0;
  };
  const outside = "//div[@role='dialog']//input[@role='combobox'][@aria-labelledby=//span[normalize-space(.)='Connect to a person outside this branch']/@id]";
  await watchFrames(app);
  await putMark(app, 'branch-typed', listed);
  const field = await app.findXPath(outside);
  await app.session('POST', `/element/${field}/value`, { text: typed });
  const typedMs = (await readMark(app, 'branch-typed', { timeoutMs: LONG })).ms;
  const typedStall = await longestStall(app);
  const note = await app.execute(() => document.activeElement.parentElement.querySelector('[role=status]')?.textContent ?? '');
  console.log(`  typed "${typed}" outside the branch: listed ${(typedMs / 1000).toFixed(2)} s from the first key, longest frame ` +
    `${(typedStall / 1000).toFixed(2)} s · ${note} · ${memoryNote(app)} · load ${loadAverage()}`);
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('dialog-cleanup-branch')}`);
  // Escape closes the list of matches, then Cancel the dialog.
  await app.session('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
  });
  await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']", { timeoutMs: LONG });
  await app.waitFor(() => !document.querySelector('[role=dialog]'), { timeoutMs: LONG });
}

// Settings' Choose Home person dialog: the time until it lists its first matches, then the time
// from typing a surname of one of them until every match shown is of it.
async function timeHomeDialog(app, tree) {
  await openTree(app, tree.name);
  await settle(app, { opened: true });
  await app.clickXPath("//nav//button[@aria-label='Settings']", { timeoutMs: LONG });
  const button = "//aside//button[normalize-space(.)='Choose Home person' or normalize-space(.)='Change Home person']";
  await app.findXPath(button, { timeoutMs: LONG });
  await settle(app, { opened: true });
  console.log(`  settings shown · ${memoryNote(app)} · load ${loadAverage()}`);
  await watchFrames(app);
  await putMark(app, 'home-person', homeReady);
  await app.clickXPath(button, { timeoutMs: LONG });
  const ms = (await readMark(app, 'home-person', { timeoutMs: LONG })).ms;
  await settle(app, { opened: true });
  await sleep(2000);
  const stall = await longestStall(app);
  console.log(`  Choose Home person: usable ${(ms / 1000).toFixed(2)} s, longest frame ${(stall / 1000).toFixed(2)} s · ` +
    `${memoryNote(app)} · load ${loadAverage()}`);
  // A surname of a match further down the list, so that the first matches change.
  const typed = await app.execute(() => {
    const names = [...document.querySelectorAll('[role=dialog] .home-person-result strong')].map((s) => s.textContent);
    const surname = (names.at(-1) ?? '').split(' ').at(-1).toLowerCase();
    window.benchTyped = surname;
    return surname;
  });
  await watchFrames(app);
  await putMark(app, 'home-typed', homeMatched);
  const field = await app.findXPath("//div[@role='dialog']//input");
  await app.session('POST', `/element/${field}/value`, { text: typed });
  const typedMs = (await readMark(app, 'home-typed', { timeoutMs: LONG })).ms;
  await settle(app, { opened: true });
  await sleep(2000);
  const typedStall = await longestStall(app);
  console.log(`  typed "${typed}": matches shown ${(typedMs / 1000).toFixed(2)} s from the first key, longest frame ` +
    `${(typedStall / 1000).toFixed(2)} s · ${memoryNote(app)} · load ${loadAverage()}`);
  if (options.screenshots) console.log(`  screenshot: ${await app.screenshot('dialog-home-person')}`);
  await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']", { timeoutMs: LONG });
  await app.waitFor(() => !document.querySelector('[role=dialog]'), { timeoutMs: LONG });
  await settle(app, { opened: true });
  await sleep(5000);
  console.log(`  after it was closed · ${memoryNote(app)}`);
}

// Opens a dialog of People's profile by its button; answers the time until it can be used.
async function timeDialog(app, tree, { button, ready, mark, shot, again }) {
  await openTree(app, tree.name);
  await settle(app, { opened: true });
  await putMark(app, 'people-profile', profileShown);
  await timeView(app, VIEWS.find((v) => v.name === 'people'), { timeoutMs: LONG });
  await readMark(app, 'people-profile', { timeoutMs: LONG });
  await settle(app, { opened: true });
  console.log(`  profile shown · ${memoryNote(app)} · load ${loadAverage()}`);
  const xpath = `//article[contains(@class,'profile-card')]//button[normalize-space(.)='${button}' or @aria-label='${button}']`;
  for (let time = 1; time <= (again ? 2 : 1); time++) {
    await watchFrames(app);
    await putMark(app, mark, ready);
    await app.clickXPath(xpath, { timeoutMs: LONG });
    const ms = (await readMark(app, mark, { timeoutMs: LONG })).ms;
    await settle(app, { opened: true });
    await sleep(2000);
    const stall = await longestStall(app);
    console.log(`  ${button}${time > 1 ? ' (again)' : ''}: usable ${(ms / 1000).toFixed(2)} s, longest frame ${(stall / 1000).toFixed(2)} s · ` +
      `${memoryNote(app)} · load ${loadAverage()}`);
    if (options.screenshots && time === 1) console.log(`  screenshot: ${await app.screenshot(shot)}`);
    await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Cancel']", { timeoutMs: LONG });
    await app.waitFor(() => !document.querySelector('[role=dialog]'), { timeoutMs: LONG });
    await settle(app, { opened: true });
    await sleep(5000);
    console.log(`  after it was closed · ${memoryNote(app)}`);
  }
}

const app = await startApp({ dataHome: options.data });
try {
  await app.session('POST', '/timeouts', { script: LONG });
  const tree = await chooseTree(app);
  for (let run = 1; options.dialogs && run <= Number(options.repeat); run++) {
    console.log(`run ${run}:`);
    if (wanted('edit-person')) {
      await timeDialog(app, tree, { button: 'Edit person', ready: editReady, mark: 'edit-person', shot: 'dialog-edit-person' });
    }
    if (wanted('connect-person')) {
      await timeDialog(app, tree, { button: 'Connect person', ready: connectReady, mark: 'connect-person', shot: 'dialog-connect-person', again: true });
    }
    if (wanted('home-person')) await timeHomeDialog(app, tree);
    if (chosen?.has('cleanup-branch')) await timeBranchDialog(app, tree);
  }
  if (options.dialogs) {
    await app.quit();
    process.exit(0);
  }
  const repeat = Number(options.repeat);
  const order = options.views ? options.views.split(',').filter((name) => name !== 'open') : VIEWS.map((v) => v.name);
  for (let run = 1; options.flow && run <= repeat; run++) {
    const line = [`open ${((await openTree(app, tree.name)) / 1000).toFixed(2)} s`];
    for (const name of order) {
      const view = VIEWS.find((v) => v.name === name);
      if (!view) throw new Error(`no view ${name}`);
      await settle(app, { opened: true });
      if (name === 'people') await putMark(app, 'people-profile', profileShown);
      line.push(`${name} ${((await timeView(app, view, { timeoutMs: LONG })) / 1000).toFixed(2)} s`);
      console.log(`  ${line.at(-1)} · ${memoryNote(app)} · load ${loadAverage()}`);
      if (name === 'people') {
        const profile = await readMark(app, 'people-profile', { timeoutMs: LONG });
        console.log(`  people profile with its relationships and charts ${(profile.ms / 1000).toFixed(2)} s from the click · ${memoryNote(app)}`);
        if (options.screenshots && run === 1) console.log(`  screenshot: ${await app.screenshot('flow-people-profile')}`);
      }
      if (name === 'review') {
        const pair = await timeDuplicate(app);
        console.log(`  review duplicate pair compared ${(pair.ms / 1000).toFixed(2)} s from the click on ${pair.how} · ${memoryNote(app)}`);
        if (options.screenshots && run === 1) {
          await app.execute(() => document.querySelector('.duplicate-comparison')?.scrollIntoView({ block: 'start' }));
          console.log(`  screenshot: ${await app.screenshot('flow-review-detail')}`);
        }
      }
    }
    console.log(`run ${run}: ${line.join(' · ')}`);
  }
  for (let run = 1; !options.flow && run <= repeat; run++) {
    const line = [];
    for (const view of [{ name: 'open' }, ...VIEWS]) {
      if (!wanted(view.name)) continue;
      const opened = await openTree(app, tree.name);
      if (view.name === 'open') {
        line.push(`open ${(opened / 1000).toFixed(2)} s`);
        continue;
      }
      // The tree opens on the canvas; the views are timed from there.
      if (options.settled) await settle(app);
      const ms = await timeView(app, view, { timeoutMs: LONG });
      line.push(`${view.name} ${(ms / 1000).toFixed(2)} s`);
      console.log(`  ${view.name}: ${(ms / 1000).toFixed(2)} s · ${memoryNote(app)} · load ${loadAverage()}`);
      if (options.screenshots && run === 1) console.log(`  screenshot: ${await app.screenshot(`view-${view.name}`)}`);
    }
    console.log(`run ${run}: ${line.join(' · ')}`);
  }
  const memory = programMemory(app);
  if (memory) console.log(`program peak memory (VmHWM): ${memory.peakMb.toFixed(0)} MB`);
  console.log(memoryNote(app));
} finally {
  await app.quit();
}
