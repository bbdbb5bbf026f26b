// End-to-end tests of the page's frame in the real window: what a user sees and does with the
// tree catalogue, the error banner, the theme and the Settings page.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, makeTempDir } from './harness.mjs';

// XPath literal for any text, quotes included.
function literal(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

// A button by its accessible label or its visible text.
function buttonXPath(name) {
  return `//button[@aria-label=${literal(name)} or (not(@aria-label) and normalize-space(.)=${literal(name)})]`;
}

const clickButton = (app, name, within = '') => app.clickXPath(`${within}${buttonXPath(name)}`);

const bodyText = (app) => app.execute(() => document.body.innerText);

const dialog = "//*[@role='dialog']";

describe('the tree catalogue', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.quit();
  });

  test('a first start shows the welcome page with its texts', async (t) => {
    await app.waitForText('Your archive begins here');
    const text = await bodyText(app);
    for (const expected of [
      'YOUR FAMILY ARCHIVE',
      'Every family has a story',
      'worth uncovering.',
      'Build your tree, follow the evidence, and make each discovery your own.',
      'Create a tree',
      'Import GEDCOM',
      'Your trees',
      '0 archives',
      'Create a tree or bring in a GEDCOM you exported from Ancestry.',
      'Restore a backup',
      'Choose a tree',
      'Private by design',
      'LOCAL FIRST',
    ]) {
      assert.ok(text.includes(expected), `missing ${JSON.stringify(expected)}`);
    }
    // The typefaces come from the page's own files.
    const fonts = await app.executeAsync(async () => {
      await document.fonts.ready;
      return ['600 40px "Cormorant Garamond"', '15px "Source Sans 3"'].map((f) => document.fonts.check(f));
    });
    assert.deepEqual(fonts, { ok: true, value: [true, true] });
    t.diagnostic(`screenshot: ${await app.screenshot('welcome-light')}`);
  });

  test('create a tree, see it listed, rename it, delete it after the confirmation', async () => {
    await clickButton(app, 'Create a tree');
    await app.findXPath(`${dialog}//*[normalize-space(.)='Create a new tree']`);
    await app.typeInto(`${dialog}//input`, 'Brannock family');
    await clickButton(app, 'Create tree', dialog);

    // The new tree opens at once: the picker names it.
    await app.waitFor(() =>
      [...document.querySelectorAll('.tree-picker-name')].some((e) => e.textContent === 'Brannock family'));
    await clickButton(app, 'All trees');
    await app.waitForText('1 archive');
    assert.match(await bodyText(app), /0 people · Started /);

    await clickButton(app, 'Rename Brannock family');
    await app.findXPath(`${dialog}//*[normalize-space(.)='Rename tree']`);
    await app.typeInto(`${dialog}//input`, 'Brannock and Lee');
    await clickButton(app, 'Rename', dialog);
    await app.waitFor(() =>
      [...document.querySelectorAll('.tree-name')].some((e) => e.textContent === 'Brannock and Lee'));

    await clickButton(app, 'Delete Brannock and Lee');
    await app.findXPath(`${dialog}//*[normalize-space(.)='Delete Brannock and Lee?']`);
    // Nothing is deleted until the dialog's own button is pressed.
    assert.equal((await app.invoke('list_trees')).value.length, 1);
    await clickButton(app, 'Delete tree', dialog);
    await app.waitForText('0 archives');
    assert.deepEqual((await app.invoke('list_trees')).value, []);
  });

  test("a backend refusal shows in the banner and can be dismissed", async () => {
    const created = await app.invoke('create_tree', { name: 'Short-lived' });
    assert.equal(created.ok, true, JSON.stringify(created));
    // The page learns of the tree when the list reloads: choosing Tree shows the welcome page again.
    await app.reload();
    await app.waitForText('Short-lived');
    await clickButton(app, 'Rename Short-lived');
    await app.findXPath(`${dialog}//input`);
    // The tree disappears behind the page's back, so the rename is refused by the backend.
    await app.invoke('delete_tree', { treeId: created.value.id });
    await app.typeInto(`${dialog}//input`, 'Renamed');
    await clickButton(app, 'Rename', dialog);

    const bannerText = await app.waitFor(() => document.querySelector('[role=alert]')?.innerText);
    assert.match(bannerText, /Tree not found/);
    await app.waitForText('Tree renamed failed');
    await clickButton(app, 'Dismiss error');
    await app.waitFor(() => !document.querySelector('[role=alert]'));
  });

  test('a restored tree keeps "(restored)" in sight when the picker must cut its name', async (t) => {
    const name = 'Michalik – Kulik (Polska)';
    const created = await app.invoke('create_tree', { name });
    assert.equal(created.ok, true, JSON.stringify(created));
    const folder = makeTempDir();
    try {
      const zip = join(folder, 'backup.zip');
      const backup = await app.invoke('backup_tree', { treeId: created.value.id, path: zip });
      assert.equal(backup.ok, true, JSON.stringify(backup));
      const restored = await app.invoke('restore_tree', { path: zip });
      assert.equal(restored.ok, true, JSON.stringify(restored));
      await app.reopenOn(restored.value, `${name} (restored)`);
      const picker = await app.waitForSteady(() => {
        const shown = document.querySelector('.tree-picker-name');
        const head = shown.querySelector('.tree-name-head');
        const tail = shown.querySelector('.tree-name-tail');
        return {
          title: shown.title,
          tail: tail?.textContent,
          headCut: !!head && head.scrollWidth > head.clientWidth,
          tailWhole: !!tail && tail.scrollWidth <= tail.clientWidth &&
            tail.getBoundingClientRect().right <= shown.getBoundingClientRect().right + 0.5,
        };
      });
      assert.deepEqual(picker, { title: `${name} (restored)`, tail: ' (restored)', headCut: true, tailWhole: true });
      t.diagnostic(`screenshot: ${await app.screenshot('picker-restored-name')}`);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

test('the theme and the last opened tree survive a restart', async () => {
  const dataHome = makeTempDir();
  try {
    const first = await startApp({ dataHome });
    try {
      await first.waitForText('Your trees');
      assert.equal(await first.execute(() => document.documentElement.dataset.theme), 'light');
      await clickButton(first, 'Switch to dark mode');
      await first.waitFor(() => document.documentElement.dataset.theme === 'dark');
      // Open a tree, then go back to the list: closing it does not forget it.
      await clickButton(first, 'Create a tree');
      await first.typeInto(`${dialog}//input`, 'Kept family');
      await clickButton(first, 'Create tree', dialog);
      await first.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Kept family');
      await clickButton(first, 'All trees');
      await first.waitForText('1 archive');
    } finally {
      await first.quit();
    }
    const second = await startApp({ dataHome });
    try {
      // The last opened tree opens by itself, so the welcome page may never show.
      await second.waitForText('LOCAL FIRST');
      assert.equal(await second.execute(() => document.documentElement.dataset.theme), 'dark');
      const toggle = await second.findXPath(buttonXPath('Switch to light mode'));
      assert.equal(await second.session('GET', `/element/${toggle}/text`), 'Light');
      await second.waitFor(() => document.querySelector('.tree-picker-name')?.textContent === 'Kept family');
    } finally {
      await second.quit();
    }
  } finally {
    rmSync(dataHome, { recursive: true, force: true });
  }
});

test('the settings page shows its cards in order, with analytics off in this build', async (t) => {
  const app = await startApp();
  try {
    const created = await app.invoke('create_tree', { name: 'Settings family' });
    assert.equal(created.ok, true, JSON.stringify(created));
    await app.reload();
    // The list may be drawn again (its counts come in) between finding the row and clicking it.
    await app.clickXPath("//button[contains(@class,'tree-open')][.//strong[normalize-space(.)='Settings family']]");
    await app.waitFor(() => !document.querySelector('.tree-loading'));
    await clickButton(app, 'Settings');
    await app.waitForText('Analytics is not configured in this build and remains off.');

    const cards = await app.execute(() =>
      [...document.querySelectorAll('.settings-grid > .settings-section')].map((s) => s.querySelector('h2').textContent));
    assert.deepEqual(cards,
      ['Tree & recovery', 'Local AI', 'Private usage analytics', 'About Wendrake', 'Source directory', 'Change history']);
    const consent = await app.execute(() => {
      const box = document.querySelector('.analytics-choice input');
      return { checked: box.checked, disabled: box.disabled };
    });
    assert.deepEqual(consent, { checked: false, disabled: true });
    t.diagnostic(`screenshot: ${await app.screenshot('settings-light')}`);

    await clickButton(app, 'Switch to dark mode');
    await app.waitFor(() => document.documentElement.dataset.theme === 'dark');
    t.diagnostic(`screenshot: ${await app.screenshot('settings-dark')}`);
    await clickButton(app, 'All trees');
    await app.waitForText('Your trees');
    t.diagnostic(`screenshot: ${await app.screenshot('welcome-dark')}`);
  } finally {
    await app.quit();
  }
});
