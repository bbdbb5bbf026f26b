// End-to-end tests of the desktop shell: the real program in a real WebKit window.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import {
  copyFileSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import {
  startApp, startXvfb, runProgram, listWindows, hasCommand, makeTempDir, removeDir, binary, repoDir, PATIENCE_MS,
} from './harness.mjs';

const kMissingGazetteer =
  "Failed to setup app: error encountered during setup hook: Wendrake's offline place index is missing. Prepare the gazetteer before starting this build.";
const kSetupFailed = 'Failed to setup app: error encountered during setup hook: ';
const kAlreadyRunning = `${kSetupFailed}Wendrake is already running. Close its window before starting it again.`;
const kBroughtForward = 'Wendrake is already running: its window was brought forward.';

// Polls `check` (sync or async; a throw counts as not yet) until it answers something truthy.
async function waitUntil(check, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${check}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The program's own last words on standard error (GTK may print warnings of its own before them).
function lastLine(stderr) {
  return stderr.trimEnd().split('\n').at(-1);
}

// A loopback server that stands for "anywhere outside": it counts what reaches it.
async function startOutsideServer() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' });
    res.end('outside');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { hits, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Names and modification times of everything under a folder.
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = join(d, name);
      const st = statSync(full);
      out[full] = st.mtimeMs;
      if (st.isDirectory()) walk(full);
    }
  };
  if (existsSync(dir)) walk(dir);
  return out;
}

