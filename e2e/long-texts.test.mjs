// End-to-end: a person with a name of 3 MB and notes of 10 MB, as a tree imported before texts were
// bounded holds them (written into its database, since saving and importing now refuse or shorten
// such texts). The tree,
// the People view with the profile, and the Review view open without holding the window: each view
// shows the head of the name and notes, and the page's main thread never stays busy for long.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startApp, webProcessCpuMs } from './harness.mjs';

// A view's button; Review's name carries its count ("Review 3").
const nav = (label) => `//nav//button[@aria-label='${label}' or starts-with(@aria-label,'${label} ')]`;

// Starts a probe in the page that records the longest stretch between two of its timer turns: the
// longest time the page's main thread was busy while a view opened.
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
    return Math.round(window.__probe.longest);
  });

// Opens one view after another; answers, per view, the milliseconds until it showed and the
// longest busy stretch of the page meanwhile.
async function openViews(app, personName, treeName) {
  const seen = {};
  const time = async (label, open, shown) => {
    await startProbe(app);
    const start = Date.now();
    const cpuBefore = webProcessCpuMs(app);
    await open();
    await app.waitFor(shown, { timeoutMs: 120_000, args: [personName] });
    // A frame after the view showed: its drawing is part of the cost.
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    seen[label] = { shownMs: Date.now() - start, longestBusyMs: await stopProbe(app), pageCpuMs: webProcessCpuMs(app) - cpuBefore };
  };
  // The tree is opened from the list of trees, as a user opens it.
  await app.clickXPath("//button[normalize-space(.)='All trees']");
  await app.waitFor(() => document.querySelector('button.tree-open'));
  await time(
    'tree',
    () => app.clickXPath(`//button[contains(@class,'tree-open')][.//strong[normalize-space(.)='${treeName}']]`),
    () => document.querySelector('.tree-node.focused .tree-node-name'),
  );
  await time(
    'people',
    () => app.clickXPath(nav('People')),
    () => {
      const profile = document.querySelector('.profile-card');
      return profile?.querySelector('h2') && !profile.textContent.includes('Loading full record');
    },
  );
  await time(
    'profile',
    () => app.clickXPath("//button[contains(@class,'person-row')][.//strong[starts-with(normalize-space(.),'Wilhelmina')]]"),
    (name) => {
      const profile = document.querySelector('.profile-card');
      return profile && profile.querySelector('h2')?.textContent.startsWith(name.slice(0, 20)) &&
        !profile.textContent.includes('Loading full record');
    },
  );
  await time(
    'review',
    () => app.clickXPath(nav('Review')),
    () => document.querySelector('.queue-row'),
  );
  return seen;
}

