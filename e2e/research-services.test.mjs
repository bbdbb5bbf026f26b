// End-to-end: the Research view searching the record services, here stand-ins on the loopback
// address that the program reaches only because it runs under automation. The hits are shown with
// the access time of the run's clock, a hit's original page goes to the link log instead of a
// browser, and a profile lead is added to the tree as an unverified person.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, makeTempDir, removeDir, runProgram, sleep, acceptPrompt, PATIENCE_MS } from './harness.mjs';
import { recordServices, outsideEnv } from './loopback-fakes.mjs';
import { settle } from './large-tree.mjs';

const button = (text) => `//button[normalize-space(.)='${text}']`;
const card = (title) => `//li[contains(@class,'research-card')][.//h3[normalize-space(.)='${title}']]`;

const replies = {
  wikitree: [
    {
      status: 0,
      matches: [
        { Id: 1, Name: 'Lee-1', FirstName: 'Ann', LastNameAtBirth: 'Lee', BirthDate: '1880-04-02', BirthLocation: 'Cork, Ireland' },
        { Id: 2, Name: 'Lee-2', FirstName: 'Ann', LastNameAtBirth: 'Leigh', BirthDate: '1851-00-00', BirthLocation: 'York' },
      ],
    },
  ],
  wikidata: { search: [{ id: 'Q4242', label: 'Ann Lee', description: 'Irish schoolteacher (1880-1950)' }] },
  chronicling: {
    results: [{ id: 'https://www.loc.gov/item/sn0001/1901-02-03/ed-1/', title: 'The Cork Examiner', date: '1901-02-03', location: ['Cork'] }],
  },
};

test('a research search reaches the stand-in services and its lead is added as unverified', async (t) => {
  const services = await recordServices(replies);
  const scratch = makeTempDir('wendrake-links-');
  const linkLog = join(scratch, 'links.txt');
  const app = await startApp({ env: outsideEnv({ records: services, linkLog, clock: '2026-03-01T09:30:00Z' }) });
  try {
    const treeId = await app.openNewTree('Lee family');
    await app.clickXPath("//nav//button[@aria-label='Research']");
    await app.waitForText('Who are you looking for?');
    await app.typeInto("//input[@placeholder='e.g. Margaret Ellen Byrne']", 'Ann Lee');
    await app.typeInto("//input[@placeholder='1880']", '1880');
    await app.clickXPath(button('Search public sources'));
    await app.waitForText('4 results', { timeoutMs: 30_000 });

    // One request to each selected service (Europeana is not selected), with the query's details.
    const paths = services.requests.map((r) => r.path).sort();
    assert.deepEqual(paths, ['/api.php', '/collections/chronicling-america/', '/w/api.php']);
    const wikitree = services.requests.find((r) => r.path === '/api.php').query;
    assert.equal(wikitree.action, 'searchPerson');
    assert.equal(wikitree.FirstName, 'Ann');
    assert.equal(wikitree.LastName, 'Lee');
    assert.equal(wikitree.BirthDate, '1880-00-00');
    assert.equal(services.requests.find((r) => r.path === '/w/api.php').query.search, 'Ann Lee');

    const titles = await app.execute(() => [...document.querySelectorAll('.research-card h3')].map((h) => h.textContent));
    assert.deepEqual(titles, ['Ann Lee', 'Ann Leigh', 'Ann Lee', 'The Cork Examiner']);
    const citation = await app.text(`.research-card .research-citation`);
    assert.match(citation, /^WikiTree profile Lee-1 · Accessed /);
    // Stamped by the run's clock, not the day the test runs.
    assert.match(citation, /2026/);
    await settle(app, { opened: true });
    t.diagnostic(`screenshot: ${await app.screenshot('research-services-results')}`);

    // The original page goes to the run's opener: the link log, never a browser.
    await app.clickXPath(`${card('The Cork Examiner')}//button[normalize-space(.)='Open original']`);
    const deadline = Date.now() + PATIENCE_MS;
    while (!(existsSync(linkLog) && readFileSync(linkLog, 'utf8').includes('\n')) && Date.now() < deadline) await sleep(100);
    assert.equal(readFileSync(linkLog, 'utf8'), 'https://www.loc.gov/item/sn0001/1901-02-03/ed-1/\n');

    // The first WikiTree lead is added to the tree as an unverified person.
    await app.clickXPath(`(${card('Ann Lee')})[1]//button[normalize-space(.)='Add as unverified']`);
    await acceptPrompt(app);
    await app.waitForText('Candidate added as unverified');
    const people = await app.invoke('list_people', { treeId, search: null });
    assert.equal(people.value.length, 1, JSON.stringify(people));
    assert.equal(people.value[0].name, 'Ann Lee');
    const person = await app.invoke('get_person', { treeId, personId: people.value[0].id });
    assert.equal(person.value.notes, 'Research candidate from wikitree. Unverified.');
    assert.deepEqual(
      person.value.facts.map((f) => [f.kind, f.dateText, f.place, f.provenance]),
      [['birth', '1880-04-02', 'Cork, Ireland', 'wikitree']],
    );
    t.diagnostic(`screenshot: ${await app.screenshot('research-services-promoted')}`);

    // Only a run under automation reads the variables: with a malformed one, a second start under
    // automation stops at it, while a plain start ignores it, meets this run and brings its window
    // forward.
    const lastLine = (stderr) => stderr.trim().split('\n').at(-1);
    const env = { DISPLAY: app.display, XDG_DATA_HOME: app.dataHome, WENDRAKE_AUTOMATION_WIKITREE_URL: 'https://api.wikitree.com' };
    const automated = await runProgram({ args: ['--automation'], env });
    assert.equal(automated.code, 1);
    assert.equal(
      lastLine(automated.stderr),
      'error while running Wendrake: WENDRAKE_AUTOMATION_WIKITREE_URL must be an http or https address on the loopback address',
    );
    const plain = await runProgram({ env });
    assert.equal(plain.code, 0);
    assert.equal(lastLine(plain.stderr), 'Wendrake is already running: its window was brought forward.');
  } finally {
    await app.quit();
    await services.close();
    removeDir(scratch);
  }
});