describe('a running window', () => {
  let app;
  let outside;
  before(async () => {
    app = await startApp();
    outside = await startOutsideServer();
  });
  after(async () => {
    await app?.quit();
    outside?.close();
  });

  test('the window and the page carry their titles and sizes', async (t) => {
    assert.equal(await app.title(), 'Wendrake · Family Tree Research');
    const rect = await app.windowRect();
    assert.deepEqual([rect.width, rect.height], [1360, 900]);
    if (hasCommand('xwininfo')) {
      const windows = await listWindows(app.display);
      assert.ok(windows.some((w) => w.title === 'Wendrake'), JSON.stringify(windows));
    } else {
      t.diagnostic('xwininfo is missing: the native window title was not checked');
    }
    await app.waitFor(() => document.querySelector('#root')?.innerText.trim().length > 0);
    const shot = await app.screenshot('first-screen');
    t.diagnostic(`screenshot: ${shot}`);
  });

  test('the window cannot be made smaller than 900 by 640', async () => {
    await app.setWindowRect({ width: 500, height: 400 });
    const rect = await app.windowRect();
    assert.ok(rect.width >= 900 && rect.height >= 640, JSON.stringify(rect));
    await app.setWindowRect({ width: 1360, height: 900 });
  });

  test('a command goes to the backend and its JSON answer comes back', async () => {
    const created = await app.invoke('create_tree', { name: '  Brontë family ' });
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.equal(created.value.name, 'Brontë family');
    const listed = await app.invoke('list_trees');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    assert.deepEqual(listed.value.map((t) => t.id), [created.value.id]);
    // No args at all is an empty object, not a missing one.
    const last = await app.executeAsync(() => window.wendrakeShell.invoke('get_last_opened_tree'));
    assert.deepEqual(last, { ok: true, value: null });
  });

  test('refusals reach the page as the plain sentence', async () => {
    const cases = [
      ['create_tree', { name: '   ' }, 'Enter a tree name'],
      ['set_last_opened_tree', { treeId: 'not-a-uuid' }, 'Invalid tree ID'],
      ['no_such_command', {}, 'Command no_such_command not found'],
      ['plugin:dialog|message', { message: 'hi' }, 'Command plugin:dialog|message not allowed'],
      ['plugin:fs|read_file', { path: '/etc/passwd' }, 'Command plugin:fs|read_file not allowed'],
      ['plugin:dialog|open', { options: { multiple: 'yes' } }, 'The dialog option multiple must be true or false'],
    ];
    for (const [command, args, sentence] of cases) {
      const answer = await app.invoke(command, args);
      assert.deepEqual(answer, { ok: false, error: { isString: true, text: sentence } }, command);
    }
  });

  test('the page interface cannot be replaced by the page', async () => {
    const result = await app.execute(() => {
      const before = window.wendrakeShell;
      try { window.wendrakeShell = { invoke: () => 'fake' }; } catch { /* strict code throws */ }
      try { window.wendrakeShell.invoke = () => 'fake'; } catch { /* frozen */ }
      return window.wendrakeShell === before && typeof window.wendrakeShell.invoke('list_trees').then === 'function';
    });
    assert.equal(result, true);
  });

  test('the policy blocks every outside request, and data images load', async () => {
    const result = await app.executeAsync(async (origin) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const outcome = {};
      outcome.fetch = await fetch(`${origin}/fetch`).then(() => 'loaded', () => 'blocked');
      const load = (tag, attrs) => new Promise((resolve) => {
        const el = document.createElement(tag);
        el.onload = () => resolve('loaded');
        el.onerror = () => resolve('blocked');
        Object.assign(el, attrs);
        document.head.appendChild(el);
        setTimeout(() => resolve('blocked'), 3000);
      });
      outcome.script = await load('script', { src: `${origin}/script.js` });
      outcome.stylesheet = await load('link', { rel: 'stylesheet', href: `${origin}/style.css` });
      outcome.image = await load('img', { src: `${origin}/image.png` });
      const font = new FontFace('Outside', `url(${origin}/font.woff2)`);
      outcome.font = await font.load().then(() => 'loaded', () => 'blocked');
      outcome.dataImage = await load('img', {
        src: 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7',
      });
      await new Promise((r) => setTimeout(r, 200));
      return { outcome, violations };
    }, outside.origin);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.deepEqual(result.value.outcome, {
      fetch: 'blocked', script: 'blocked', stylesheet: 'blocked', image: 'blocked', font: 'blocked', dataImage: 'loaded',
    });
    assert.ok(result.value.violations.includes('connect-src'), JSON.stringify(result.value.violations));
    assert.deepEqual(outside.hits, []);
  });

  test('the window never leaves our own page', async () => {
    await app.execute((origin) => { window.location.href = `${origin}/elsewhere`; }, outside.origin);
    await new Promise((r) => setTimeout(r, 1000));
    assert.match(await app.execute(() => window.location.href), /^wendrake:\/\/app\//);
    assert.deepEqual(outside.hits, []);
  });

  test('the page files are served with their types, the policy and 404 for the rest', async () => {
    const result = await app.executeAsync(async () => {
      const head = async (path) => {
        const r = await fetch(path);
        await r.arrayBuffer();
        return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') };
      };
      const script = document.querySelector('script[type=module]').getAttribute('src');
      return {
        index: await head('/index.html'),
        script: await head(script),
        icon: await head('/brand/favicon.svg'),
        missing: await head('/no/such/file.js'),
      };
    });
    assert.equal(result.ok, true, JSON.stringify(result));
    const { index, script, icon, missing } = result.value;
    assert.equal(index.status, 200);
    assert.match(index.type, /^text\/html/);
    assert.equal(index.csp,
      "default-src 'self'; img-src 'self' wendrake://app data:; style-src 'self' 'unsafe-inline'; " +
      "font-src 'self'; connect-src 'self' wendrake://app; script-src 'self'");
    assert.match(script.type, /^text\/javascript/);
    assert.equal(script.csp, null);
    assert.match(icon.type, /^image\/svg\+xml/);
    assert.equal(missing.status, 404);
  });

  test('channel messages are handed over in order, each once, whatever order they arrive in', async () => {
    const got = await app.execute(() => {
      const seen = [];
      const channel = window.wendrakeShell.channel((m) => seen.push(m));
      const id = Number(channel.split(':')[1]);
      const deliver = window.__wendrakeChannelMessage;
      deliver(id, { message: 'b', index: 1 });
      deliver(id, { message: 'a', index: 0 });
      deliver(id, { message: 'a again', index: 0 });
      deliver(id, { end: true, index: 3 });
      deliver(id, { message: 'c', index: 2 });
      deliver(id, { message: 'after the end', index: 3 });
      // A handler that throws does not hold back the messages after it.
      const seenByFaulty = [];
      const other = window.wendrakeShell.channel((m) => { seenByFaulty.push(m); if (m === 'x') throw new Error('fault'); });
      const otherId = Number(other.split(':')[1]);
      deliver(otherId, { message: 'y', index: 1 });
      deliver(otherId, { message: 'x', index: 0 });
      return { channel, other, seen, seenByFaulty };
    });
    assert.match(got.channel, /^__CHANNEL__:\d+$/);
    assert.notEqual(got.other, got.channel);
    assert.deepEqual(got.seen, ['a', 'b', 'c']);
    assert.deepEqual(got.seenByFaulty, ['x', 'y']);
  });

  test('every application command is reachable from the page', async () => {
    // With no arguments most commands refuse at binding; what matters is that none is unknown.
    // The few that take no arguments only read (ollama_status asks the loopback address).
    const commands = [
      'list_trees', 'get_last_opened_tree', 'set_last_opened_tree', 'analytics_status', 'set_analytics_consent',
      'track_analytics_event', 'create_tree', 'rename_tree', 'delete_tree', 'list_people', 'load_tree_core',
      'get_tree_outline', 'load_tree_family', 'find_tree_people', 'get_tree_route',
      'get_place_map', 'search_gazetteer', 'save_place_override', 'clear_place_override',
      'get_place_resolution_summary', 'list_place_review_items', 'save_place_resolution',
      'revert_place_resolution', 'place_ai_status', 'set_place_ai_consent', 'find_likely_places_with_ai',
      'get_person', 'save_person', 'preview_people_deletion', 'delete_people', 'list_relationships',
      'get_home_person', 'set_home_person', 'clear_home_person', 'list_intentional_disconnected_groups',
      'mark_disconnected_group_intentional', 'reopen_disconnected_group', 'add_relationship',
      'remove_relationship', 'update_relationship', 'list_sources', 'add_source', 'list_attachments',
      'list_portraits', 'add_attachment', 'list_changes', 'list_issues', 'resolve_birthplace_conflict',
      'dismiss_issue', 'mark_issue_reviewed', 'approve_issue', 'apply_issue_resolution', 'undo_change',
      'preview_gedcom', 'import_gedcom', 'source_registry', 'research_search', 'promote_candidate',
      'ollama_status', 'explain_issue', 'get_or_create_issue_suggestion', 'backup_tree', 'restore_tree',
      'open_external', 'list_place_review_window', 'list_people_window', 'list_issue_window',
      'list_place_review_first', 'get_place_map_compact', 'get_place_map_people', 'close_tree',
      'list_cleanup_suggestions', 'take_start_notice',
    ];
    assert.equal(new Set(commands).size, 73);
    const missing = [];
    for (const command of commands) {
      const answer = await app.invoke(command, {});
      if (!answer.ok && answer.error.text === `Command ${command} not found`) missing.push(command);
      else if (!answer.ok) assert.equal(answer.error.isString, true, command);
    }
    assert.deepEqual(missing, []);
  });

  test('a second start brings the running window forward before it touches the data folder', async (t) => {
    const dataDir = join(app.dataHome, 'org.wendrake.Wendrake');
    // An import the first program is still running: a tree in state "importing" with its folder.
    // A second program that got as far as opening the store would sweep it away.
    const importing = '0b7c3f5e-1111-4a2b-9c3d-222233334444';
    const canPlant = hasCommand('sqlite3');
    if (canPlant) {
      mkdirSync(join(dataDir, 'trees', importing), { recursive: true });
      const planted = await runProgram({
        command: 'sqlite3',
        commandArgs: [join(dataDir, 'catalog.sqlite'),
          `INSERT INTO trees(id,name,created_at,state) VALUES('${importing}','Half imported','2026-01-01T00:00:00+00:00','importing')`],
      });
      assert.equal(planted.code, 0, planted.stderr);
    } else {
      t.diagnostic('sqlite3 is missing: the unfinished import was not planted');
    }
    const before = snapshot(join(dataDir, 'trees'));
    // As a launcher starts it, with the id that lets the desktop raise the window.
    const second = await runProgram({
      env: { DISPLAY: app.display, XDG_DATA_HOME: app.dataHome, DESKTOP_STARTUP_ID: 'e2e-launcher_TIME1000' },
    });
    assert.equal(second.code, 0, second.stderr);
    assert.equal(lastLine(second.stderr), kBroughtForward);
    assert.deepEqual(snapshot(join(dataDir, 'trees')), before);
    // The same data folder reached through a link is the same program's.
    const linkDir = makeTempDir();
    try {
      symlinkSync(app.dataHome, join(linkDir, 'share'));
      const linked = await runProgram({ env: { DISPLAY: app.display, XDG_DATA_HOME: join(linkDir, 'share') } });
      assert.equal(linked.code, 0, linked.stderr);
      assert.equal(lastLine(linked.stderr), kBroughtForward);
    } finally {
      removeDir(linkDir);
    }
    assert.deepEqual(snapshot(join(dataDir, 'trees')), before);
    if (canPlant) {
      const rows = await runProgram({
        command: 'sqlite3',
        commandArgs: [join(dataDir, 'catalog.sqlite'), `SELECT state FROM trees WHERE id='${importing}'`],
      });
      assert.equal(rows.stdout.trim(), 'importing');
    }
    const still = await app.invoke('list_trees');
    assert.equal(still.ok, true);
    assert.ok(!still.value.some((tree) => tree.id === importing));
  });
});