test('a name of 3 MB and notes of 10 MB: every view opens within moments and shows their head', async (t) => {
  const app = await startApp();
  try {
    await app.setWindowRect({ width: 1360, height: 900 });
    const fact = (kind, dateText, place) => ({ kind, dateText, place, detail: '', sourceId: null });

    // A tree of ordinary texts first, for comparison.
    const plainTree = await app.openNewTree('Plain texts', [
      { name: 'Ann Lee', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York')] },
      { name: 'Wilhelmina Lee', livingStatus: 'deceased', notes: 'Seen in the parish books.', facts: [fact('birth', '1800', 'York'), fact('death', '1790', 'York')] },
    ]);
    const plainPeople = (await app.invoke('list_people', { treeId: plainTree, search: null })).value;
    const plainLong = plainPeople.find((p) => p.name === 'Wilhelmina Lee');
    await app.invoke('set_home_person', { treeId: plainTree, personId: plainLong.id });
    const plain = await openViews(app, 'Wilhelmina Lee', 'Plain texts');
    t.diagnostic(`ordinary texts: ${JSON.stringify(plain)}`);

    const longName = `Wilhelmina ${'Ab'.repeat(1_500_000)}`;
    const longNotes = 'A line of research notes. '.repeat(400_000);
    const treeId = await app.openNewTree('Long texts', [
      { name: 'Ann Lee', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York')] },
    ]);
    const saved = await app.invoke('save_person', {
      treeId,
      input: {
        name: 'Wilhelmina Ab',
        variants: [],
        notes: 'A line of research notes. ',
        livingStatus: 'deceased',
        sex: '',
        // A death before the birth: the Review view lists an issue titled with the name.
        facts: [fact('birth', '1800', 'York'), fact('death', '1790', 'York')],
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved.error));
    const database = join(app.dataHome, 'org.wendrake.Wendrake', 'trees', treeId, 'tree.sqlite');
    execFileSync('sqlite3', ['-cmd', '.timeout 60000', database,
      "UPDATE people SET name = 'Wilhelmina ' || replace(hex(zeroblob(1500000)), '00', 'Ab'), " +
      "notes = replace(hex(zeroblob(400000)), '00', 'A line of research notes. ') WHERE name = 'Wilhelmina Ab'"]);
    const people = (await app.invoke('list_people', { treeId, search: null })).value;
    const long = people.find((p) => p.name.startsWith('Wilhelmina'));
    const ann = people.find((p) => p.name === 'Ann Lee');
    assert.equal(long.name.length, longName.length, 'the record keeps the whole name');
    await app.invoke('add_relationship', { treeId, fromId: ann.id, toId: long.id, kind: 'biological_parent', sourceId: null });
    await app.invoke('set_home_person', { treeId, personId: long.id });

    const views = await openViews(app, longName, 'Long texts');
    t.diagnostic(`3 MB name, 10 MB notes: ${JSON.stringify(views)}`);

    // What the views show: the head of each text.
    await app.clickXPath(nav('Tree'));
    await app.waitFor(() => document.querySelector('.tree-node.focused .tree-node-name'), { timeoutMs: 60_000 });
    const canvas = await app.execute(() => ({
      name: document.querySelector('.tree-node.focused .tree-node-name').textContent.length,
      label: document.querySelector('.tree-node.focused').getAttribute('aria-label').length,
      bar: document.querySelector('.tree-context-bar').textContent.length,
      cardHeight: document.querySelector('.tree-node.focused').getBoundingClientRect().height,
    }));
    t.diagnostic(`canvas: ${JSON.stringify(canvas)}`);
    assert.equal(canvas.name, 201);
    assert.ok(canvas.label < 300 && canvas.bar < 600, JSON.stringify(canvas));
    t.diagnostic(`screenshot: ${await app.screenshot('long-texts-tree')}`);

    await app.clickXPath(nav('People'));
    await app.clickXPath("//button[contains(@class,'person-row')][.//strong[starts-with(normalize-space(.),'Wilhelmina')]]");
    await app.waitForText('Only the first 50,000 characters of these notes are shown.', { timeoutMs: 60_000 });
    const profile = await app.execute(() => ({
      heading: document.querySelector('.profile-card h2').textContent.length,
      notes: document.querySelector('.notes-text').textContent.length,
      row: [...document.querySelectorAll('.person-row strong')].map((s) => s.textContent.length),
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: window.innerWidth,
    }));
    t.diagnostic(`profile: ${JSON.stringify(profile)}`);
    assert.equal(profile.heading, 201);
    assert.equal(profile.notes, 50_001);
    assert.ok(profile.row.every((n) => n <= 201));
    assert.ok(profile.pageWidth <= profile.windowWidth, 'no text widens the page');
    t.diagnostic(`screenshot: ${await app.screenshot('long-texts-profile')}`);

    await app.clickXPath(nav('Review'));
    await app.waitFor(() => document.querySelector('.queue-row'), { timeoutMs: 60_000 });
    const review = await app.execute(() => ({
      titles: [...document.querySelectorAll('.queue-row strong')].map((s) => s.textContent.length),
      heading: document.querySelector('.card-heading')?.textContent.length ?? 0,
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: window.innerWidth,
    }));
    t.diagnostic(`review: ${JSON.stringify(review)}`);
    assert.ok(review.titles.length > 0 && review.titles.every((n) => n <= 600), JSON.stringify(review));
    assert.ok(review.heading <= 600);
    assert.ok(review.pageWidth <= review.windowWidth, 'no title widens the page');
    t.diagnostic(`screenshot: ${await app.screenshot('long-texts-review')}`);

    // The person is edited as any other: the name shortened in the editor is saved, and the notes,
    // left as they were though far past what new notes may hold, are kept whole. Such a person
    // could not be saved at all until every long text was cut.
    await app.clickXPath(nav('People'));
    await app.clickXPath("//button[contains(@class,'person-row')][.//strong[starts-with(normalize-space(.),'Wilhelmina')]]");
    await app.waitFor(() => document.querySelector('.notes-text'), { timeoutMs: 60_000 });
    await startProbe(app);
    const editorCpuBefore = webProcessCpuMs(app);
    await app.clickXPath("//article[contains(@class,'profile-card')]//button[normalize-space(.)='Edit person']");
    await app.waitFor(() => document.querySelector('[role=dialog] textarea:not(.fact-detail)')?.value.length > 0, { timeoutMs: 60_000 });
    await app.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    views.editor = { longestBusyMs: await stopProbe(app), pageCpuMs: webProcessCpuMs(app) - editorCpuBefore };
    const note = await app.execute(() => document.querySelector('[role=dialog] [role=note]')?.textContent ?? '');
    t.diagnostic(`screenshot: ${await app.screenshot('long-texts-editor')}`);
    await app.typeInto("//div[@role='dialog']//label[span[normalize-space(.)='Name']]//input", 'Wilhelmina Ab');
    await app.clickXPath("//div[@role='dialog']//button[normalize-space(.)='Save person']");
    await app.waitForText('Person updated', { timeoutMs: 60_000 });
    const edited = (await app.invoke('get_person', { treeId, personId: long.id })).value;
    assert.equal(edited.name, 'Wilhelmina Ab');
    assert.equal(edited.notes.length, longNotes.length, 'the notes are kept whole');
    assert.match(note, /only their beginning is shown here/);
    t.diagnostic(`editor: ${JSON.stringify(views.editor)}`);

    // Each view opened within moments: the page's thread was never held for long. (The answers of
    // 13 MB still take the backend and the channel a few seconds to carry; that is not the page.)
    // On a busy machine a stretch between two timer turns also holds the time the page waited for a
    // processor; a stretch of 5 s of the page's own work needs 5 s of its processor time.
    for (const [view, seen] of Object.entries(views)) {
      assert.ok(
        seen.longestBusyMs < 5_000 || seen.pageCpuMs < 5_000,
        `${view}: the page was busy ${seen.longestBusyMs} ms at a stretch and used ${seen.pageCpuMs} ms of processor time`,
      );
    }
  } finally {
    await app.quit();
  }
});
