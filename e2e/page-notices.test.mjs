// End-to-end: what the page tells the user stays in sight. A refusal in a scrolled Review, History
// or Research view shows its banner inside the window, with keyboard focus on it; a merge is listed
// in the history under its two people; a birthplace classification survives a reload; the person
// editor's buttons stay in the window at 1360×900.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';

const nav = (label) => `//nav//button[@aria-label='${label}']`;
const button = (text) => `//button[normalize-space(.)='${text}']`;
const fact = (kind, dateText, place) => ({ kind, dateText, place });

// Where the banner is drawn in the window, how far the page is scrolled, and whether it has focus.
const bannerPlacement = (app) =>
  app.execute(() => {
    const banner = document.querySelector('.error-banner');
    if (!banner) return null;
    const box = banner.getBoundingClientRect();
    return {
      text: banner.textContent,
      inWindow: box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0,
      scrollY: window.scrollY,
      focused: document.activeElement === banner,
    };
  });

const waitForBanner = async (app, text) => {
  await app.waitFor((t) => document.querySelector('.error-banner')?.textContent.includes(t), { args: [text] });
  return bannerPlacement(app);
};

const dismissBanner = async (app) => {
  await app.clickXPath("//button[@aria-label='Dismiss error']");
  await app.waitFor(() => !document.querySelector('.error-banner'));
};

