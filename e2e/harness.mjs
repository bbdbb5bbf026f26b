// Drives the real program for end-to-end tests: a private X server (Xvfb), WebKitWebDriver, and
// `wendrake --automation` with its own temporary data folder (XDG_DATA_HOME). See README.md.

import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, copyFileSync, existsSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// The program under test: $WENDRAKE_BINARY, or build/wendrake of this checkout.
export const binary = resolve(process.env.WENDRAKE_BINARY ?? join(repoDir, 'build', 'wendrake'));

// Where screenshots go: $WENDRAKE_E2E_ARTIFACTS, or build/e2e-artifacts.
export const artifactsDir = resolve(
  process.env.WENDRAKE_E2E_ARTIFACTS ?? join(dirname(binary), 'e2e-artifacts'),
);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A wait's time-out bounds how long a failing test takes to say so, never how long a passing one may
// take: on a machine busy with other work the page can need many times its quiet time for a step. So
// no wait of the harness gives up sooner than this, whatever a test asks for.
export const PATIENCE_MS = 90_000;
const patient = (ms) => Math.max(ms, PATIENCE_MS);

// The page's own readiness after a start or a reload: its first list of trees is in and the tree it
// reopens (if any) has opened or failed to. Until then it shows a loading screen.
function pageSettled() {
  if (document.readyState !== 'complete' || !window.wendrakeShell) return false;
  const root = document.getElementById('root');
  if (!root || root.childElementCount === 0) return false;
  const loading = document.querySelector('.tree-loading');
  return !loading || loading.querySelector('h1')?.textContent === 'That tree could not open';
}

// How the page's engine paints under the harness's X server. Xvfb has no GPU, so the engine's GL is
// Mesa's software rasterizer, and the engine's GPU painting threads ("SkiaGPUWorker") have crashed
// the page's process inside it (segfaults in swrast_dri.so and libLLVM in the kernel's log); a script
// waiting at that moment is answered "Could not parse script result". Painting on the CPU draws the
// same pages without those threads (the compositor still uses GL), and draws them faster here. A
// test passes WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' in its own `env` to paint as the engine would.
export const engineEnv = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };

export function makeTempDir(prefix = 'wendrake-e2e-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A private X server; resolves once it is accepting clients.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const display = await new Promise((resolveDisplay, reject) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolveDisplay(`:${text.trim()}`);
    });
    child.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${stderr}`)));
  });
  return {
    display,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}

// Runs the program directly (no WebDriver) and collects its exit status and output.
export function runProgram({ args = [], env = {}, timeoutMs = 30_000, command = binary, commandArgs } = {}) {
  return new Promise((resolveRun) => {
    const child = spawn(command, commandArgs ?? args, {
      env: { ...process.env, ...engineEnv, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code, signal, stdout, stderr, timedOut });
    });
  });
}

// Every process below `pid` (read from /proc), each as { pid, start } (its start time, so that a
// number the system has since given to another process is never taken for it).
function procStat(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { state: fields[0], ppid: Number(fields[1]), start: fields[19] };
}

export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { ppid, start } = procStat(entry);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(entry), start });
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => { out.push(c); walk(c.pid); });
  walk(pid);
  return out;
}

// Resident memory (MB) of one process, now and at its peak, when its status names it `name` (a
// pattern of the status text); null for another process or one gone meanwhile.
export function residentMemory(pid, name) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    if (!name.test(status)) return null;
    const kb = (key) => Number(new RegExp(`^${key}:\\s*(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);
    return { pid, currentMb: kb('VmRSS') / 1024, peakMb: kb('VmHWM') / 1024 };
  } catch {
    return null;
  }
}

// The resident memory of each of the page's web processes (see `residentMemory`).
export function webProcessMemory(app) {
  return descendants(app.driver.pid)
    .map(({ pid }) => residentMemory(pid, /^Name:\s*WebKitWebProces/m))
    .filter((memory) => memory !== null);
}

