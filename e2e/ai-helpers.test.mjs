// End-to-end: the local model helpers against a stand-in model server on the loopback address,
// which the program reaches only because it runs under automation. Review shows the model's
// reading of an issue and its repair is applied; the place resolver shows the model's status, asks
// for consent, lists its suggestion among the candidates and approves it.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, acceptPrompt } from './harness.mjs';
import { modelServer, outsideEnv } from './loopback-fakes.mjs';
import { settle } from './large-tree.mjs';

const nav = (label) => `//nav//button[@aria-label='${label}']`;
const button = (text) => `//button[normalize-space(.)='${text}']`;
const fact = (kind, dateText, place) => ({ kind, dateText, place });

const springfield = {
  // Not one of the offline candidates' labels, so that the model's own suggestion is the one used.
  normalizedDisplayLabel: 'Springfield, Illinois, United States',
  locality: 'Springfield',
  county: 'Sangamon County',
  region: 'Illinois',
  country: 'United States',
  latitude: 39.8,
  longitude: -89.65,
  confidence: 'medium',
  rationale: 'The family lived in Illinois at the time.',
  alternatives: ['Springfield, Massachusetts'],
  requiresHumanConfirmation: true,
};

describe('the local model helpers', () => {
  let model;
  let app;
  let treeId;
  before(async () => {
    model = await modelServer({
      models: ['llama3.1:8b'],
      candidates: [springfield],
      suggestion: {
        explanation: 'The death year 1820 comes before the birth year 1850; the death record is the likely slip.',
        limitations: 'No source for either date was shown to the model.',
        operation: 'remove_fact',
      },
      explanation: { explanation: 'Plain words.', limitations: 'None.' },
    });
    app = await startApp({ env: outsideEnv({ model }) });
    treeId = await app.openNewTree('Hale family', [
      {
        name: 'Ada Hale',
        livingStatus: 'deceased',
        facts: [fact('birth', '1850', 'Springfield'), fact('death', '1820', 'Leeds')],
      },
    ]);
  });
  after(async () => {
    await app?.quit();
    await model?.close();
  });

  test('Settings shows the model server ready with its model', async (t) => {
    await app.clickXPath(nav('Settings'));
    await app.waitForText('Ollama is ready.');
    const status = await app.invoke('ollama_status');
    assert.deepEqual(status.value.models, ['llama3.1:8b']);
    await app.execute(() => document.querySelector('select')?.closest('section')?.scrollIntoView());
    await settle(app, { opened: true });
    t.diagnostic(`screenshot: ${await app.screenshot('ai-settings-ready')}`);
  });

  test("Review shows the model's reading of an issue and applies its repair", async (t) => {
    await app.clickXPath(nav('Review'));
    await app.waitForText('Ada Hale: death before birth');
    await app.waitForText('The death year 1820 comes before the birth year 1850', { timeoutMs: 30_000 });
    await app.waitForText('No source for either date was shown to the model.');
    await app.waitForText('\u2212 Remove: Death · 1820 · in Leeds');
    const chat = model.requests.find((r) => r.path === '/api/chat' && JSON.parse(r.body).format.properties.operation);
    assert.ok(chat, 'the suggestion was asked of the model server');
    assert.equal(JSON.parse(chat.body).model, 'llama3.1:8b');
    await settle(app, { opened: true });
    t.diagnostic(`screenshot: ${await app.screenshot('ai-review-suggestion')}`);

    await app.clickXPath(button('Apply edited fix'));
    await app.waitForText('Review change applied');
    const people = await app.invoke('list_people', { treeId, search: null });
    assert.deepEqual(people.value[0].facts.map((f) => f.kind), ['birth']);
  });

  test("the place resolver shows the model's status and approves its suggestion", async (t) => {
    await app.clickXPath(nav('Places'));
    await app.clickXPath("//button[@role='tab' and normalize-space(.)='Resolve places']");
    await app.waitForText('Multiple matches');
    await app.waitForText('Local Ollama suggestions are available. No external AI provider is configured.');
    await app.clickXPath(button('Find likely places with AI'));
    await acceptPrompt(app); // consent, asked once
    const suggested = `//ul[contains(@class,'resolver-candidates')]/li[.//strong[normalize-space(.)='${springfield.normalizedDisplayLabel}']]/button`;
    await app.findXPath(suggested, { timeoutMs: 30_000 });
    assert.match(await app.execute((path) => document.evaluate(path, document, null, 9, null).singleNodeValue.innerText, suggested),
      /AI suggestion · medium confidence/);
    const asked = model.requests.find((r) => r.path === '/api/chat' && JSON.parse(r.body).format.properties.candidates);
    assert.ok(asked, 'the places were asked of the model server');
    const sent = JSON.parse(asked.body).messages[1].content;
    assert.match(sent, /Springfield/);
    await app.execute((path) => document.evaluate(path, document, null, 9, null).singleNodeValue.scrollIntoView({ block: 'center' }), suggested);
    await settle(app, { opened: true });
    t.diagnostic(`screenshot: ${await app.screenshot('ai-places-suggestion')}`);

    // Chosen, it fills the resolution the user approves.
    await app.clickXPath(suggested);
    await app.waitFor((label) => [...document.querySelectorAll('input')].some((i) => i.value === label), {
      args: [springfield.normalizedDisplayLabel],
    });
    await app.clickXPath(button('Approve resolution'));
    await app.waitFor(
      async (id) => (await window.wendrakeShell.invoke('get_place_resolution_summary', { treeId: id })).reviewed === 1,
      { args: [treeId], timeoutMs: 15_000 },
    );
    // The birth is now placed where the model suggested, on the family map.
    const map = await app.invoke('get_place_map', {
      treeId,
      filter: { eventKinds: [], locationQuery: '', yearStart: null, yearEnd: null, personIds: [] },
    });
    assert.equal(map.ok, true, JSON.stringify(map));
    assert.match(JSON.stringify(map.value), /Illinois|Springfield/, JSON.stringify(map.value).slice(0, 2000));
    await settle(app, { opened: true });
    t.diagnostic(`screenshot: ${await app.screenshot('ai-places-approved')}`);
  });
});