test('progress messages reach the page in order, all before the answer', async (t) => {
  const app = await startApp();
  try {
    const sample = join(repoDir, 'tests', 'fixtures', 'gedcom', 'kennedy.ged');
    const result = await app.executeAsync(async (path) => {
      const messages = [];
      const channel = window.wendrakeShell.channel((m) => messages.push(m));
      const id = await window.wendrakeShell.invoke('import_gedcom', { path, name: 'Kennedy', onProgress: channel });
      return { id, channel, messages: messages.slice() };  // as they stood when the answer came
    }, sample);
    if (!result.ok && /not found/.test(result.error.text)) {
      t.skip('the import command is not in this build yet');
      return;
    }
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.match(result.value.channel, /^__CHANNEL__:\d+$/);
    const { messages } = result.value;
    const phases = ['reading', 'copying', 'people', 'sources', 'facts', 'relationships', 'finalizing'];
    assert.ok(messages.length > 5, JSON.stringify(messages));
    for (let i = 1; i < messages.length; i += 1) {
      const [a, b] = [messages[i - 1], messages[i]];
      const order = phases.indexOf(b.phase) - phases.indexOf(a.phase);
      assert.ok(order > 0 || (order === 0 && b.completed > a.completed), JSON.stringify([a, b]));
    }
    assert.equal(messages[0].phase, 'reading');
    assert.equal(messages.at(-1).phase, 'finalizing');
    const trees = await app.invoke('list_trees');
    assert.deepEqual(trees.value.map((tree) => tree.id), [result.value.id]);
  } finally {
    await app.quit();
  }
});

