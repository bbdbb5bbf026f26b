// Stand-ins for the outside services on 127.0.0.1, answering as the real ones' formats do, for the
// end-to-end tests of the research search and the local model helpers. The program reaches them
// only because it runs under automation with the WENDRAKE_AUTOMATION_* variables that
// `outsideEnv` gives it (see src/net/outside.h); nothing here ever reaches the network.

import { createServer } from 'node:http';

// Starts an HTTP server on a free loopback port. `answer(request, body)` gives
// { status, json } for each request, or a promise of it (a server slow to answer); every request is
// kept as { method, path, query, body }.
export async function startFake(answer) {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const seen = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), body };
      requests.push(seen);
      Promise.resolve(answer(seen)).then((answered) => {
        const { status = 200, json } = answered ?? { status: 404, json: {} };
        const text = JSON.stringify(json);
        res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
        res.end(text);
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}

// The four record services behind one server, each answering its own path with `replies[service]`.
export function recordServices(replies) {
  const paths = [
    ['/api.php', 'wikitree'],
    ['/w/api.php', 'wikidata'],
    ['/collections/chronicling-america/', 'chronicling'],
    ['/record/v2/search.json', 'europeana'],
  ];
  return startFake(({ path }) => {
    const found = paths.find(([prefix]) => path === prefix || (prefix.endsWith('/') && path.startsWith(prefix)));
    return found && replies[found[1]] ? { json: replies[found[1]] } : { status: 404, json: {} };
  });
}

// A model server with the given models, answering each chat turn by the kind of answer its schema
// asks for: place candidates, an issue suggestion or an explanation.
// `chatDelayMs` holds each chat answer back that long.
export function modelServer({ models, candidates = [], suggestion, explanation, chatDelayMs = 0 }) {
  return startFake(async ({ method, path, body }) => {
    if (method === 'GET' && path === '/api/tags') return { json: { models: models.map((name) => ({ name })) } };
    if (method !== 'POST' || path !== '/api/chat') return { status: 404, json: {} };
    const properties = JSON.parse(body).format?.properties ?? {};
    let content;
    if ('candidates' in properties) content = { candidates };
    else if ('operation' in properties) content = suggestion;
    else content = explanation;
    if (chatDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, chatDelayMs));
    return { json: { model: models[0], message: { role: 'assistant', content: JSON.stringify(content) }, done: true } };
  });
}

// The environment of a run that reaches these stand-ins.
export function outsideEnv({ records, model, linkLog, clock } = {}) {
  const env = {};
  if (records) {
    for (const name of ['WIKITREE', 'WIKIDATA', 'CHRONICLING', 'EUROPEANA']) {
      env[`WENDRAKE_AUTOMATION_${name}_URL`] = records.base;
    }
  }
  if (model) env.WENDRAKE_AUTOMATION_MODEL_SERVER_URL = model.base;
  if (linkLog) env.WENDRAKE_AUTOMATION_LINK_LOG = linkLog;
  if (clock) env.WENDRAKE_AUTOMATION_CLOCK = clock;
  return env;
}
