// End-to-end, by real key presses (WebDriver actions) in 1360×900 and 1024×700 windows, with the
// canvas's glide on: Tab walks the family-tree canvas and the view follows the focused card; Tab
// walks the person editor and no focused field hides under its sticky actions; closing an editor
// gives focus back to the control that opened it; after a change and the reload that follows it
// (Review's decisions, a merge, History's Undo, Save person, Add relationship) focus goes on to what
// the user works on next, never to the page's body; each decision in the place resolver leaves focus
// on the next place; dismissing an error goes back to the control that failed. The last test does
// the same on a real file of 3,010 people.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { acceptPrompt, repoDir, startApp, PATIENCE_MS } from './harness.mjs';

const keys = { tab: '\uE004', shift: '\uE008', enter: '\uE007', escape: '\uE00C' };
const sizes = [
  { width: 1360, height: 900 },
  { width: 1024, height: 700 },
];
const nav = (label) => `//nav//button[@aria-label='${label}']`;
const button = (text) => `//button[normalize-space(.)='${text}']`;

// Presses keys together as a chord: held down in order and let go in reverse.
async function press(app, ...chord) {
  const actions = [
    ...chord.map((value) => ({ type: 'keyDown', value })),
    ...[...chord].reverse().map((value) => ({ type: 'keyUp', value })),
  ];
  await app.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// What has keyboard focus: its name, and the person of the canvas card it belongs to.
const readFocus = () => {
  const active = document.activeElement;
  if (!active || active === document.body) return { name: 'BODY', card: null, tag: 'body' };
  const text = active.getAttribute('aria-label') || active.textContent.trim() || active.getAttribute('placeholder') || '';
  return { name: text.slice(0, 80), card: active.closest('.tree-node')?.dataset.personId ?? null, tag: active.tagName };
};
const focusedControl = (app) => app.execute(readFocus);

// Where focus stands once a dialog has closed. The dialog gives focus back to its opener in a timer
// after it has left the page, so both are waited for; focus left on the body is reported as such.
async function focusAfterClose(app) {
  await app.waitFor(() => !document.querySelector('[role=dialog]'));
  await app.waitFor(() => document.activeElement && document.activeElement !== document.body).catch(() => {});
  return app.waitForSteady(readFocus);
}

// Waits until the stage has finished gliding to the pan and zoom it was given last: its drawn
// transform equals the one in its style. Each poll waits for two frames, so the glide is painted on.
const stageSettled = (app) =>
  app.executeAsync(async (patience) => {
    const until = Date.now() + patience;
    const target = (stage) => {
      const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(stage.style.transform);
      return m ? [Number(m[3]), Number(m[1]), Number(m[2])] : null;
    };
    for (;;) {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const stage = document.querySelector('.tree-stage');
      const want = stage && target(stage);
      const drawn = stage && new DOMMatrixReadOnly(getComputedStyle(stage).transform);
      if (want && drawn && Math.abs(drawn.a - want[0]) < 1e-3 && Math.abs(drawn.e - want[1]) < 0.5 && Math.abs(drawn.f - want[2]) < 0.5) {
        return true;
      }
      if (Date.now() > until) return false;
    }
  }).then((answer) => answer.ok && answer.value === true);

// Where the focused control's card stands against the canvas viewport (pixels outside on each side).
const cardPlacement = (app) =>
  app.execute(() => {
    const active = document.activeElement;
    const card = active?.closest('.tree-node');
    if (!card) return null;
    const view = document.querySelector('.tree-viewport').getBoundingClientRect();
    const box = card.getBoundingClientRect();
    const focusBox = active.getBoundingClientRect();
    const outside = (b) => Math.max(0, view.left - b.left, b.right - view.right, view.top - b.top, b.bottom - view.bottom);
    return {
      card: Math.round(outside(box)),
      control: Math.round(outside(focusBox)),
      cardsInView: [...document.querySelectorAll('.tree-node')].filter((c) => {
        const r = c.getBoundingClientRect();
        return r.right > view.left && r.left < view.right && r.bottom > view.top && r.top < view.bottom;
      }).length,
      scroll: [document.querySelector('.tree-viewport').scrollLeft, document.querySelector('.tree-viewport').scrollTop],
    };
  });

// Where the focused card stands once the stage has come to rest: polled until it is in view or the
// harness's patience has run out, so that a reading taken while the page still works off a key press on a busy
// machine is not counted, while a card left outside stays outside.
async function restingPlacement(app) {
  const until = Date.now() + PATIENCE_MS;
  for (;;) {
    assert.ok(await stageSettled(app), 'the stage settles');
    const placed = await cardPlacement(app);
    if (!placed || (placed.card === 0 && placed.control === 0) || Date.now() > until) return placed;
  }
}

// Focus on the control at `xpath` by script, the start of a walk (the walk itself is by keys).
// (A view may still be drawing the control, or hold it disabled while it reads: both are waited for;
// false once the harness's patience is spent.)
const focusOn = (app, xpath) =>
  app
    .waitFor(
      (path) => {
        const element = document.evaluate(path, document, null, 9, null).singleNodeValue;
        element?.focus();
        return !!element && document.activeElement === element;
      },
      { args: [xpath] },
    )
    .catch(() => false);

// Focus on the button of this accessible name by script.
const focusByLabel = (app, label) =>
  app
    .waitFor(
      (name) => {
        const element = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === name);
        element?.focus();
        return !!element && document.activeElement === element;
      },
      { args: [label] },
    )
    .catch(() => false);