test('a restart keeps the page storage and sweeps away an unfinished import', async (t) => {
  const dataHome = makeTempDir();
  const dataDir = join(dataHome, 'org.wendrake.Wendrake');
  const unfinished = '0b7c3f5e-5555-4a2b-9c3d-666677778888';
  try {
    const first = await startApp({ dataHome });
    await first.execute(() => localStorage.setItem('vantrel.theme', 'dark'));
    const made = await first.invoke('create_tree', { name: 'Private' });
    assert.equal(made.ok, true, JSON.stringify(made));
    await first.quit();
    // Everything the program and its web view made in the data folder is the user's alone.
    const open = [];
    const walk = (d) => {
      for (const name of readdirSync(d)) {
        const full = join(d, name);
        const st = lstatSync(full);
        if (st.isDirectory()) walk(full);
        if ((st.isDirectory() || st.isFile()) && (st.mode & 0o777) !== (st.isDirectory() ? 0o700 : 0o600)) {
          open.push(`${full} ${(st.mode & 0o777).toString(8)}`);
        }
      }
    };
    assert.equal(lstatSync(dataDir).mode & 0o777, 0o700);
    walk(dataDir);
    assert.deepEqual(open, []);
    assert.ok(existsSync(join(dataDir, 'trees', made.value.id, 'tree.sqlite')));
    const canPlant = hasCommand('sqlite3');
    if (canPlant) {
      mkdirSync(join(dataDir, 'trees', unfinished, 'media'), { recursive: true });
      // The import marks its folder unfinished until the tree is complete.
      writeFileSync(join(dataDir, 'trees', unfinished, '.unfinished'), '');
      const planted = await runProgram({
        command: 'sqlite3',
        commandArgs: [join(dataDir, 'catalog.sqlite'),
          `INSERT INTO trees(id,name,created_at,state) VALUES('${unfinished}','Cut short','2026-01-01T00:00:00+00:00','importing')`],
      });
      assert.equal(planted.code, 0, planted.stderr);
    } else {
      t.diagnostic('sqlite3 is missing: no unfinished import was planted');
    }
    const second = await startApp({ dataHome });
    try {
      assert.equal(await second.execute(() => localStorage.getItem('vantrel.theme')), 'dark');
      if (canPlant) {
        assert.equal(existsSync(join(dataDir, 'trees', unfinished)), false);
        const rows = await runProgram({
          command: 'sqlite3', commandArgs: [join(dataDir, 'catalog.sqlite'), 'SELECT name FROM trees'],
        });
        assert.equal(rows.stdout.trim(), 'Private');
      }
    } finally {
      await second.quit();
    }
  } finally {
    removeDir(dataHome);
  }
});

