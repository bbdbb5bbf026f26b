// End to end: what the program's child processes get of it. The browser's opener runs with the
// user's environment (not the allocator settings made for the web processes) and only standard
// input, output and error; the web processes run in their sandbox where the system allows one.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, descendants, makeTempDir, removeDir, runProgram, startApp } from './harness.mjs';

// A stand-in for the desktop's opener, first on PATH: it writes down its link, its descriptors and
// its environment, and exits successfully.
function fakeOpener(dir) {
  const script = join(dir, 'xdg-open');
  writeFileSync(script, [
    '#!/bin/sh',
    `env > "${dir}/env"`,
    `printf '%s' "$1" > "${dir}/url"`,
    // ls in the shell's place lists what the opener was given (and the folder it reads).
    `exec ls -l /proc/self/fd > "${dir}/fds"`,
    '',
  ].join('\n'), { mode: 0o755 });
  return script;
}

test('the opener gets the user\'s environment and only the standard descriptors', async () => {
  const dir = makeTempDir();
  const script = fakeOpener(dir);
  const app = await startApp({ env: { PATH: `${dir}:${process.env.PATH}`, WENDRAKE_E2E_USERS_OWN: 'kept' } });
  try {
    // Something of ours is open meanwhile: a tree's database, and the HTTP thread with its sockets.
    const tree = await app.invoke('create_tree', { name: 'Open links' });
    assert.equal(tree.ok, true, JSON.stringify(tree.error));
    await app.invoke('ollama_status');
    const url = 'https://www.wikidata.org/wiki/Q42';
    const opened = await app.invoke('open_external', { url });
    assert.deepEqual(opened, { ok: true, value: null });
    assert.equal(readFileSync(join(dir, 'url'), 'utf8'), url);

    const env = readFileSync(join(dir, 'env'), 'utf8').split('\n');
    assert.ok(env.includes('WENDRAKE_E2E_USERS_OWN=kept'), 'the user\'s own settings reach it');
    assert.deepEqual(env.filter((line) => /^(Malloc|GLIBC_TUNABLES)=/.test(line)), [],
      'the allocator settings of the web processes stay with them');

    // Besides 0, 1 and 2, at most the script itself (its shell's) and the folder ls reads.
    const fds = readFileSync(join(dir, 'fds'), 'utf8').split('\n')
      .map((line) => / (\d+) -> (.*)$/.exec(line)).filter(Boolean)
      .map(([, fd, target]) => ({ fd: Number(fd), target }));
    const others = fds.filter(({ fd, target }) => fd > 2 && target !== script && !/^\/proc\/\d+\/fd$/.test(target));
    assert.deepEqual(others, [], 'no descriptor of the program reaches the opener');
    assert.deepEqual(fds.filter(({ fd }) => fd <= 2).map(({ fd }) => fd), [0, 1, 2]);
  } finally {
    await app.quit();
    removeDir(dir);
  }
});

test('a call whose arguments are not an object is bound as one without keys', async () => {
  const app = await startApp();
  try {
    const status = await app.invoke('ollama_status', 42);
    assert.equal(status.ok, true, JSON.stringify(status.error));
    assert.deepEqual(Object.keys(status.value).sort(), ['available', 'message', 'models']);
    const create = await app.invoke('create_tree', 'Smith');
    assert.deepEqual(create.error, {
      isString: true,
      text: 'invalid args `name` for command `create_tree`: command create_tree missing required key name',
    });
  } finally {
    await app.quit();
  }
});

// The same sandbox the program tries before it asks the engine for one.
async function sandboxWorks() {
  if (!existsSync('/usr/bin/bwrap')) return false;
  const run = await runProgram({
    command: '/usr/bin/bwrap',
    commandArgs: ['--die-with-parent', '--unshare-pid', '--unshare-uts', '--unshare-ipc', '--unshare-net',
      '--ro-bind', '/', '/', '--dev', '/dev', '--proc', '/proc', '--tmpfs', '/tmp', '--', 'true'],
  });
  return run.code === 0;
}

test('the web processes run in their sandbox where the system allows one, and the program starts either way', async (t) => {
  const dir = makeTempDir();
  const errors = join(dir, 'stderr');
  const wrapper = join(dir, 'wendrake-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\nexec "${binary}" "$@" 2>>"${errors}"\n`, { mode: 0o755 });
  const works = await sandboxWorks();
  t.diagnostic(works ? 'this machine lets bubblewrap make the sandbox' : 'this machine makes no sandbox');
  const app = await startApp({ program: wrapper });
  try {
    const listed = await app.invoke('list_trees');
    assert.equal(listed.ok, true);
    const processes = descendants(app.driver.pid).map(({ pid }) => {
      try {
        return { pid, comm: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(), ns: readlinkSync(`/proc/${pid}/ns/pid`) };
      } catch {
        return null;
      }
    }).filter(Boolean);
    const program = processes.find((p) => p.comm === 'wendrake');
    const web = processes.filter((p) => p.comm === 'WebKitWebProces');
    assert.ok(program && web.length > 0, JSON.stringify(processes));
    const stderr = existsSync(errors) ? readFileSync(errors, 'utf8') : '';
    if (works) {
      for (const p of web) assert.notEqual(p.ns, program.ns, 'the web process has a process namespace of its own');
      assert.doesNotMatch(stderr, /without a sandbox/);
    } else {
      assert.match(stderr, /Wendrake: the web page runs without a sandbox/);
    }
  } finally {
    await app.quit();
    removeDir(dir);
  }
});
