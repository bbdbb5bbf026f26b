// The program as a user meets it after the README's one step as root: the Debian package made from
// the install rules, unpacked into a fresh root, and started from there by an ordinary user for whom
// the checkout and its build tree do not exist, under Xvfb. The package's desktop entry and software
// listing pass their validators; the installed program finds a place, shows its version and
// credits, carries its icon, and a second start brings its window forward.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, chownSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { binary, descendants, hasCommand, listWindows, makeTempDir, removeDir, repoDir, runProgram, startApp } from './harness.mjs';
import { checkMapDrawing } from './views-walk.mjs';

const buildDir = dirname(binary);
const appId = 'org.wendrake.Wendrake';
const iconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// A user id that no account has: the ordinary user owns nothing on this machine but its own home.
function freeUserId() {
  const taken = new Set(readFileSync('/etc/passwd', 'utf8').split('\n').map((line) => Number(line.split(':')[2])));
  for (let id = 61000; id < 62000; ++id) if (!taken.has(id)) return id;
  throw new Error('no free user id between 61000 and 61999');
}

async function run(command, args, options = {}) {
  const result = await runProgram({ command, commandArgs: args, timeoutMs: 300_000, ...options });
  assert.equal(result.code, 0, `${command} ${args.join(' ')}:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// Width and height from a PNG file's header.
function pngSize(file) {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Folders hidden under empty ones, leaving out those inside another hidden one.
function outermost(dirs) {
  const unique = [...new Set(dirs)];
  return unique.filter((d) => !unique.some((other) => other !== d && d.startsWith(`${other}/`)));
}

test('the package installs a program that an ordinary user runs without the checkout', async (t) => {
  if (process.getuid() !== 0) return t.skip('needs root, to run the installed program as another user');
  if (!existsSync(join(buildDir, 'CPackConfig.cmake'))) return t.skip(`${buildDir} has no install rules`);
  for (const tool of ['cpack', 'dpkg-deb', 'setpriv', 'desktop-file-validate', 'appstreamcli', 'xprop']) {
    if (!hasCommand(tool)) return t.skip(`${tool} is missing (scripts/install-deps.sh installs it)`);
  }
  const dir = makeTempDir('wendrake-install-');
  chmodSync(dir, 0o755);
  let app;
  try {
    // The package step of the README's install, timed: the build is done, this is what it adds.
    const started = Date.now();
    await run('cpack', ['--config', join(buildDir, 'CPackConfig.cmake'), '-B', join(dir, 'package')]);
    t.diagnostic(`the package was made in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const deb = readdirSync(join(dir, 'package')).find((f) => f.endsWith('.deb'));
    assert.ok(deb, readdirSync(join(dir, 'package')).join(', '));
    const packagePath = join(dir, 'package', deb);
    t.diagnostic(`${deb}: ${(statSync(packagePath).size / 1e6).toFixed(1)} MB`);
    const field = async (name) => (await run('dpkg-deb', ['--field', packagePath, name])).trim();
    assert.equal(await field('Package'), 'wendrake');
    const version = await field('Version');
    assert.match(version, /^\d+\.\d+\.\d+$/);
    // The libraries it links, found by dpkg-shlibdeps, and the programs it runs.
    const depends = await field('Depends');
    for (const needed of ['libwebkit2gtk-4.1-0', 'libsqlite3-0', 'bubblewrap', 'xdg-utils']) {
      assert.ok(depends.includes(needed), `Depends: ${depends}`);
    }
    // Everything belongs to root and lies under /usr.
    const listing = await run('dpkg-deb', ['--contents', packagePath]);
    for (const line of listing.trim().split('\n')) {
      assert.match(line, /^\S+ root\/root\s+\d+ \S+ \S+ \.\/(usr\/.*)?$/, line);
    }

    const root = join(dir, 'root');
    await run('dpkg-deb', ['--extract', packagePath, root]);
    const usr = join(root, 'usr');
    const program = join(usr, 'bin', 'wendrake');
    assert.equal(statSync(program).mode & 0o777, 0o755);
    // Read-only data the program ships is readable by every user.
    assert.equal(statSync(join(usr, 'share', 'wendrake', 'gazetteer.sqlite')).mode & 0o777, 0o644);
    const desktopEntry = join(usr, 'share', 'applications', `${appId}.desktop`);
    const metainfo = join(usr, 'share', 'metainfo', `${appId}.metainfo.xml`);
    await run('desktop-file-validate', [desktopEntry]);
    await run('appstreamcli', ['validate', '--no-net', metainfo]);
    assert.match(readFileSync(desktopEntry, 'utf8'), new RegExp(`^Icon=${appId}$`, 'm'));
    assert.match(readFileSync(metainfo, 'utf8'), new RegExp(`<release version="${version.replaceAll('.', '\\.')}"`));
    const icons = join(usr, 'share', 'icons', 'hicolor');
    for (const size of iconSizes) {
      assert.deepEqual(pngSize(join(icons, `${size}x${size}`, 'apps', `${appId}.png`)), [size, size], `${size}`);
    }
    assert.ok(existsSync(join(icons, 'scalable', 'apps', `${appId}.svg`)));

    // The ordinary user: an id of no account, with a home of its own and nothing else.
    const uid = freeUserId();
    const home = join(dir, 'home');
    const runtime = join(dir, 'runtime');
    for (const d of [home, runtime]) {
      mkdirSync(d, { mode: 0o700 });
      chownSync(d, uid, uid);
    }
    const userEnv = {
      HOME: home,
      USER: 'wendrake-e2e',
      LOGNAME: 'wendrake-e2e',
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_RUNTIME_DIR: runtime,
      DBUS_SESSION_BUS_ADDRESS: undefined,
      XAUTHORITY: undefined,
    };
    // It runs in a mount namespace of its own where the checkout and the build tree are empty
    // folders; where the system allows no such namespace it runs without, and the program still
    // never looks into a build tree it does not lie in.
    const become = ['setpriv', `--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', '--'];
    const launcherScript = join(dir, 'as-user');
    writeFileSync(launcherScript, [
      '#!/bin/sh',
      'set -e',
      ...outermost([repoDir, buildDir]).map((d) => `mount -t tmpfs -o size=1m,mode=0755 none '${d}'`),
      `exec ${become.join(' ')} "$@"`,
      '',
    ].join('\n'), { mode: 0o755 });
    let launcher = ['unshare', '--mount', '--propagation', 'private', '--', launcherScript];
    const probe = await runProgram({ command: launcher[0], commandArgs: [...launcher.slice(1), 'true'] });
    if (probe.code !== 0) {
      t.diagnostic(`no mount namespace here (${probe.stderr.trim()}): the checkout stays where it is`);
      launcher = become;
    }
    const seen = await runProgram({
      command: launcher[0],
      commandArgs: [...launcher.slice(1), 'sh', '-c', 'id -u; test -e "$1/CMakeLists.txt" && echo checkout || echo none', 'sh', repoDir],
      env: userEnv,
    });
    assert.equal(seen.code, 0, seen.stderr);
    t.diagnostic(`the user ${seen.stdout.trim().split('\n').join(' sees ')}`);
    assert.equal(seen.stdout.trim().split('\n')[0], String(uid));

    app = await startApp({ program, dataHome: home, env: userEnv, launcher });
    // The page's process loads the program's module from the package, inside its sandbox.
    const pageModule = join(usr, 'lib', 'wendrake', 'page-extension', 'libwendrake-page.so');
    const maps = descendants(app.driver.pid).map(({ pid }) => {
      try {
        return readFileSync(`/proc/${pid}/maps`, 'utf8');
      } catch {
        return '';
      }
    });
    assert.ok(maps.some((m) => m.includes(pageModule)), `no process of the program has loaded ${pageModule}`);
    const found = await app.invoke('search_gazetteer', { query: 'Oslo' });
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value[0]?.name, 'Oslo', JSON.stringify(found.value));
    // The user's own data is private to the user.
    const dataDir = statSync(join(home, appId));
    assert.deepEqual([dataDir.uid, dataDir.mode & 0o777], [uid, 0o700]);

    // The window carries the program's class (the desktop entry's StartupWMClass) and its icon.
    // (GTK's small leader window shares the title; the window is the large one.)
    const [main] = (await listWindows(app.display)).filter((w) => w.title === 'Wendrake').sort((a, b) => b.width - a.width);
    assert.ok(main, 'no window titled Wendrake');
    const window = await run('xprop', ['-display', app.display, '-id', main.id, 'WM_CLASS', '_NET_WM_ICON']);
    assert.match(window, new RegExp(`WM_CLASS\\(STRING\\) = "${appId.replaceAll('.', '\\.')}"`), window.slice(0, 300));
    assert.match(window, /_NET_WM_ICON\(CARDINAL\) = /, window.slice(0, 300));

    const born = (name, dateText, place) => ({ name, livingStatus: 'deceased', facts: [{ kind: 'birth', dateText, place }] });
    await app.openNewTree('Lund family', [
      born('Ingrid Lund', '1871', 'Oslo, Norway'),
      born('Nils Lund', '1842', 'Bergen, Norway'),
      born('Mary Lund', '1875', 'York, England'),
      born('Karl Lund', '1899', 'Minneapolis, Minnesota'),
      born('Anna Berg', '1850', 'Stockholm, Sweden'),
    ]);
    // The version and the credits, where a user finds them.
    await app.clickXPath("//nav//button[@aria-label='Settings']");
    await app.waitForText(`Version ${version}`);
    await app.waitForText('Place names and coordinates from GeoNames (CC BY 4.0)');
    await app.clickXPath("//section[@aria-label='About Wendrake']//summary[normalize-space(.)='Credits and licences']");
    await app.waitForText('Creative Commons Attribution 4.0 International');
    await app.waitForText('SIL Open Font License 1.1');
    await app.execute(() => document.querySelector("section[aria-label='About Wendrake']").scrollIntoView());
    t.diagnostic(`screenshot: ${await app.screenshot('installed-settings-about')}`);
    // The map draws its land and places from the installed program's own data, and credits the
    // makers of its shapes and places.
    await checkMapDrawing(app, t, 'installed');
    const credit = await app.waitFor(() => document.querySelector('.maplibregl-ctrl-attrib')?.innerText || '', { timeoutMs: 30_000 });
    assert.match(credit, /Natural Earth/);
    assert.match(credit, /GeoNames \(CC BY 4\.0\)/);
    t.diagnostic(`screenshot: ${await app.screenshot('installed-map-attribution')}`);

    // A second start from the menu, as the same user: the running window comes forward.
    const second = await runProgram({
      command: launcher[0],
      commandArgs: [...launcher.slice(1), program],
      env: { ...userEnv, DISPLAY: app.display, XDG_DATA_HOME: home, DESKTOP_STARTUP_ID: 'e2e-menu_TIME2000' },
    });
    assert.equal(second.code, 0, second.stderr);
    assert.match(second.stderr, /Wendrake is already running: its window was brought forward\./);
  } finally {
    await app?.quit();
    removeDir(dir);
  }
});