test('a start whose catalogue cannot be read lists the trees it had again and says so once', async () => {
  const dataHome = makeTempDir();
  const dataDir = join(dataHome, 'org.wendrake.Wendrake');
  try {
    const first = await startApp({ dataHome });
    let kept;
    try {
      kept = (await first.invoke('create_tree', { name: 'Kept family' })).value;
      const person = await first.invoke('save_person', {
        treeId: kept.id,
        input: { name: 'Ada', variants: [], notes: '', livingStatus: 'unknown', sex: '', facts: [] },
      });
      assert.equal(person.ok, true, JSON.stringify(person));
    } finally {
      await first.quit();
    }
    // Overwritten, as by a sync tool or a copy cut short: the start once failed with "file is not a
    // database" while the tree was whole in its folder.
    const damaged = Buffer.alloc(8192, 'z');
    writeFileSync(join(dataDir, 'catalog.sqlite'), damaged);
    const second = await startApp({ dataHome });
    try {
      const listed = await second.invoke('list_trees');
      assert.equal(listed.ok, true, JSON.stringify(listed));
      assert.deepEqual(listed.value.map((t) => [t.id, t.name, t.peopleCount]), [[kept.id, 'Kept family', 1]]);
      const keptAs = readdirSync(dataDir).filter((name) => name.startsWith('catalog-damaged-'));
      assert.equal(keptAs.length, 1);
      assert.deepEqual(readFileSync(join(dataDir, keptAs[0])), damaged);
      await second.waitFor(
        (name) => document.querySelector('.error-banner')?.textContent.includes(`The damaged list was kept as ${name}.`),
        { args: [keptAs[0]] },
      );
      assert.ok(await second.execute(() => !!document.querySelector('.tree-row')), 'the tree is listed beside it');
      await second.screenshot('catalogue-made-again');
      // Told once: the page started afresh has nothing to say.
      await second.reload();
      await second.waitFor(() => !!document.querySelector('.tree-row'));
      assert.equal(await second.execute(() => document.querySelector('.error-banner')), null);
    } finally {
      await second.quit();
    }
  } finally {
    removeDir(dataHome);
  }
});

