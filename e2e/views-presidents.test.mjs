// End-to-end: the presidents' family file of the public samples (2,322 people, 842 places), every
// view opened by clicks at 1360×900 in the light theme and at 1024×700 in the dark one, each
// checked with axe-core. views-royal.test.mjs walks the same views in the other pairs.

import { test, describe, before, after } from 'node:test';
import { startApp } from './harness.mjs';
import { importAndOpen, setTheme, setWindowSize, walkViews, checkMapDrawing } from './views-walk.mjs';

describe('every view of the presidents’ family file', () => {
  let app;
  before(async () => {
    app = await startApp();
    await importAndOpen(app, 'pres2020.ged', 'Presidents');
  });
  after(async () => {
    await app?.quit();
  });

  test('at 1360×900 in the light theme', async (t) => {
    await setWindowSize(app, 1360, 900);
    await setTheme(app, 'light');
    await walkViews(app, t, { shot: 'presidents-1360-light' });
    await checkMapDrawing(app, t, 'presidents-1360-light');
  });

  test('at 1024×700 in the dark theme', async (t) => {
    await setWindowSize(app, 1024, 700);
    await setTheme(app, 'dark');
    await walkViews(app, t, { shot: 'presidents-1024-dark' });
  });
});