// Presses Tab until `matches` holds for the focused control, at most `limit` times.
async function tabTo(app, matches, limit = 40, chord = [keys.tab]) {
  for (let i = 0; i < limit; i++) {
    await press(app, ...chord);
    const now = await focusedControl(app);
    if (matches(now)) return now;
  }
  throw new Error(`no matching control within ${limit} presses`);
}

// The activity rows shown now, marked, so that a wait can tell the row of the change that follows.
let changeCount = 0;
const markActivities = (app) =>
  app.execute(() => {
    for (const row of document.querySelectorAll('.activity-row')) row.dataset.e2eBefore = '1';
  });

// What each view shows once it has read what it shows after a reload.
const shownAfterReload = {
  review: '.review-detail h2, .review-view .empty-block h2',
  history: "[aria-label='Change history'] .change-row",
  people: '.profile-card h2',
  profile: '.profile-card .profile-section',
};

// Waits until the change started after `markActivities` is over: its activity row has said it is done
// (the tree is read again by then; the row goes away a few seconds later, which the wait remembers),
// and the view shows what it has read, no part of it still reading. Then where focus stands, once it
// has had the chance to land.
async function focusAfterChange(app, view = null) {
  const key = `e2eChangeDone${++changeCount}`;
  await app
    .waitFor(
      (shown, k) => {
        const row = document.querySelector('.activity-row:not([data-e2e-before])');
        if (row && !row.querySelector('.spin')) window[k] = true;
        return (
          window[k] === true &&
          !document.querySelector('.tree-loading, .content [data-focus-scope][data-ready="false"]') &&
          (!shown || document.querySelector(shown))
        );
      },
      { args: [view && shownAfterReload[view], key], timeoutMs: 60_000 },
    )
    .catch(async (error) => {
      const state = await app.execute(() => ({
        loading: !!document.querySelector('.tree-loading'),
        activities: [...document.querySelectorAll('.activity-row')].map((row) => `${row.textContent}${row.dataset.e2eBefore ? ' (before)' : ''}`),
        regions: [...document.querySelectorAll('[data-focus-scope]')].map((r) => `${r.dataset.focusScope}:${r.dataset.ready}`),
        banner: document.querySelector('.error-banner')?.textContent ?? null,
        active: `${document.activeElement?.tagName} ${document.activeElement?.textContent?.slice(0, 60)}`,
        detail: document.querySelector('.review-detail h2')?.textContent ?? null,
        actions: [...document.querySelectorAll('.detail-actions button')].map((b) => `${b.textContent.trim()}${b.disabled ? ' (disabled)' : ''}`),
      }));
      throw new Error(`${error.message}\nthe page: ${JSON.stringify(state)}`);
    });
  await app.waitFor(() => document.activeElement && document.activeElement !== document.body).catch(() => {});
  // A view may still draw itself again once more after focus came back; where focus then settles is
  // what the user meets.
  return app.waitForSteady(readFocus);
}

// The title of the issue Review shows in its detail, or its empty queue's heading.
const reviewHeading = (app) =>
  app.execute(() => document.querySelector('.review-detail h2, .review-view .empty-block h2')?.textContent.trim() ?? null);

async function makeFamily(app) {
  // Ann Lee, the Home person: her parents, three siblings (Zoe, the leftmost, a half-sister whose
  // mother is not shown), a partner with two hidden parents, and two children. Twelve people.
  const names = ['Ann Lee', 'Tom Lee', 'Mary Lee', 'Bea Lee', 'Cal Lee', 'Zoe Lee', 'Jane Roe',
    'Ed Park', 'Flo Park', 'Gus Park', 'Hal Park', 'Ivy Park'];
  const treeId = await app.openNewTree('Lee family', names.map((name) => ({ name, livingStatus: 'deceased' })));
  const people = (await app.invoke('list_people', { treeId, search: null })).value;
  const id = (name) => people.find((p) => p.name === name).id;
  const links = [
    ['Tom Lee', 'Ann Lee'], ['Mary Lee', 'Ann Lee'], ['Tom Lee', 'Bea Lee'], ['Mary Lee', 'Bea Lee'],
    ['Tom Lee', 'Cal Lee'], ['Mary Lee', 'Cal Lee'], ['Tom Lee', 'Zoe Lee'], ['Jane Roe', 'Zoe Lee'],
    ['Flo Park', 'Ed Park'], ['Gus Park', 'Ed Park'], ['Ann Lee', 'Hal Park'], ['Ed Park', 'Hal Park'],
    ['Ann Lee', 'Ivy Park'], ['Ed Park', 'Ivy Park'],
  ];
  for (const [from, to] of links) {
    const added = await app.invoke('add_relationship', { treeId, fromId: id(from), toId: id(to), kind: 'biological_parent', sourceId: null });
    assert.equal(added.ok, true, JSON.stringify(added));
  }
  assert.equal((await app.invoke('add_relationship', { treeId, fromId: id('Ann Lee'), toId: id('Ed Park'), kind: 'spouse', sourceId: null })).ok, true);
  assert.equal((await app.invoke('set_home_person', { treeId, personId: id('Ann Lee') })).ok, true);
  return { treeId, id };
}