// Starts the program through a shell script (`prelude` runs first, `"$@"` carries WebDriver's
// arguments) whose start-up fails; answers the window's failure text, the program's last line on
// standard error and its exit status once the window is closed.
async function startFailing(dir, prelude, { program = binary, dataHome } = {}) {
  const stderrFile = join(dir, 'stderr');
  const statusFile = join(dir, 'status');
  const wrapper = join(dir, 'wendrake-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n${prelude}\n"${program}" "$@" 2>"${stderrFile}"\necho $? > "${statusFile}"\n`,
    { mode: 0o755 });
  const app = await startApp({ program: wrapper, waitForPage: false, dataHome });
  let shown;
  let shot;
  try {
    await app.waitFor(() => !!document.getElementById('start-failure'));
    shown = await app.execute(() => ({
      title: document.title,
      text: document.getElementById('start-failure').innerText,
      shell: typeof window.wendrakeShell,
    }));
    shot = await app.screenshot('start-failure');
    await app.session('DELETE', '/window');
    const deadline = Date.now() + PATIENCE_MS;
    while (!existsSync(statusFile) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  } finally {
    await app.quit();
  }
  return {
    shown, shot,
    stderr: existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : '',
    status: existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() : 'still running',
  };
}

test('without the gazetteer the window shows the setup message and nothing is served', async (t) => {
  // A copy of the program in a folder of its own has no gazetteer beside it or under the installed
  // data folder, and a program outside its build tree never looks into that tree.
  const dir = makeTempDir();
  try {
    const copy = join(dir, 'wendrake');
    copyFileSync(binary, copy);
    const dataHome = join(dir, 'data');
    mkdirSync(dataHome);
    const run = await startFailing(dir, '', { program: copy, dataHome });
    t.diagnostic(`screenshot: ${run.shot}`);
    assert.ok(run.stderr.split('\n').includes(kMissingGazetteer), run.stderr);
    assert.equal(run.shown.text, kMissingGazetteer.slice(kSetupFailed.length));
    assert.equal(run.shown.title, 'Wendrake could not start');
    assert.equal(run.status, '1');
    // The store was made (it comes first), then start-up stopped.
    assert.ok(existsSync(join(dataHome, 'org.wendrake.Wendrake', 'catalog.sqlite')));
  } finally {
    removeDir(dir);
  }
});

test('a second start that the running copy does not answer shows its refusal in a window', async (t) => {
  if (!hasCommand('xwininfo')) return t.skip('xwininfo is missing');
  if (!hasCommand('flock')) return t.skip('flock is missing');
  // A copy that holds the lock but has no door to knock at (one of an older build, or one whose door
  // could not be opened): the refusal must not go only to a standard error that a menu start never
  // shows.
  const xvfb = await startXvfb();
  const dataHome = makeTempDir();
  const dataDir = join(dataHome, 'org.wendrake.Wendrake');
  mkdirSync(dataDir, { mode: 0o700 });
  const lockFile = join(dataDir, 'instance.lock');
  writeFileSync(lockFile, '', { mode: 0o600 });
  const holder = spawn('flock', ['--exclusive', '--no-fork', lockFile, 'sleep', 'infinity'], { stdio: 'ignore' });
  try {
    // flock has the lock once it has become sleep.
    await waitUntil(() => readFileSync(`/proc/${holder.pid}/comm`, 'utf8').trim() === 'sleep');
    const second = runProgram({ env: { DISPLAY: xvfb.display, XDG_DATA_HOME: dataHome }, timeoutMs: 120_000 });
    let windows = [];
    await waitUntil(async () => {
      windows = await listWindows(xvfb.display);
      return windows.some((w) => w.title === 'Wendrake');
    }, 60_000);
    // Nothing of the data folder was touched: no catalogue, no trees, no door.
    assert.deepEqual(readdirSync(dataDir), ['instance.lock']);
    // The box waits for the user; the display going away ends that start.
    await xvfb.stop();
    const run = await second;
    assert.equal(run.code, 1, run.stderr);
    assert.ok(run.stderr.split('\n').includes(kAlreadyRunning), run.stderr);
  } finally {
    holder.kill('SIGTERM');
    await xvfb.stop();
    removeDir(dataHome);
  }
});

test('a data folder that cannot be made is shown in the window', async () => {
  // XDG_DATA_HOME names a plain file: the first step that needs the folder (the instance lock)
  // fails, and its text comes behind the same prefix as every other start-up failure.
  const dir = makeTempDir();
  try {
    const file = join(dir, 'not-a-folder');
    writeFileSync(file, 'plain file');
    const run = await startFailing(dir, `export XDG_DATA_HOME="${file}"`);
    assert.ok(run.stderr.split('\n').includes(`${kSetupFailed}Not a directory (os error 20)`), run.stderr);
    assert.equal(run.shown.text, 'Not a directory (os error 20)');
    assert.equal(run.status, '1');
    assert.equal(readFileSync(file, 'utf8'), 'plain file');
  } finally {
    removeDir(dir);
  }
});

test('the open dialog is the native file chooser', async (t) => {
  if (!hasCommand('xwininfo')) return t.skip('xwininfo is missing');
  const app = await startApp();
  try {
    // The dialog stays open (nobody here can answer it); its window is what this test looks for.
    await app.execute(() => {
      window.wendrakeShell.invoke('plugin:dialog|open', {
        options: Object.freeze({ title: 'Choose a GEDCOM file', multiple: false, filters: [{ name: 'GEDCOM', extensions: ['ged', 'zip'] }] }),
      });
    });
    await app.waitForWindow('Choose a GEDCOM file');
    await app.screenshot('open-dialog').catch(() => {});
  } finally {
    await app.quit();
  }
});

test('start-up refusals before any window: an unknown option, no display', async () => {
  const xvfb = await startXvfb();
  const dataHome = makeTempDir();
  try {
    const cases = [
      [['--data-dir=/tmp'], { DISPLAY: xvfb.display }, 'error while running Wendrake: unknown option --data-dir=/tmp'],
      [[], { DISPLAY: '', WAYLAND_DISPLAY: '' }, 'error while running Wendrake: cannot open the display'],
    ];
    for (const [args, env, line] of cases) {
      const run = await runProgram({ args, env: { ...env, XDG_DATA_HOME: dataHome } });
      assert.equal(run.code, 1, line);
      assert.equal(lastLine(run.stderr), line);
      assert.deepEqual(readdirSync(dataHome), [], line);
    }
  } finally {
    await xvfb.stop();
    removeDir(dataHome);
  }
});

test('closing the window ends the program with status 0', async () => {
  const dir = makeTempDir();
  try {
    const status = join(dir, 'status');
    const wrapper = join(dir, 'wendrake-wrapper');
    writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${status}"\n`, { mode: 0o755 });
    const app = await startApp({ program: wrapper });
    try {
      await app.session('DELETE', '/window');
      // The shell makes the file before it writes the status into it: wait for the line itself.
      const written = () => (existsSync(status) ? readFileSync(status, 'utf8') : '').endsWith('\n');
      const deadline = Date.now() + PATIENCE_MS;
      while (!written() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
      assert.equal(readFileSync(status, 'utf8').trim(), '0');
    } finally {
      await app.quit();
    }
  } finally {
    removeDir(dir);
  }
});
