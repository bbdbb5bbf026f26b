// End-to-end: the royal file of the public samples (3,010 people of European royalty), every
// view opened by clicks at 1360×900 in the dark theme and at 1024×700 in the light one, each
// checked with axe-core. views-presidents.test.mjs walks the same views in the other pairs.

import { test, describe, before, after } from 'node:test';
import { startApp } from './harness.mjs';
import { importAndOpen, setTheme, setWindowSize, walkViews, checkMapDrawing } from './views-walk.mjs';

describe('every view of the royal file', () => {
  let app;
  before(async () => {
    app = await startApp();
    await importAndOpen(app, 'royal92.ged', 'Royal families');
  });
  after(async () => {
    await app?.quit();
  });

  test('at 1360×900 in the dark theme', async (t) => {
    await setWindowSize(app, 1360, 900);
    await setTheme(app, 'dark');
    await walkViews(app, t, { shot: 'royal-1360-dark' });
    await checkMapDrawing(app, t, 'royal-1360-dark');
  });

  test('at 1024×700 in the light theme', async (t) => {
    await setWindowSize(app, 1024, 700);
    await setTheme(app, 'light');
    await walkViews(app, t, { shot: 'royal-1024-light' });
  });
});