test('refusals in scrolled Review and History views show in the window; a merge lists two people', async (t) => {
  const app = await startApp();
  try {
    await app.setWindowRect({ width: 1360, height: 900 });
    const people = Array.from({ length: 14 }, (_, i) => ({
      name: `Ada Hale ${i + 1}`,
      livingStatus: 'deceased',
      facts: [fact('birth', '1850', 'York'), fact('death', '1820', 'Leeds')],
    }));
    people.push(
      { name: 'John Smith', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York')] },
      { name: 'John Smith', livingStatus: 'deceased', facts: [fact('birth', '1850', 'York')] },
    );
    const treeId = await app.openNewTree('Hale family', people);

    // Review: the last chronology issue, far down the queue, refused because the tree changed.
    await app.clickXPath(nav('Review'));
    await app.waitForText('Ada Hale 14: death before birth');
    await app.clickXPath("//button[contains(@class,'queue-row')][.//*[normalize-space(.)='Ada Hale 14: death before birth']]");
    await app.waitForText('\u2212 Remove: Death · 1820 · in Leeds');
    const changed = await app.invoke('save_person', {
      treeId,
      input: { name: 'Zed Hale', variants: [], notes: '', livingStatus: 'unknown', sex: '', facts: [] },
    });
    assert.equal(changed.ok, true, JSON.stringify(changed));
    await app.clickXPath(button('Apply edited fix'));
    const review = await waitForBanner(app, 'Tree changed. Review this suggestion again.');
    t.diagnostic(`review: ${JSON.stringify(review)}`);
    assert.ok(review.scrollY > 0, 'the Review view is scrolled');
    assert.ok(review.inWindow, 'the banner is inside the window');
    assert.ok(review.focused, 'the banner has keyboard focus');
    t.diagnostic(`screenshot: ${await app.screenshot('notice-review-scrolled')}`);
    await dismissBanner(app);

    // A merge of the two John Smiths, recorded and then undone behind the page's back.
    const issues = await app.invoke('list_issues', { treeId });
    const duplicate = issues.value.find((issue) => issue.kind === 'duplicate');
    assert.ok(duplicate, 'the two John Smiths are flagged');
    const [survivorId, duplicateId] = duplicate.personIds;
    const merged = await app.invoke('apply_issue_resolution', {
      treeId,
      key: duplicate.key,
      expectedRevision: duplicate.revision,
      resolution: {
        operation: 'merge_people',
        survivorId,
        duplicateId,
        mergePlan: { primaryName: 'John Smith', preferredBirthFactId: null, decisions: {} },
      },
    });
    assert.equal(merged.ok, true, JSON.stringify(merged));
    await app.reload();
    await app.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Hale family');
    await app.clickXPath(nav('Settings'));
    await app.waitForText('Change history');
    await app.waitForText('Person: John Smith · Person: John Smith');
    const undone = await app.invoke('undo_change', { treeId, changeId: merged.value });
    assert.equal(undone.ok, true, JSON.stringify(undone));

    // History: the list shown before the undo still offers it; the second undo is refused.
    const mergeRow = "//section[@aria-label='Change history']//li[contains(., 'Person: John Smith · Person: John Smith')]";
    await app.clickXPath(`${mergeRow}//button[normalize-space(.)='Undo']`);
    const history = await waitForBanner(app, 'Already undone');
    t.diagnostic(`history: ${JSON.stringify(history)}`);
    assert.ok(history.scrollY > 0, 'the Settings view is scrolled');
    assert.ok(history.inWindow, 'the banner is inside the window');
    t.diagnostic(`screenshot: ${await app.screenshot('notice-history-scrolled')}`);
    await dismissBanner(app);

    // After a reload the merge and its undo both name their people as people.
    await app.reload();
    await app.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Hale family');
    await app.clickXPath(nav('Settings'));
    await app.waitFor(
      () => document.querySelectorAll("section[aria-label='Change history'] li").length >= 3,
      { timeoutMs: 15_000 },
    );
    const lines = await app.execute(() =>
      [...document.querySelectorAll("section[aria-label='Change history'] li")].map((li) => li.innerText),
    );
    t.diagnostic(`history rows: ${JSON.stringify(lines)}`);
    const mergeRows = lines.filter((line) => /merge/i.test(line.split('\n')[0]));
    assert.equal(mergeRows.length, 2, 'the merge and its undo are listed');
    for (const row of mergeRows) {
      assert.match(row, /Person: John Smith · Person: John Smith/);
      assert.doesNotMatch(row, /Context:/);
    }
  } finally {
    await app.quit();
  }
});

// A stand-in for the network on loopback: the program's record-service requests go through it as
// their HTTPS proxy, and it refuses every tunnel, so each searched service answers with an error
// and nothing leaves the machine.
async function refusingProxy() {
  const { createServer } = await import('node:net');
  const asked = [];
  const server = createServer((socket) => {
    socket.once('data', (chunk) => {
      asked.push(chunk.toString('latin1').split('\r\n')[0]);
      socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    });
    socket.on('error', () => {});
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, asked, close: () => new Promise((r) => server.close(r)) };
}

test('Research shows provider errors in warning strips in both themes, and a refusal while scrolled', async (t) => {
  const proxy = await refusingProxy();
  const app = await startApp({
    env: { https_proxy: proxy.url, HTTPS_PROXY: proxy.url, no_proxy: '', NO_PROXY: '' },
  });
  try {
    await app.setWindowRect({ width: 1360, height: 900 });
    await app.openNewTree('Lee family');
    await app.clickXPath(nav('Research'));
    await app.waitForText('Who are you looking for?');
    await app.typeInto("//input[@placeholder='e.g. Margaret Ellen Byrne']", 'Ann Lee');
    await app.clickXPath(button('Search public sources'));
    await app.waitFor(() => document.querySelectorAll('.research-warning').length >= 3, { timeoutMs: 60_000 });
    assert.ok(proxy.asked.length >= 3, `the searches went to the stand-in: ${JSON.stringify(proxy.asked)}`);
    assert.ok(proxy.asked.every((line) => line.startsWith('CONNECT ')), JSON.stringify(proxy.asked));

    // The strips take the warning colours of each theme: not the page's own background.
    const stripColours = () =>
      app.execute(() => {
        const strip = getComputedStyle(document.querySelector('.research-warning'));
        const page = getComputedStyle(document.body);
        return { background: strip.backgroundColor, ink: strip.color, page: page.backgroundColor };
      });
    await app.execute(() => window.scrollTo(0, 0));
    const light = await stripColours();
    t.diagnostic(`light strip: ${JSON.stringify(light)}`);
    assert.notEqual(light.background, 'rgba(0, 0, 0, 0)');
    assert.notEqual(light.background, light.page);
    t.diagnostic(`screenshot: ${await app.screenshot('research-provider-errors-light')}`);
    await app.clickXPath("//button[@aria-label='Switch to dark mode']");
    await app.waitFor(() => document.documentElement.dataset.theme === 'dark');
    const dark = await stripColours();
    t.diagnostic(`dark strip: ${JSON.stringify(dark)}`);
    assert.notEqual(dark.background, light.background);
    t.diagnostic(`screenshot: ${await app.screenshot('research-provider-errors-dark')}`);
    await app.clickXPath("//button[@aria-label='Switch to light mode']");

    // A short window, scrolled to the foot of the form: a year with a fraction is refused in sight.
    await app.setWindowRect({ width: 1360, height: 560 });
    await app.typeInto("//input[@placeholder='1880']", '1880.5');
    await app.execute(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const search = await app.findXPath(button('Search public sources'));
    await app.session('POST', `/element/${search}/click`, {});
    const research = await waitForBanner(app, 'Enter the birth year as a whole number, such as 1880.');
    t.diagnostic(`research: ${JSON.stringify(research)}`);
    assert.ok(research.scrollY > 0, 'the Research view is scrolled');
    assert.ok(research.inWindow, 'the banner is inside the window');
    t.diagnostic(`screenshot: ${await app.screenshot('notice-research-scrolled')}`);
  } finally {
    await app.quit();
    await proxy.close();
  }
});

test('a birthplace classification survives a reload; the editor keeps its buttons in a 1360×900 window', async (t) => {
  const app = await startApp();
  try {
    await app.setWindowRect({ width: 1360, height: 900 });
    const treeId = await app.openNewTree('Byrne family', [
      {
        name: 'Cara Byrne',
        livingStatus: 'deceased',
        // Enough facts that the editor's form is taller than the window.
        facts: [
          fact('birth', '1800', 'York'),
          fact('birth', '', 'Jorvik'),
          fact('baptism', '1800', 'York'),
          fact('death', '1870', 'Leeds'),
          fact('death', '1871', 'Leeds'),
        ],
      },
    ]);
    await app.clickXPath(nav('Review'));
    await app.waitForText('Review birthplace variation');
    await app.clickXPath(button('Review recorded places'));
    // The option is chosen as the user would, through the driver, so the page sees a real change.
    const jorvik = await app.findXPath("//select[option[normalize-space(.)='Choose a recorded birthplace']]/option[normalize-space(.)='Jorvik']");
    await app.session('POST', `/element/${jorvik}/click`, {});
    await app.waitForText('Relationship to Jorvik');

    // A change from elsewhere reloads the tree: the loading screen takes the view down meanwhile.
    await app.clickXPath(button('Edit person'));
    await app.waitFor(() => document.querySelector('[role=dialog]'));
    const actions = await app.execute(() => {
      const dialog = document.querySelector('[role=dialog]');
      return [...dialog.querySelectorAll('button')]
        .filter((b) => ['Cancel', 'Save person'].includes(b.textContent.trim()))
        .map((b) => {
          const box = b.getBoundingClientRect();
          return { text: b.textContent.trim(), top: box.top, bottom: box.bottom, height: window.innerHeight };
        });
    });
    t.diagnostic(`editor actions: ${JSON.stringify(actions)}`);
    assert.equal(actions.length, 2);
    for (const action of actions) assert.ok(action.top >= 0 && action.bottom <= action.height, JSON.stringify(action));
    t.diagnostic(`screenshot: ${await app.screenshot('person-editor-1360x900')}`);
    await app.clickXPath(button('Save person'));
    await app.waitForText('Person updated');
    await app.waitForText('Relationship to Jorvik');
    const kept = await app.execute(() =>
      [...document.querySelectorAll('select')].map((s) => s.options[s.selectedIndex]?.text ?? ''),
    );
    t.diagnostic(`selects after reload: ${JSON.stringify(kept)}`);
    assert.ok(kept.includes('Jorvik'), 'the preferred place is still chosen');
    t.diagnostic(`screenshot: ${await app.screenshot('birthplace-after-reload')}`);
    assert.ok(treeId);
  } finally {
    await app.quit();
  }
});

test('tabbing to a card outside the canvas pans the canvas; its viewport never scrolls', async (t) => {
  const app = await startApp();
  try {
    await app.setWindowRect({ width: 1360, height: 900 });
    const children = Array.from({ length: 12 }, (_, i) => ({ name: `Child ${i + 1} Lee` }));
    const treeId = await app.openNewTree('Wide family', [{ name: 'Ann Lee' }, ...children]);
    const people = (await app.invoke('list_people', { treeId, search: null })).value;
    const ann = people.find((p) => p.name === 'Ann Lee');
    for (const child of people.filter((p) => p !== ann)) {
      const linked = await app.invoke('add_relationship', {
        treeId, fromId: ann.id, toId: child.id, kind: 'biological_parent', sourceId: null,
      });
      assert.equal(linked.ok, true, JSON.stringify(linked));
    }
    assert.equal((await app.invoke('set_home_person', { treeId, personId: ann.id })).ok, true);
    await app.reload();
    await app.waitFor((id) => document.querySelector(`.tree-node.focused[data-person-id="${id}"]`), {
      args: [ann.id],
      timeoutMs: 15_000,
    });

    // The card farthest to the right, outside the viewport, gets keyboard focus.
    const placement = () =>
      app.waitFor(() => {
        const viewport = document.querySelector('.tree-viewport');
        if (!viewport || !document.querySelector('.tree-canvas-controls')) return null;
        const view = viewport.getBoundingClientRect();
        const cards = [...document.querySelectorAll('.tree-node')].map((card) => [card, card.getBoundingClientRect()]);
        const outside = cards.filter(([, box]) => box.right > view.right || box.left < view.left);
        const controls = document.querySelector('.tree-canvas-controls').getBoundingClientRect();
        return {
          outside: outside.length,
          scroll: [viewport.scrollLeft, viewport.scrollTop],
          controlsInside: controls.left >= view.left && controls.bottom <= view.bottom && controls.bottom > view.bottom - 40,
        };
      });
    // The stage glides to each pan; in this window the glide only advances when something paints,
    // so measure without it.
    await app.execute(() => {
      const style = document.createElement('style');
      style.textContent = '.tree-stage { transition: none !important; }';
      document.head.append(style);
    });
    await app.waitForSteady(() => [...document.querySelectorAll('.tree-node')].map((c) => Math.round(c.getBoundingClientRect().left)).join(','));
    const before = await placement();
    t.diagnostic(`before: ${JSON.stringify(before)}`);
    assert.ok(before.outside > 0, 'some cards start outside the viewport');
    const focused = await app.execute(() => {
      const view = document.querySelector('.tree-viewport')?.getBoundingClientRect();
      if (!view) return null;
      const far = [...document.querySelectorAll('.tree-node')].find((card) => {
        const box = card.getBoundingClientRect();
        return box.right > view.right || box.left < view.left;
      });
      far?.querySelector('button').focus();
      return far?.dataset.personId ?? null;
    });
    assert.ok(focused, 'a card lies outside the viewport');
    await app.waitFor((id) => {
      const view = document.querySelector('.tree-viewport').getBoundingClientRect();
      const card = document.querySelector(`.tree-node[data-person-id="${id}"]`).getBoundingClientRect();
      return card.left >= view.left && card.right <= view.right;
    }, { args: [focused] });
    const after = await placement();
    t.diagnostic(`after: ${JSON.stringify(after)}`);
    assert.deepEqual(after.scroll, [0, 0], 'the viewport itself is not scrolled');
    assert.ok(after.controlsInside, 'the zoom controls keep their corner');
    t.diagnostic(`screenshot: ${await app.screenshot('canvas-focus-pans')}`);

    // "Center focused person" then puts the focus person in the middle of the viewport.
    await app.execute(() => document.querySelector("button[aria-label='Center focused person']").click());
    await app.waitFor((id) => {
      const view = document.querySelector('.tree-viewport').getBoundingClientRect();
      const card = document.querySelector(`.tree-node[data-person-id="${id}"]`).getBoundingClientRect();
      return Math.hypot(card.x + card.width / 2 - (view.x + view.width / 2), card.y + card.height / 2 - (view.y + view.height / 2)) < 2;
    }, { args: [ann.id] });
  } finally {
    await app.quit();
  }
});