// Walks the canvas by Tab from the finder until focus leaves the viewport. With `settle`, waits for
// the glide after every press and answers where each focused card stood; without, presses as fast
// as the driver allows and answers only the last stop.
async function walkCanvas(app, { settle, presses = 40 }) {
  await app.click('.tree-finder input');
  const stops = [];
  let enteredCanvas = false;
  for (let i = 0; i < presses; i++) {
    await press(app, keys.tab);
    const now = await focusedControl(app);
    if (!settle) {
      stops.push(now);
      continue;
    }
    if (!now.card) {
      if (enteredCanvas) break;
      continue;
    }
    enteredCanvas = true;
    stops.push({ ...now, ...(await restingPlacement(app)) });
  }
  return stops;
}

describe('keyboard walks with real key presses', () => {
  test('Tab across the family-tree canvas keeps the focused card in view', async (t) => {
    const app = await startApp();
    try {
      const { id } = await makeFamily(app);
      await app.reload();
      await app.waitFor((home) => document.querySelector(`.tree-node.focused[data-person-id="${home}"]`), {
        args: [id('Ann Lee')],
        timeoutMs: 20_000,
      });
      for (const size of sizes) {
        await app.setWindowRect(size);
        await app.reload();
        await app.waitFor(() => document.querySelector('.tree-node.focused'), { timeoutMs: 20_000 });
        assert.ok(await stageSettled(app));

        // One press at a time, the glide finished at each card.
        const stops = await walkCanvas(app, { settle: true });
        t.diagnostic(`${size.width}×${size.height}: ${stops.map((s) => `${s.name} [${s.card},${s.control}]`).join(' | ')}`);
        assert.ok(stops.length >= 18, `canvas stops: ${stops.length}`);
        assert.ok(stops.some((s) => s.name === 'Show 1 parent for Zoe Lee'), 'the leftmost sibling offers her mother');
        for (const stop of stops) {
          assert.equal(stop.control, 0, `${stop.name} stands ${stop.control}px outside the view`);
          assert.equal(stop.card, 0, `the card of ${stop.name} stands ${stop.card}px outside the view`);
          assert.deepEqual(stop.scroll, [0, 0]);
        }
        // From Zoe's parents button the next stop is on another card, and it too is in view.
        const zoe = stops.findIndex((s) => s.name === 'Show 1 parent for Zoe Lee');
        assert.ok(stops[zoe + 1] && stops[zoe + 1].card === 0);

        // The issue's walk: from the finder, 19 presses in a row while the stage still glides.
        const fast = await walkCanvas(app, { settle: false, presses: 19 });
        const last = fast.at(-1);
        t.diagnostic(`after 19 quick presses: ${last.name}`);
        assert.ok(last.card, 'the 19th stop is on a card');
        const placed = await restingPlacement(app);
        t.diagnostic(`placement: ${JSON.stringify(placed)}`);
        assert.equal(placed.card, 0, 'the focused card is in view');
        assert.equal(placed.control, 0);
        assert.ok(placed.cardsInView >= 3, 'the family around it shows too');
        t.diagnostic(`screenshot: ${await app.screenshot(`keys-canvas-${size.width}x${size.height}`)}`);

        // Choosing a family from the keyboard keeps focus on the canvas: on the new focus's card.
        assert.ok(await focusByLabel(app, "View Ed Park's family"));
        await press(app, keys.enter);
        await app.waitFor((ed) => document.querySelector(`.tree-node.focused[data-person-id="${ed}"]`), { args: [id('Ed Park')] });
        const onEd = await focusedControl(app);
        assert.equal(onEd.card, id('Ed Park'));
        assert.ok(await focusOn(app, button('Return Home')));
        await press(app, keys.enter);
        await app.waitFor((home) => document.querySelector(`.tree-node.focused[data-person-id="${home}"]`), { args: [id('Ann Lee')] });
      }
    } finally {
      await app.quit();
    }
  });

  test('the person editor keeps the focused field clear of its actions and gives focus back on close', async (t) => {
    const app = await startApp();
    try {
      const fact = (kind, dateText, place, detail = '') => ({ kind, dateText, place, detail });
      const treeId = await app.openNewTree('Byrne family', [
        {
          name: 'Cara Byrne',
          livingStatus: 'deceased',
          sex: 'F',
          notes: 'Seen in the parish books of York and Leeds.',
          facts: [
            fact('birth', '1800', 'York', 'baptismal entry'),
            fact('baptism', '1800', 'York'),
            fact('residence', '1841', 'Leeds', 'census'),
            fact('occupation', '1851', 'Leeds', 'mill hand'),
            fact('death', '1870', 'Leeds'),
          ],
        },
        { name: 'Dan Byrne', livingStatus: 'deceased' },
      ]);
      assert.ok(treeId);
      await app.clickXPath(nav('People'));
      await app.clickXPath("//button[contains(@class,'person-row')][.//strong[normalize-space(.)='Cara Byrne']]");
      await app.waitForText('Baptism · 1800 · in York');

      for (const size of sizes) {
        await app.setWindowRect(size);
        assert.ok(await focusOn(app, button('Edit person')));
        await press(app, keys.enter);
        await app.waitFor(() => document.activeElement?.closest('[role=dialog]'));
        // Sixty stops of Tab, going round the dialog: none under the sticky actions.
        const hidden = [];
        const seen = new Set();
        for (let i = 0; i < 60; i++) {
          await press(app, keys.tab);
          const { value: stop } = await app.executeAsync(async () => {
            // The panel's own correction runs on the frame after the browser's scrolling.
            for (let f = 0; f < 3; f++) await new Promise((r) => requestAnimationFrame(r));
            const panel = document.querySelector('[role=dialog]');
            const active = document.activeElement;
            const footer = panel.querySelector(':scope > .dialog-actions');
            const box = active.getBoundingClientRect();
            const panelBox = panel.getBoundingClientRect();
            const inFooter = footer.contains(active);
            return {
              name:
                active.getAttribute('aria-label') ||
                active.labels?.[0]?.textContent.trim() ||
                (active.tagName === 'SELECT' ? '' : active.textContent.trim()) ||
                active.getAttribute('placeholder') ||
                active.tagName,
              underActions: !inFooter && box.bottom > footer.getBoundingClientRect().top + 0.5,
              abovePanel: box.top < panelBox.top - 0.5,
            };
          });
          seen.add(stop.name);
          if (i < 3) t.diagnostic(`stop ${i + 1}: ${JSON.stringify(stop)}`);
          if (stop.underActions || stop.abovePanel) hidden.push(`${i + 1}:${stop.name}`);
        }
        t.diagnostic(`${size.width}×${size.height}: ${seen.size} distinct stops; hidden: ${hidden.join(', ') || 'none'}`);
        assert.deepEqual(hidden, []);
        assert.ok(seen.has('Fact 5 source') && seen.has('Save person'), [...seen].join(' | '));
        // Back to the last fact's detail, then a picture of the field standing clear of the actions.
        await tabTo(app, (c) => c.name === 'Fact 5 detail', 60);
        t.diagnostic(`screenshot: ${await app.screenshot(`keys-editor-${size.width}x${size.height}`)}`);
        await press(app, keys.escape);
        assert.equal((await focusAfterClose(app)).name, 'Edit person', 'Esc gives focus back to Edit person');
      }

      // Every editor of the profile, closed with Esc and with Cancel, gives focus back to its opener.
      await app.setWindowRect(sizes[0]);
      for (const opener of ['Edit person', 'Add fact', 'Connect person', 'Add source']) {
        for (const close of ['Escape', 'Cancel']) {
          assert.ok(await focusOn(app, button(opener)), opener);
          await press(app, keys.enter);
          await app.waitFor(() => document.activeElement?.closest('[role=dialog]'));
          if (close === 'Escape') {
            await press(app, keys.escape);
          } else {
            await tabTo(app, (c) => c.name === 'Cancel', 80);
            await press(app, keys.enter);
          }
          const now = await focusAfterClose(app);
          t.diagnostic(`${opener} closed by ${close}: focus on ${now.name}`);
          assert.equal(now.name, opener);
        }
      }
      // A person added from the Family tree view's button: Esc comes back to it too.
      await app.clickXPath(nav('Tree'));
      await app.waitFor(() => document.querySelector('.tree-node'));
      assert.ok(await focusOn(app, button('Add person')));
      await press(app, keys.enter);
      await app.waitFor(() => document.activeElement?.closest('[role=dialog]'));
      await press(app, keys.escape);
      assert.equal((await focusAfterClose(app)).name, 'Add person');

      // After a change made by keys the tree is read again and its views drawn anew: focus goes on
      // to what the user works on next. A tree with two pairs of namesakes and a death before birth.
      await app.setWindowRect(sizes[1]);
      const wrens = await app.openNewTree('Wren family', [
        { name: 'Ada Wren', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York'), fact('death', '1840', 'York')] },
        { name: 'Ben Wren', livingStatus: 'deceased', facts: [fact('birth', '1820', 'Hull')] },
        { name: 'Ben Wren', livingStatus: 'deceased', facts: [fact('birth', '1820', 'Hull')] },
        { name: 'Cal Wren', livingStatus: 'deceased', facts: [fact('birth', '1830', 'Leeds')] },
        { name: 'Cal Wren', livingStatus: 'deceased', facts: [fact('birth', '1830', 'Leeds')] },
      ]);
      const query = { category: 'all', showClosed: false, sort: 'severity', locale: 'en-US' };
      const issues = (await app.invoke('list_issue_window', { treeId: wrens, query, start: 0, count: 200, key: null })).value.issues;
      const wrenPeople = (await app.invoke('list_people', { treeId: wrens, search: null })).value;
      const nameOf = (pid) => wrenPeople.find((p) => p.id === pid).name;
      const duplicateOf = (name) => issues.find((i) => i.kind === 'duplicate' && i.personIds.every((pid) => nameOf(pid) === name));
      t.diagnostic(`Wren issues: ${issues.map((i) => `${i.kind}: ${i.title}`).join(' | ')}`);
      assert.ok(duplicateOf('Ben Wren') && duplicateOf('Cal Wren'));
      await app.clickXPath(nav('Review'));
      await app.waitFor(() => document.querySelector('.review-detail h2'), { timeoutMs: 30_000 });
      const chooseIssue = async (title) => {
        await app.clickXPath(`//button[contains(@class,'queue-row')][.//strong[normalize-space(.)=${JSON.stringify(title)}]]`);
        await app.waitFor((want) => document.querySelector('.review-detail h2')?.textContent.trim() === want, { args: [title] });
      };
      const decide = async (label, title) => {
        // The buttons wait while the tree saves or its issues are read.
        await app.waitFor((path) => {
          const found = document.evaluate(path, document, null, 9, null).singleNodeValue;
          return found && !found.disabled;
        }, { args: [button(label)], timeoutMs: 30_000 });
        assert.ok(await focusOn(app, button(label)), label);
        await markActivities(app);
        if (label === 'Preview & merge') {
          // The key press is answered once the page's prompt is: it is accepted meanwhile.
          const pressing = press(app, keys.enter);
          await acceptPrompt(app);
          await pressing;
        } else {
          await press(app, keys.enter);
        }
        const now = await focusAfterChange(app, 'review');
        const shown = await reviewHeading(app);
        t.diagnostic(`${label} on ${title}: focus on ${now.tag} ${now.name}; Review shows ${shown}`);
        assert.equal(now.tag, 'H2', `${label}: focus on ${now.tag} ${now.name}`);
        assert.equal(now.name, shown);
        return shown;
      };

      // "Mark not duplicates": focus on the next issue's heading, which is another issue.
      const cal = duplicateOf('Cal Wren').title;
      await chooseIssue(cal);
      assert.notEqual(await decide('Mark not duplicates', cal), cal);
      t.diagnostic(`screenshot: ${await app.screenshot('keys-focus-after-not-duplicates')}`);

      // A merge, applied by keys and confirmed: on to the next issue.
      const ben = duplicateOf('Ben Wren').title;
      await chooseIssue(ben);
      await app.waitFor(() => !document.querySelector('.detail-actions button:disabled'), { timeoutMs: 30_000 });
      assert.notEqual(await decide('Preview & merge', ben), ben);

      // History's Undo of that merge: focus on the next change that can still be undone, else on the
      // history's heading.
      await app.clickXPath(nav('Settings'));
      await app.waitFor(() => document.querySelector("[aria-label='Change history'] .change-row button"), { timeoutMs: 30_000 });
      assert.ok(await focusOn(app, "//section[@aria-label='Change history']//li[contains(@class,'change-row')][1]//button"));
      await markActivities(app);
      await press(app, keys.enter);
      let now = await focusAfterChange(app, 'history');
      t.diagnostic(`Undo: focus on ${now.tag} ${now.name}`);
      assert.ok(now.tag === 'H2' ? now.name === 'Change history' : now.name === 'Undo', `${now.tag} ${now.name}`);
      t.diagnostic(`screenshot: ${await app.screenshot('keys-focus-after-undo')}`);

      // "Dismiss" by Enter, issue after issue until none is left: focus on each next issue, then on
      // the empty queue's heading.
      await app.clickXPath(nav('Review'));
      // The queue is read once the view shows it: until then it is empty without being done.
      await app.waitFor(
        () => document.querySelector('.review-view[data-ready="true"]') && document.querySelector('.review-detail h2, .review-view .empty-block h2'),
        { timeoutMs: 30_000 },
      );
      for (let i = 0; i < 20 && (await app.execute(() => !!document.querySelector('.review-detail h2'))); i++) {
        // The issue selected after a reload may be one marked reviewed, which offers no action: the
        // next open one is chosen from the queue.
        if (!(await app.execute(() => [...document.querySelectorAll('.detail-actions button')].some((b) => b.textContent.trim() === 'Dismiss')))) {
          await app.clickXPath("(//button[contains(@class,'queue-row')])[1]");
          await app.waitFor(() => [...document.querySelectorAll('.detail-actions button')].some((b) => b.textContent.trim() === 'Dismiss'));
        }
        await decide('Dismiss', await reviewHeading(app));
      }
      assert.equal(await reviewHeading(app), 'Nothing needs review right now');
      assert.equal((await focusedControl(app)).name, 'Nothing needs review right now');
      t.diagnostic(`screenshot: ${await app.screenshot('keys-focus-review-empty')}`);

      // "Save person": focus on the saved person's heading in People.
      await app.clickXPath(nav('People'));
      await app.clickXPath("//button[contains(@class,'person-row')][.//strong[normalize-space(.)='Ada Wren']]");
      await app.waitFor(() => document.querySelector('.profile-card h2')?.textContent === 'Ada Wren');
      assert.ok(await focusOn(app, button('Edit person')));
      await press(app, keys.enter);
      await app.waitFor(() => document.activeElement?.closest('[role=dialog]'), { timeoutMs: 20_000 });
      await tabTo(app, (c) => c.name === 'Save person', 80);
      await markActivities(app);
      await press(app, keys.enter);
      now = await focusAfterChange(app, 'people');
      t.diagnostic(`Save person: focus on ${now.tag} ${now.name}`);
      assert.equal(now.tag, 'H2');
      assert.equal(now.name, 'Ada Wren');

      // "Add relationship": back on Connect person, the next link to add.
      assert.ok(await focusOn(app, button('Connect person')));
      await press(app, keys.enter);
      await app.waitFor(() => document.activeElement?.closest('[role=dialog]'), { timeoutMs: 20_000 });
      await tabTo(app, (c) => c.name === 'Add relationship', 40);
      await markActivities(app);
      await press(app, keys.enter);
      now = await focusAfterChange(app, 'profile');
      t.diagnostic(`Add relationship: focus on ${now.tag} ${now.name}`);
      assert.equal(now.name, 'Connect person');
      assert.ok(await app.execute(() => document.querySelectorAll('.profile-card .relationship-line, .profile-card [aria-label="Remove relationship"]').length > 0));
      t.diagnostic(`screenshot: ${await app.screenshot('keys-focus-after-add-relationship')}`);
    } finally {
      await app.quit();
    }
  });

  test('each decision in the place resolver leaves focus on the next place; a dismissed refusal returns to its button', async (t) => {
    const app = await startApp();
    try {
      const fact = (kind, dateText, place) => ({ kind, dateText, place, detail: '' });
      const treeId = await app.openNewTree('Hale family', [
        {
          name: 'Ada Hale',
          livingStatus: 'deceased',
          facts: [fact('birth', '1850', 'London'), fact('death', '1900', 'Paris, France'), fact('burial', '1900', 'Springfield')],
        },
        {
          name: 'Bert Hale',
          livingStatus: 'deceased',
          facts: [fact('birth', '1852', 'Richmond'), fact('death', '1910', 'Newport'), fact('burial', '1910', 'Kingston')],
        },
      ]);
      await app.setWindowRect(sizes[1]);
      await app.clickXPath(nav('Places'));
      await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
      await app.waitFor(() => document.querySelector('.resolver-recorded h3'), { timeoutMs: 20_000 });
      const place = () => app.execute(() => document.querySelector('.resolver-recorded h3')?.textContent ?? null);
      const remaining = () => app.execute(() => document.querySelector('.resolver-progress')?.textContent ?? '');

      // Skip by keys: focus goes to the next place's heading.
      const first = await place();
      assert.ok(await focusOn(app, button('Skip')));
      await press(app, keys.enter);
      await app.waitFor((was) => document.querySelector('.resolver-recorded h3')?.textContent !== was, { args: [first] });
      let now = await focusedControl(app);
      t.diagnostic(`after Skip on ${first}: focus on ${now.tag} ${now.name}`);
      assert.equal(now.tag, 'H3');
      assert.equal(now.name, await place());

      // From there, by Tab: the first candidate, then Approve.
      const second = await place();
      const candidate = await tabTo(app, (c) => c.tag === 'BUTTON' && c.name.includes('confidence'), 30);
      t.diagnostic(`candidate: ${candidate.name}`);
      await press(app, keys.enter);
      await tabTo(app, (c) => c.name === 'Approve resolution', 40);
      await press(app, keys.enter);
      await app.waitFor((was) => document.querySelector('.resolver-recorded h3')?.textContent !== was, { args: [second] });
      now = await focusedControl(app);
      t.diagnostic(`after Approve on ${second}: focus on ${now.tag} ${now.name}; ${await remaining()}`);
      assert.equal(now.tag, 'H3');
      t.diagnostic(`screenshot: ${await app.screenshot('keys-resolver-next-place')}`);

      // A refusal: the fact is gone behind the page's back. The banner takes focus; dismissing it
      // by keys comes back to Keep unresolved.
      const people = (await app.invoke('list_people', { treeId, search: null })).value;
      const current = await place();
      const owner = people.find((p) => p.facts.some((f) => f.place === current));
      const saved = await app.invoke('save_person', {
        treeId,
        input: { id: owner.id, name: owner.name, variants: [], notes: '', livingStatus: 'deceased', sex: '', facts: owner.facts.filter((f) => f.place !== current) },
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      assert.ok(await focusOn(app, button('Keep unresolved')));
      await press(app, keys.enter);
      await app.waitFor(() => document.activeElement?.classList.contains('error-banner'));
      const banner = await app.execute(() => document.querySelector('.error-banner').textContent);
      t.diagnostic(`banner: ${banner}`);
      await tabTo(app, (c) => c.name === 'Dismiss error', 5);
      await press(app, keys.enter);
      await app.waitFor(() => !document.querySelector('.error-banner'));
      assert.equal((await focusedControl(app)).name, 'Keep unresolved');

      // The view is opened afresh, without the place whose fact went.
      await app.clickXPath("//button[@role='tab' and normalize-space(.)='Map']");
      await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
      await app.waitFor((gone) => {
        const shown = document.querySelector('.resolver-recorded h3')?.textContent;
        return shown && shown !== gone;
      }, { args: [current], timeoutMs: 20_000 });
      // Keep unresolved on each place left, by keys, until none is left: focus follows to the end.
      for (let i = 0; i < 10 && (await place()); i++) {
        assert.ok(await focusOn(app, button('Keep unresolved')));
        const was = await place();
        await press(app, keys.enter);
        await app.waitFor((p) => document.querySelector('.resolver-recorded h3')?.textContent !== p, { args: [was] });
        now = await focusedControl(app);
        assert.equal(now.tag, 'H3', `after ${was}: ${now.name}`);
      }
      assert.equal((await focusedControl(app)).name, 'No place records need review');
      t.diagnostic(`screenshot: ${await app.screenshot('keys-resolver-done')}`);
    } finally {
      await app.quit();
    }
  });

  test('a real file of 3,010 people: canvas, editor and resolver by keys', async (t) => {
    const app = await startApp();
    try {
      const path = join(repoDir, 'tests', 'fixtures', 'gedcom', 'royal92.ged');
      const imported = await app.executeAsync(async (file) => {
        const channel = window.wendrakeShell.channel(() => {});
        return window.wendrakeShell.invoke('import_gedcom', { path: file, name: 'Royal 92', onProgress: channel });
      }, path);
      assert.equal(imported.ok, true, JSON.stringify(imported.error));
      const treeId = imported.value;
      const core = (await app.invoke('load_tree_core', { treeId })).value;
      assert.equal(core.people.length, 3010);
      await app.invoke('set_last_opened_tree', { treeId });
      const everyone = (await app.invoke('list_people', { treeId, search: null })).value;
      const richest = everyone.reduce((a, b) => (b.facts.length > a.facts.length ? b : a));

      for (const size of sizes) {
        await app.setWindowRect(size);
        await app.reload();
        await app.waitFor(() => document.querySelector('.tree-node.focused'), { timeoutMs: 60_000 });
        assert.ok(await stageSettled(app));
        const stops = await walkCanvas(app, { settle: true, presses: 40 });
        const outside = stops.filter((s) => s.card !== 0 || s.control !== 0);
        t.diagnostic(`${size.width}×${size.height}: ${stops.length} canvas stops, outside: ${JSON.stringify(outside)}`);
        assert.ok(stops.length >= 5);
        assert.deepEqual(outside, []);
        t.diagnostic(`screenshot: ${await app.screenshot(`keys-royal-canvas-${size.width}x${size.height}`)}`);

        // The focus's card opens the quick card and its profile, all by keys.
        await focusOn(app, "//article[contains(@class,'tree-node') and contains(@class,'focused')]//button[contains(@class,'tree-node-main')]");
        await press(app, keys.enter);
        await tabTo(app, (c) => c.name === 'Open profile', 120);
        await press(app, keys.enter);
        await app.waitFor(() => document.querySelector('.profile-card .timeline-item, .profile-card .quiet-status'), { timeoutMs: 30_000 });
        await app.waitFor(() => !document.body.innerText.includes('Loading full record'), { timeoutMs: 30_000 });

        // The person with the most facts, found by typing in the People search and chosen by keys.
        const typed = await app.findXPath("//input[@placeholder='Search names and variants']");
        await app.session('POST', `/element/${typed}/clear`, {});
        const countBefore = await app.execute(() => document.querySelector('.people-count')?.textContent);
        await app.session('POST', `/element/${typed}/value`, { text: richest.name });
        // The search's rows come from the program: they are waited for before the walk.
        await app.waitFor((before) => document.querySelector('.people-count')?.textContent !== before,
          { args: [countBefore], timeoutMs: 30_000 });
        await tabTo(app, (c) => c.tag === 'BUTTON' && c.name.includes(richest.name), 10);
        await press(app, keys.enter);
        await app.waitFor((name) => document.querySelector('.profile-card h2')?.textContent === name, { args: [richest.name], timeoutMs: 30_000 });
        await app.waitFor(() => document.querySelector('.profile-card .timeline-item'), { timeoutMs: 30_000 });

        // The editor: a walk of Tab, none under the actions, and Esc back to Edit person.
        assert.ok(await focusOn(app, button('Edit person')));
        await press(app, keys.enter);
        await app.waitFor(() => document.activeElement?.closest('[role=dialog]'), { timeoutMs: 20_000 });
        let hidden = 0;
        let stopsInEditor = 0;
        for (let i = 0; i < 60; i++) {
          await press(app, keys.tab);
          stopsInEditor++;
          hidden += (await app.executeAsync(async () => {
            for (let f = 0; f < 3; f++) await new Promise((r) => requestAnimationFrame(r));
            const panel = document.querySelector('[role=dialog]');
            const footer = panel.querySelector(':scope > .dialog-actions');
            const active = document.activeElement;
            if (footer.contains(active)) return 0;
            return active.getBoundingClientRect().bottom > footer.getBoundingClientRect().top + 0.5 ? 1 : 0;
          })).value;
        }
        t.diagnostic(`${size.width}×${size.height}: ${richest.name} (${richest.facts.length} facts): editor stops ${stopsInEditor}, hidden ${hidden}`);
        assert.equal(hidden, 0);
        await press(app, keys.escape);
        assert.equal((await focusAfterClose(app)).name, 'Edit person');
        t.diagnostic(`screenshot: ${await app.screenshot(`keys-royal-profile-${size.width}x${size.height}`)}`);
        await app.clickXPath(nav('Tree'));
      }

      // Connect person on a file where 747 of 3,010 people share a name with someone: the choices
      // are told apart by life dates and relatives, and the second person is never the first
      // person's namesake. Opened by keys, closed with Esc back to its button.
      await app.clickXPath(nav('People'));
      await app.waitFor(() => document.querySelector('.profile-card h2'), { timeoutMs: 30_000 });
      assert.ok(await focusOn(app, button('Connect person')));
      await press(app, keys.enter);
      await app.waitFor(() => document.querySelectorAll('[role=dialog] select')[2]?.options.length > 3000, { timeoutMs: 60_000 });
      const choices = await app.execute(() => {
        const [first, , second] = document.querySelectorAll('[role=dialog] select');
        const texts = [...first.options].map((o) => o.textContent);
        const counts = new Map();
        for (const text of texts) counts.set(text, (counts.get(text) ?? 0) + 1);
        const shared = [...counts.values()].filter((n) => n > 1).reduce((a, n) => a + n, 0);
        const nameOf = (text) => text.replace(/ \(.*$/, '');
        return {
          options: texts.length,
          shared,
          first: first.selectedOptions[0].textContent,
          second: second.selectedOptions[0].textContent,
          sample: texts.filter((t) => t.startsWith('Henry_I ') || t.startsWith('Robert ')).slice(0, 6),
          namesake: nameOf(first.selectedOptions[0].textContent) === nameOf(second.selectedOptions[0].textContent),
        };
      });
      t.diagnostic(`Connect person on Royal 92: ${JSON.stringify(choices)}`);
      assert.equal(choices.options, 3010);
      assert.ok(choices.shared < 100, `${choices.shared} of 3,010 choices read like another`);
      assert.equal(choices.namesake, false);
      assert.match(choices.first, / \(.+\)/);
      t.diagnostic(`screenshot: ${await app.screenshot('keys-royal-connect-person')}`);
      await press(app, keys.escape);
      assert.equal((await focusAfterClose(app)).name, 'Connect person');

      // Three decisions in the resolver by keys, focus on each next place.
      await app.clickXPath(nav('Places'));
      await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
      await app.waitFor(() => document.querySelector('.resolver-recorded h3'), { timeoutMs: 60_000 });
      const progress = () => app.execute(() => document.querySelector('.resolver-progress').textContent);
      for (let i = 0; i < 3; i++) {
        const was = await progress();
        assert.ok(await focusOn(app, button('Skip')));
        await press(app, keys.enter);
        // The count of skipped places moves on once the decision is saved and the queue is in again.
        await app.waitFor(
          (p) => document.querySelector('.resolver-progress').textContent !== p && !document.querySelector('.resolver-actions button:disabled'),
          { args: [was], timeoutMs: 60_000 },
        );
        const now = await focusedControl(app);
        t.diagnostic(`Skip ${i + 1}: focus on ${now.tag} ${now.name}; ${await progress()}`);
        assert.equal(now.tag, 'H3');
      }
      t.diagnostic(`screenshot: ${await app.screenshot('keys-royal-resolver')}`);
    } finally {
      await app.quit();
    }
  });
});