// The processor time, in clock ticks (a hundredth of a second on Linux), used so far by the program
// and its web processes, or by those whose status names them `name` (a pattern of the status text).
// Unlike a wall clock, it does not grow while a busy machine runs other work.
export function cpuTicks(app, name = null) {
  let ticks = 0;
  for (const { pid } of descendants(app.driver.pid)) {
    try {
      if (name && !name.test(readFileSync(`/proc/${pid}/status`, 'utf8'))) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

// The processor time, in milliseconds, the page's web processes have used so far.
export const webProcessCpuMs = (app) => cpuTicks(app, /^Name:\s*WebKitWebProces/m) * 10;

// The program's own process among those below the WebDriver (its web processes are there too).
export function programProcess(app) {
  for (const p of descendants(app.driver.pid)) {
    try {
      if (readFileSync(`/proc/${p.pid}/comm`, 'utf8').trim() === 'wendrake') return p.pid;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

// Running (a zombie waiting for its parent counts as ended).
export function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

function alive({ pid, start }) {
  try {
    const stat = procStat(pid);
    return stat.start === start && stat.state !== 'Z';
  } catch {
    return false;
  }
}

// Waits up to `timeoutMs` for the processes to end, then kills what is left.
async function waitForExit(processes, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline && processes.some(alive)) await sleep(50);
  for (const p of processes) {
    try {
      if (alive(p)) process.kill(p.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// Removes a folder even while a process that just ended is still flushing a cache into it.
export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// What WebKitWebDriver answers to a script whose page's process ended before the script did: the
// engine hands it an empty result, which it cannot parse. (A page that navigates away while a script
// waits is answered "no such frame" instead, and a program that ended, an unknown error without words.)
const pageProcessEnded = 'Could not parse script result';

class WebDriverError extends Error {
  constructor(method, path, status, body) {
    const ended = /\/execute\/(sync|async)$/.test(path) && body?.value?.message === pageProcessEnded;
    super(`${method} ${path} answered ${status}: ${JSON.stringify(body?.value ?? body)}` +
      (ended ? "\nthe page's process ended while the script ran (the program says why on its standard error)" : ''));
    this.status = status;
    this.body = body;
  }
}

// One running program under WebDriver.
export class App {
  constructor({ driver, port, xvfb, dataHome, ownDataHome, sessionId, driverLog }) {
    Object.assign(this, { driver, port, xvfb, dataHome, ownDataHome, sessionId, driverLog });
  }

  get display() {
    return this.xvfb.display;
  }

  // Not through fetch: Node's fetch gives up on a request whose answer has not begun within five
  // minutes, whatever the script time-out, and a page's script may rightly take longer.
  async request(method, path, body) {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const { status, text } = await new Promise((resolveRequest, reject) => {
      const sent = httpRequest({
        host: '127.0.0.1',
        port: this.port,
        path,
        method,
        headers: payload === undefined ? {} : { 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) },
      }, (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (d) => (text += d));
        response.on('end', () => resolveRequest({ status: response.statusCode, text }));
        response.on('error', reject);
      });
      sent.on('error', reject);
      sent.end(payload);
    });
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      // not JSON: reported by status below
    }
    if (status < 200 || status > 299) throw new WebDriverError(method, path, status, json);
    return json?.value;
  }

  session(method, path, body) {
    return this.request(method, `/session/${this.sessionId}${path}`, body);
  }

  // Runs `fn` (a function or its source) in the page with `args`; its return value comes back.
  execute(fn, ...args) {
    return this.session('POST', '/execute/sync', { script: `return (${fn}).apply(null, arguments);`, args });
  }

  // Runs an async function in the page and waits for its promise (up to the script time-out).
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: describe(error) }));
      function describe(e) { return { isString: typeof e === 'string', text: typeof e === 'string' ? e : String(e && e.message || e) }; }`;
    return this.session('POST', '/execute/async', { script, args });
  }

  // Calls a command through the page interface. Resolves with { ok: true, value } or
  // { ok: false, error: { isString, text } } (isString: the rejection was a plain string).
  invoke(command, args) {
    return this.executeAsync((c, a) => window.wendrakeShell.invoke(c, a), command, args ?? {});
  }

  title() {
    return this.session('GET', '/title');
  }

  // Polls `fn` in the page until it returns a truthy value.
  async waitFor(fn, { timeoutMs = PATIENCE_MS, args = [] } = {}) {
    const deadline = Date.now() + patient(timeoutMs);
    let last;
    while (Date.now() < deadline) {
      try {
        last = await this.execute(fn, ...args);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${fn}: last ${last}`);
  }

  // The first element at `xpath`, waiting for it to appear.
  async findXPath(xpath, { timeoutMs = PATIENCE_MS } = {}) {
    const deadline = Date.now() + patient(timeoutMs);
    for (;;) {
      try {
        const found = await this.session('POST', '/element', { using: 'xpath', value: xpath });
        return Object.values(found)[0];
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`no element ${xpath}: ${error.message}`, { cause: error });
        await sleep(100);
      }
    }
  }

  // Clicks the element at `xpath` once it is there, brought into view first (controls low in a
  // scrolling dialog); retries while the page is still settling.
  async clickXPath(xpath, { timeoutMs = PATIENCE_MS } = {}) {
    const deadline = Date.now() + patient(timeoutMs);
    for (;;) {
      try {
        const id = await this.findXPath(xpath, { timeoutMs: Math.max(0, deadline - Date.now()) });
        await this.execute((path) => document.evaluate(path, document, null, 9, null).singleNodeValue
          ?.scrollIntoView({ block: 'center' }), xpath);
        await this.session('POST', `/element/${id}/click`, {});
        return;
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`cannot click ${xpath}: ${error.message}`, { cause: error });
        await sleep(100);
      }
    }
  }

  // Replaces the text of the field at `xpath`.
  async typeInto(xpath, text) {
    const id = await this.findXPath(xpath);
    await this.session('POST', `/element/${id}/clear`, {});
    await this.session('POST', `/element/${id}/value`, { text });
  }

  waitForText(text, { timeoutMs = PATIENCE_MS } = {}) {
    return this.waitFor((t) => document.body.innerText.includes(t), { args: [text], timeoutMs });
  }

  waitForNoText(text, { timeoutMs = PATIENCE_MS } = {}) {
    return this.waitFor((t) => !document.body.innerText.includes(t), { args: [text], timeoutMs });
  }

  // Makes a tree holding `people` (person inputs; left-out fields take their empty values, facts
  // give at least kind, dateText and place), restarts the page on it as the last opened tree, and
  // answers the tree's id once the page shows it.
  async openNewTree(name, people = []) {
    const tree = await this.invoke('create_tree', { name });
    if (!tree.ok) throw new Error(`create_tree: ${JSON.stringify(tree.error)}`);
    const treeId = tree.value.id;
    for (const person of people) {
      const facts = (person.facts ?? []).map((f) => ({ detail: '', sourceId: null, ...f }));
      const input = { variants: [], notes: '', livingStatus: 'unknown', sex: '', ...person, facts };
      const saved = await this.invoke('save_person', { treeId, input });
      if (!saved.ok) throw new Error(`save_person: ${JSON.stringify(saved.error)}`);
    }
    await this.reopenOn(treeId, name);
    return treeId;
  }

  // Makes `treeId` the last opened tree and reloads the page, as a user comes back to it; answers once
  // the new page shows the tree `name` (the page being left may show it for a moment: it is marked and
  // passed over).
  async reopenOn(treeId, name, { timeoutMs = PATIENCE_MS } = {}) {
    const set = await this.invoke('set_last_opened_tree', { treeId });
    if (!set.ok) throw new Error(`set_last_opened_tree: ${JSON.stringify(set.error)}`);
    await this.reload({ timeoutMs });
    await this.waitFor((n) => document.querySelector('.tree-picker-name')?.textContent === n, { args: [name], timeoutMs });
  }

  // Reloads the page, as a user's refresh does; answers once the new document is in and, unless
  // `until` is 'document', once the page has settled (its trees listed, the tree it reopens open).
  // Until the reload takes effect the page being left still answers scripts, and a wait could find
  // what it shows and hand the next step a script that the unload then cuts off ("no such frame"):
  // that page is marked and passed over. Test files reload only through here.
  async reload({ timeoutMs = PATIENCE_MS, until = 'ready' } = {}) {
    await this.execute(() => {
      window.leftBehind = true;
    });
    await this.session('POST', '/refresh', {});
    await this.waitFor(() => !window.leftBehind && document.readyState === 'complete' && !!window.wendrakeShell, {
      timeoutMs,
    });
    if (until !== 'document') await this.waitFor(pageSettled, { timeoutMs });
  }

  // Waits until `fn`'s answer (JSON) is the same on two readings a few frames apart: for things that
  // move on their own for a while (a glide, a layout that settles), instead of a pause.
  async waitForSteady(fn, { timeoutMs = PATIENCE_MS, args = [] } = {}) {
    const deadline = Date.now() + patient(timeoutMs);
    let last = JSON.stringify(await this.execute(fn, ...args));
    for (;;) {
      await this.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
      const now = JSON.stringify(await this.execute(fn, ...args));
      if (now === last) return JSON.parse(now);
      if (Date.now() > deadline) throw new Error(`${fn} did not settle: last ${now}`);
      last = now;
    }
  }

  // Waits for a top-level window of this display titled `title` (a native dialog, which WebDriver
  // cannot see; needs xwininfo); answers the windows then listed.
  async waitForWindow(title, { timeoutMs = PATIENCE_MS } = {}) {
    const deadline = Date.now() + patient(timeoutMs);
    for (;;) {
      const windows = await listWindows(this.display);
      if (windows.some((w) => w.title === title)) return windows;
      if (Date.now() > deadline) throw new Error(`no window "${title}" among ${JSON.stringify(windows)}`);
      await sleep(200);
    }
  }

  async findElement(css) {
    const found = await this.session('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  async click(css) {
    const id = await this.findElement(css);
    await this.session('POST', `/element/${id}/click`, {});
  }

  async text(css) {
    const id = await this.findElement(css);
    return this.session('GET', `/element/${id}/text`);
  }

  windowRect() {
    return this.session('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.session('POST', '/window/rect', rect);
  }

  // Saves a PNG of the window's page to the artifacts folder; answers its path.
  // Waits for the fonts and two frames first: a capture taken right after a change can still show
  // the previous, or an empty, paint.
  async screenshot(name) {
    await this.executeAsync(async () => {
      await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    await sleep(300);
    const data = await this.session('GET', '/screenshot');
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  // Ends the session (the program closes its window and exits), then the driver and the X server.
  // The data folder is removed too unless the caller passed its own.
  // Waits for the program (and its web processes) to be gone, so that a restart on the same data
  // folder never meets the one before it.
  async quit() {
    // The program's processes as seen at start too: ones whose parent has already ended are no
    // longer below the driver.
    const seen = new Map([...(this.processes ?? []), ...descendants(this.driver.pid)].map((p) => [`${p.pid}:${p.start}`, p]));
    const program = [...seen.values()];
    try {
      await this.request('DELETE', `/session/${this.sessionId}`);
    } catch {
      // the program may already be gone
    }
    await waitForExit(program, 10_000);
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    await waitForExit(program, 0);
    await this.xvfb.stop();
    if (this.ownDataHome) removeDir(this.dataHome);
  }
}

// Starts the program under WebDriver and waits for its page to be ready.
//   dataHome: an XDG_DATA_HOME to use (kept afterwards); by default a fresh one, removed by quit().
//   env: more environment for the program (a variable given as undefined is left out).
//   program: what WebDriver starts instead of the program (e.g. a wrapper script around it).
//   launcher: a command line that WebKitWebDriver's own is appended to, and so started through
//     (e.g. to run the driver and the program as another user); it must end in the driver's exec.
export async function startApp({ dataHome, env = {}, waitForPage = true, program = binary, launcher = [] } = {}) {
  if (!existsSync(program)) throw new Error(`${program} does not exist; build the program first`);
  const ownDataHome = !dataHome;
  dataHome ??= makeTempDir();
  const xvfb = await startXvfb();
  const port = await freePort();
  const driverLine = [...launcher, 'WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'];
  const driver = spawn(driverLine[0], driverLine.slice(1), {
    env: {
      ...process.env,
      ...engineEnv,
      ...env,
      DISPLAY: xvfb.display,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: join(dataHome, '.cache'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let driverLog = '';
  const app = new App({ driver, port, xvfb, dataHome, ownDataHome, sessionId: null, driverLog: '' });
  // The driver's and the program's output so far, also on the app (`app.driverLog`).
  const keep = (d) => {
    driverLog += d;
    app.driverLog = driverLog;
  };
  driver.stdout.on('data', keep);
  driver.stderr.on('data', keep);
  try {
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      try {
        await app.request('GET', '/status');
        break;
      } catch (error) {
        if (Date.now() > deadline || driver.exitCode !== null) {
          throw new Error(`WebKitWebDriver did not start: ${driverLog}`, { cause: error });
        }
        await sleep(100);
      }
    }
    const created = await app.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
        },
      },
    });
    app.sessionId = created.sessionId;
    await app.session('POST', '/timeouts', { script: 5 * 60_000 });
    if (waitForPage) await app.waitFor(pageSettled);
    app.processes = descendants(driver.pid);
    return app;
  } catch (error) {
    error.message += `\n--- driver output ---\n${driverLog}`;
    await app.quit().catch(() => {});
    throw error;
  }
}

// Lists the top-level X windows of a display: [{ id, title, width, height }] (needs xwininfo).
export async function listWindows(display) {
  const result = await runProgram({ command: 'xwininfo', commandArgs: ['-root', '-children', '-display', display] });
  const windows = [];
  for (const line of result.stdout.split('\n')) {
    const m = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)/);
    if (m) windows.push({ id: m[1], title: m[2], width: Number(m[3]), height: Number(m[4]) });
  }
  return windows;
}

export function hasCommand(name) {
  return (process.env.PATH ?? '').split(':').some((dir) => dir && existsSync(join(dir, name)));
}

export { copyFileSync };

// Accepts the page's confirm prompt once it is up.
export async function acceptPrompt(app, { timeoutMs = PATIENCE_MS } = {}) {
  const deadline = Date.now() + patient(timeoutMs);
  for (;;) {
    try {
      await app.session('POST', '/alert/accept', {});
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await sleep(100);
    }
  }
}
