// End-to-end tests of the hub's window. Started by tests/e2e/run, which provides the display, the
// window manager and the private keyring; every test starts the hub builds it needs itself.
import {
  mkdirSync, mkdtempSync, rmSync, writeFileSync, chmodSync, existsSync, renameSync, readFileSync, readdirSync, readlinkSync,
} from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import {
  Hub, assert, assertEqual, bin, hubEnvironment, hubRelease, packRelease, restartedHub, run, runTests, samplePackages, scratch,
  screenshot, startStore, storePort, toolRoot, waitFor, xwininfo,
} from './support.mjs';

const only = process.argv[2];

// The running hub's system version files under the build's tool root, set for one test.
const versionPlist = path.join(toolRoot, 'System/Library/CoreServices/SystemVersion.plist');
const swVers = path.join(toolRoot, 'usr/bin/sw_vers');

function setSystemVersion({ plist, tool }) {
  rmSync(versionPlist, { force: true });
  rmSync(swVers, { force: true });
  if (plist !== undefined) {
    mkdirSync(path.dirname(versionPlist), { recursive: true });
    writeFileSync(versionPlist, `<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n` +
      `\t<key>ProductName</key>\n\t<string>macOS</string>\n\t<key>ProductVersion</key>\n\t<string>${plist}</string>\n</dict>\n</plist>\n`);
  }
  if (tool !== undefined) {
    mkdirSync(path.dirname(swVers), { recursive: true });
    writeFileSync(swVers, `#!/bin/sh\nprintf 'ProductName:\\tmacOS\\nProductVersion:\\t${tool}\\nBuildVersion:\\t23F79\\n'\n`);
    chmodSync(swVers, 0o755);
  }
}

// The processes `pid` started, of all its threads.
function childrenOf(pid) {
  const children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const listed = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (listed !== '') children.push(...listed.split(' ').map(Number));
    }
  } catch { /* the process or a thread ended meanwhile */ }
  return children;
}

// ---- tests ----

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('window: 1180 x 800, centred, at least 960 x 640, titled', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    assertEqual((await hub.invoke('window:inner_size')).ok, { width: 1180, height: 800 }, 'inner size');
    assertEqual((await hub.invoke('window:title')).ok, 'Orvane Hub', 'title');
    const id = await hub.windowId();
    const g = await xwininfo(id);
    assertEqual([g.width, g.height], [1180, 800], 'size on the display');
    // Centred on the 1920 x 1080 screen; the window manager's frame may shift it by its border.
    assert(Math.abs(g.x + g.width / 2 - 960) <= 12, `not centred horizontally: x=${g.x}`);
    assert(Math.abs(g.y + g.height / 2 - 540) <= 40, `not centred vertically: y=${g.y}`);
    const hints = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
    assert(/minimum size: 960 by 640/.test(hints.stdout), `minimum size hint: ${hints.stdout}`);
    assert(!/maximum size/.test(hints.stdout), `a maximum size is set: ${hints.stdout}`);
    // The window manager keeps the minimum when asked for less.
    await run('xdotool', ['windowsize', id, '500', '400']);
    await waitFor('the window manager to answer the resize', async () => {
      const s = (await hub.invoke('window:inner_size')).ok;
      return s.width === 960 && s.height === 640;
    }, 5000);
    await run('xdotool', ['windowsize', id, '1300', '900']);
    await waitFor('a larger size', async () => (await hub.invoke('window:inner_size')).ok.width === 1300, 5000);
    await screenshot(hub, 'window-test-page');
  } finally {
    await hub.stop();
  }
});

test('navigation: only the application origin, in both forms', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  const server = createServer((req, res) => res.end('<p id="remote">remote</p>'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const refused = [
      'https://example.com/', `http://127.0.0.1:${server.address().port}/`,
      `http://localhost:${server.address().port}/`, 'data:text/html,<p>data</p>', 'app://elsewhere/index.html',
    ];
    for (const url of refused) {
      await hub.page.evaluate((u) => { location.href = u; }, url);
      await delay(700);
      assertEqual(hub.page.url(), 'app://localhost/index.html', `after a navigation to ${url}`);
      assert(await hub.page.$('#title'), `page replaced by ${url}`);
    }
    // The engine commits a blank page without asking; the window leaves it at once for its own page.
    await hub.page.evaluate(() => { location.href = 'about:blank'; });
    await waitFor('the window to return from the blank page', async () =>
      hub.page.url() === 'app://localhost/index.html' && (await hub.page.$('#title')));
    for (const [url, landed] of [
      ['app://localhost/other.html', 'app://localhost/other.html'],
      ['http://app.localhost/other.html?x=1#y', null],
      ['app://localhost/index.html', 'app://localhost/index.html'],
    ]) {
      await Promise.all([
        hub.page.waitForNavigation({ timeout: 10000 }),
        hub.page.evaluate((u) => { location.href = u; }, url),
      ]);
      if (landed) assertEqual(hub.page.url(), landed, `after a navigation to ${url}`);
      else assert(await hub.page.$('#other'), `the local HTTP form did not load: ${hub.page.url()}`);
    }
  } finally {
    server.close();
    await hub.stop();
  }
});

test('allow-list: refusals before any handler, queries and program commands pass', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    for (const command of ['opener:open_url', 'updater:check', 'updater:download_and_install', 'window:hide',
      'window:close', 'window:set_size', 'window:create', 'webview:create_webview_window', 'app:hide']) {
      assertEqual(await hub.invoke(command, { url: 'https://example.com/' }), { error: `Command ${command} not allowed` },
        command);
    }
    assertEqual((await hub.invoke('window:is_visible')).ok, true, 'window query');
    assertEqual((await hub.invoke('app:identifier')).ok, 'com.orvane.hub', 'application query');
    assert((await hub.invoke('get_platform')).ok, 'get_platform passes');
    // Granted, but a framework command this framework does not serve: answered as unknown.
    assertEqual(await hub.invoke('tray:new'), { error: 'Command tray:new not found' }, 'granted but unserved');
  } finally {
    await hub.stop();
  }
});

test('allow-list: a page that is not the application content is refused', async () => {
  const hub = await Hub.start('orvane-hub-variants', ['any-page']);
  const server = createServer((req, res) => res.end('<!doctype html><title>remote</title><p>remote</p>'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    await Promise.all([hub.page.waitForNavigation(), hub.page.evaluate((u) => { location.href = u; }, url)]);
    assertEqual(hub.page.url(), url, 'remote page loaded');
    await hub.page.waitForFunction(() => window.__ORVANE_IPC__);
    for (const command of ['get_platform', 'event:listen', 'window:is_visible']) {
      assertEqual(await hub.invoke(command, { event: 'x' }), { error: `Command ${command} not allowed from remote content` },
        command);
    }
  } finally {
    server.close();
    await hub.stop();
  }
});

test('commands: argument decoding and unknown names', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    for (const args of [undefined, {}, { extra: [1, 2] }, [], null]) {
      assert((await hub.invoke('get_platform', args)).ok, `get_platform with ${JSON.stringify(args)}`);
    }
    // Task commands: decoded on the runtime, rejected with a text naming key and command.
    assertEqual(await hub.invoke('moonbase_sign_in', { email: 'a@b.c' }),
      { error: 'command moonbase_sign_in: argument password is missing' }, 'sign-in without a password');
    assertEqual(await hub.invoke('moonbase_sign_in', { email: null, password: 'x' }),
      { error: 'command moonbase_sign_in: argument email must be a text' }, 'sign-in with a null e-mail');
    // Nobody is signed in in the private keyring: the session is null, answered without the store.
    assertEqual(await hub.invoke('moonbase_session', { extra: 1 }), { ok: null }, 'session');
    for (const name of ['Get_platform', 'get_platform ', 'no_such_command']) {
      assertEqual(await hub.invoke(name), { error: `Command ${name} not allowed` }, name);
    }
  } finally {
    await hub.stop();
  }
});

test('events: listen, emit and unlisten', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    const received = await hub.page.evaluate(async () => {
      const ipc = window.__ORVANE_IPC__;
      const seen = [];
      const unlisten = await ipc.listen('test:ping', (e) => seen.push(e));
      await ipc.invoke('event:emit', { event: 'test:ping', payload: { n: 1 } });
      await ipc.invoke('event:emit', { event: 'test:other', payload: 2 });
      await new Promise((r) => setTimeout(r, 200));
      await unlisten();
      await ipc.invoke('event:emit', { event: 'test:ping', payload: { n: 2 } });
      await new Promise((r) => setTimeout(r, 200));
      return seen;
    });
    assertEqual(received, [{ event: 'test:ping', payload: { n: 1 } }], 'events received');
  } finally {
    await hub.stop();
  }
});

test('get_platform: key order and version forms', async () => {
  const hub = await Hub.start('orvane-hub-testpage');
  const saved = [versionPlist, swVers].filter(existsSync).map((f) => { renameSync(f, `${f}.saved`); return f; });
  try {
    const cases = [
      [{ plist: '14.5' }, '14.5.0'],
      [{ plist: '15' }, '15.0.0'],
      [{ plist: '13.6.1' }, '13.6.1'],
      [{ plist: '14a.5' }, '14a.5'],
      [{ tool: '12.7' }, '12.7.0'],
      [{ plist: '', tool: '11.2.3' }, '11.2.3'],
      [{}, 'Unknown'],
    ];
    for (const [files, expected] of cases) {
      setSystemVersion(files);
      const answer = await hub.page.evaluate(async () => {
        const value = await window.__ORVANE_IPC__.invoke('get_platform');
        return { keys: Object.keys(value), value };
      });
      assertEqual(answer.keys, ['os', 'arch', 'os_version', 'hub_version'], 'key order');
      assertEqual(answer.value, { os: 'macos', arch: 'x86_64', os_version: expected, hub_version: '0.2.5' },
        `with ${JSON.stringify(files)}`);
    }
  } finally {
    setSystemVersion({});
    for (const f of saved) renameSync(`${f}.saved`, f);
    await hub.stop();
  }
});

async function windowsNamed(name) {
  const r = await run('xdotool', ['search', '--name', `^${name}$`]);
  return r.stdout.trim().split('\n').filter(Boolean).sort();
}

async function secondLaunch(env) {
  const started = Date.now();
  const second = await run(path.join(bin, 'orvane-hub-testpage'), ['--ignored', 'argument'], { env, cwd: '/' });
  return { ...second, ms: Date.now() - started };
}

test('second launch: brings a minimised window back and ends with status 0', async () => {
  const env = hubEnvironment();
  const hub = await Hub.start('orvane-hub-testpage', [], env);
  try {
    const id = await hub.windowId();
    await run('xdotool', ['windowminimize', '--sync', id]);
    await waitFor('the window to be minimised', async () => (await hub.invoke('window:is_minimized')).ok === true);
    const before = await windowsNamed('Orvane Hub');
    const second = await secondLaunch(env);
    assertEqual(second.code, 0, 'exit status of the second launch');
    await waitFor('the window to come back', async () =>
      (await hub.invoke('window:is_minimized')).ok === false && (await hub.invoke('window:is_visible')).ok === true);
    await waitFor('the window to take the focus', async () => (await hub.invoke('window:is_focused')).ok === true);
    assertEqual((await xwininfo(id)).mapState, 'IsViewable', 'map state');
    const after = await windowsNamed('Orvane Hub');
    assertEqual(after, before, 'windows named Orvane Hub after the second launch');
    assert(hub.process.exitCode === null, 'the first hub still runs');
  } finally {
    await hub.stop();
  }
});

test('second launch: shows a hidden window', async () => {
  const env = hubEnvironment();
  const hub = await Hub.start('orvane-hub-variants', ['hidden'], env);
  try {
    await waitFor('the window to be hidden', async () => (await hub.invoke('window:is_visible')).ok === false);
    const second = await secondLaunch(env);
    assertEqual(second.code, 0, 'exit status of the second launch');
    await waitFor('the window to be shown', async () => (await hub.invoke('window:is_visible')).ok === true);
    const id = await hub.windowId();
    await waitFor('the window to be mapped', async () => (await xwininfo(id)).mapState === 'IsViewable');
  } finally {
    await hub.stop();
  }
});

test('start-up failures: status 101 and one line on standard error', async () => {
  const cases = [
    ['thread', 'unable to create thread with 8MiB stack: Resource temporarily unavailable'],
    ['context', 'creating the generated application context failed: injected context failure'],
    ['build', 'Orvane Hub could not start: plug-in injected: injected build failure'],
    ['setup', 'Failed to setup app: injected window failure'],
    ['setup-fatal', 'failed to spawn thread: injected'],
  ];
  for (const [variant, line] of cases) {
    const env = hubEnvironment();
    const r = await run(path.join(bin, 'orvane-hub-variants'), [variant], { env });
    assertEqual(r.code, 101, `exit status (${variant})`);
    assertEqual(r.stderr, `${line}\n`, `standard error (${variant})`);
  }
  const windows = await run('xdotool', ['search', '--name', '^Orvane Hub$']);
  assertEqual(windows.stdout.trim(), '', 'windows left behind');
});

test('account commands reach the store simulator through the window', async () => {
  const store = await startStore();
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    assertEqual(store.origin, `https://127.0.0.1:${storePort}`, 'simulator origin');
    assertEqual(await hub.invoke('moonbase_sign_in', { email: store.email, password: 'wrong' }),
      { error: { code: 'MOONBASE_CREDENTIALS' } }, 'sign-in with a wrong password');
    const signedIn = await hub.invoke('moonbase_sign_in', { email: store.email, password: store.password });
    assert(signedIn.ok && signedIn.ok.email === store.email && signedIn.ok.offline === false,
      `sign-in: ${JSON.stringify(signedIn)}`);
    assertEqual(Object.keys(signedIn.ok), ['id', 'name', 'email', 'offline'], 'customer keys');
    assertEqual(await hub.invoke('moonbase_session'), signedIn, 'session after sign-in');
    assertEqual(await hub.invoke('moonbase_sign_out'), { ok: true }, 'sign-out');
    assertEqual(await hub.invoke('moonbase_session'), { ok: null }, 'session after sign-out');
  } finally {
    await hub.stop();
    await store.stop();
  }
});

test('the hub with its front end opens on the embedded page', async () => {
  const hub = await Hub.start('orvane-hub');
  try {
    assertEqual(hub.page.url(), 'app://localhost/index.html', 'page');
    const csp = await hub.page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content);
    assert(csp && csp.startsWith("default-src 'self'; script-src 'self' 'sha256-"), `policy: ${csp}`);
    assert((await hub.invoke('get_platform')).ok, 'get_platform from the front end');
    await delay(1500);
    await screenshot(hub, 'front-end-first-screen');
  } finally {
    await hub.stop();
  }
});

test('hub update: a release that cannot start is put back, the next one applies and the hub comes back newer', async () => {
  // The running hub lives in an application folder of its own; the release is the same folder
  // holding the build that reports 0.2.6, signed with the e2e build's release key.
  const packages = mkdtempSync(path.join(scratch, 'packages-'));
  const { work, executable, offer } = await hubRelease({ installed: 'orvane-hub-testpage', next: 'orvane-hub-next', packages });
  // A release whose executable is built for another machine (a macOS universal binary's header):
  // it installs, but cannot start here.
  const foreign = path.join(work, 'foreign');
  mkdirSync(foreign);
  writeFileSync(path.join(foreign, 'orvane-hub'),
    Buffer.concat([Buffer.from([0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 2]), Buffer.alloc(4088)]), { mode: 0o755 });
  const foreignOffer = await packRelease({ folder: foreign, packages, file: 'orvane-hub-0.2.6-foreign.tar.gz',
    version: '0.2.6', notes: 'A newer hub.' });
  const installed = readFileSync(executable);
  const store = await startStore({ packages });
  const env = hubEnvironment();
  const hub = await Hub.start(executable, [], env);
  let restarted = null;
  try {
    assertEqual(await hub.invoke('check_hub_update', { reason: 'manual' }), { ok: null }, 'nothing offered yet');
    await store.offerHubUpdate(foreignOffer);
    const foreignOffered = await hub.invoke('check_hub_update', { reason: 'manual' });
    assertEqual(foreignOffered, { ok: { id: 'hub-update-2', version: '0.2.6', notes: 'A newer hub.' } }, 'the foreign release');
    assertEqual(await hub.invoke('apply_hub_update', { updateId: 'hub-update-1' }),
      { error: { code: 'HUB_UPDATE_STALE', message: 'Check for hub updates again before installing.' } }, 'a stale id');
    assertEqual(await hub.invoke('apply_hub_update', { updateId: foreignOffered.ok.id }),
      { error: { code: 'HUB_UPDATE_INSTALL_FAILED', message: 'The hub update could not be installed. Reopen the hub and try again.' } },
      'a release that cannot start');
    assertEqual(await hub.invoke('app:version'), { ok: '0.2.5' }, 'the same hub runs on');
    assertEqual((await secondLaunch(env)).code, 0, 'a second launch still hands over to the hub that ran on');
    assert(readFileSync(executable).equals(installed), 'the old application folder is back in place');
    assertEqual(readdirSync(work).sort(), ['Orvane Hub', 'foreign', 'release'], 'nothing left beside the folder');

    await store.offerHubUpdate(offer);
    await hub.page.evaluate(() => {
      window.__checked = [];
      return window.__ORVANE_IPC__.listen('hub:updates-checked', (e) => window.__checked.push(e.payload));
    });
    const offered = await hub.invoke('check_hub_update', { reason: 'manual' });
    assertEqual(offered, { ok: { id: 'hub-update-3', version: '0.2.6', notes: 'A newer hub.' } }, 'the offered release');
    assertEqual(await hub.page.evaluate(() => window.__checked),
      [{ candidate: offered.ok, error: null }], 'the check event');

    // The apply never answers: the hub ends and its successor starts from the same path.
    await hub.page.evaluate((id) => {
      window.__ORVANE_IPC__.invoke('apply_hub_update', { updateId: id });
    }, offered.ok.id);
    const ended = await Promise.race([hub.exited, delay(60000).then(() => 'still running')]);
    assertEqual(ended, { code: 0, signal: null }, 'the old hub ends');
    try { await hub.browser.disconnect(); } catch { /* gone with the process */ }

    restarted = await restartedHub(executable, hub.port);
    assertEqual(await restarted.invoke('app:version'), { ok: '0.2.6' }, 'the version the new hub reports');
    assertEqual(await restarted.invoke('check_hub_update', { reason: 'manual' }), { ok: null },
      'the same release is not newer than the new hub');
    assertEqual(readdirSync(work).sort(), ['Orvane Hub', 'foreign', 'release'], 'the new hub removed the old folder');
    await screenshot(restarted, 'hub-update-restarted');
  } finally {
    await restarted?.stop();
    await hub.stop();
    await store.stop();
  }
});

test('hub update: a hub killed during the hand-over still lets the new one start, which removes the old folder', async () => {
  const packages = mkdtempSync(path.join(scratch, 'packages-'));
  const { work, executable, offer } = await hubRelease({ installed: 'orvane-hub-testpage', next: 'orvane-hub-next', packages });
  const store = await startStore({ packages });
  const env = hubEnvironment();
  const hub = await Hub.start(executable, [], env);
  let restarted = null;
  try {
    await store.offerHubUpdate(offer);
    const offered = await hub.invoke('check_hub_update', { reason: 'manual' });
    assertEqual(offered.ok?.version, '0.2.6', 'the offered release');
    await hub.page.evaluate((id) => {
      window.__ORVANE_IPC__.invoke('apply_hub_update', { updateId: id });
    }, offered.ok.id);
    // The new hub is started from the application folder while the old one still runs: the old one
    // is killed the moment its successor exists, long before its own teardown could end.
    const successor = await waitFor('the new hub to be started', async () => {
      for (const pid of childrenOf(hub.process.pid)) {
        try {
          if (readlinkSync(`/proc/${pid}/exe`) === executable) return pid;
        } catch { /* gone, or not yet executed */ }
      }
      return null;
    }, 60000, 1);
    hub.process.kill('SIGKILL');
    assertEqual(await hub.exited, { code: null, signal: 'SIGKILL' }, 'the old hub was killed, not ended by itself');
    try { await hub.browser.disconnect(); } catch { /* gone with the process */ }

    restarted = await restartedHub(executable, hub.port);
    assertEqual(restarted.pid, successor, 'the hub that runs is the one the old hub started');
    assertEqual(await restarted.invoke('app:version'), { ok: '0.2.6' }, 'the version the new hub reports');
    await waitFor('the new hub to remove the old folder', async () =>
      JSON.stringify(readdirSync(work).sort()) === JSON.stringify(['Orvane Hub', 'release']), 10000);
    // The killed hub left its instance socket behind: the new hub took the name over.
    assertEqual((await secondLaunch(env)).code, 0, 'a second launch hands over to the new hub');
  } finally {
    await restarted?.stop();
    await hub.stop();
    await store.stop();
  }
});

test('the library answers the sample catalogue through the window', async () => {
  const store = await startStore();
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    assertEqual(await hub.invoke('moonbase_library'), { error: { code: 'MOONBASE_SIGNED_OUT' } }, 'library before sign-in');
    const signedIn = await hub.invoke('moonbase_sign_in', { email: store.email, password: store.password });
    assert(signedIn.ok, `sign-in: ${JSON.stringify(signedIn)}`);
    const loaded = await hub.invoke('moonbase_library');
    const library = loaded.ok;
    assert(library, `library after sign-in: ${JSON.stringify(loaded)}`);
    assertEqual(Object.keys(library), ['products', 'offers'], 'library keys');
    const [aurora, tidal] = library.products;
    assertEqual(Object.keys(aurora), ['id', 'name', 'tagline', 'description', 'website', 'icon_url', 'owned', 'current_version',
      'prerelease', 'downloads_allowed', 'installable', 'download_size', 'bundles', 'price'], 'product keys');
    assertEqual(library.products.map((p) => p.name), ['Aurora Reverb', 'Tidal Delay'], 'owned products by name');
    // The store offers Aurora Reverb 1.3.0 as a prerelease: found by the version probes.
    assertEqual([aurora.current_version, aurora.prerelease, aurora.installable, aurora.price], ['1.3.0', true, true, '€49'], 'aurora');
    assertEqual(aurora.bundles, ['Aurora Reverb.vst3', 'Aurora Reverb.component'], 'aurora bundles');
    assertEqual([tidal.current_version, tidal.prerelease, tidal.price], ['2.0.1', false, '€19.90'], 'tidal');
    assertEqual(library.offers.map((p) => [p.id, p.price, p.owned]),
      [['ember-saturator', '€29', false], ['drift-chorus', 'Free', false]], 'offers');

    assertEqual(await hub.invoke('moonbase_installation', { productId: 'aurora-reverb', bundles: aurora.bundles }),
      { ok: { installed: false, incomplete: false, version: null, formats: [], missing: aurora.bundles } }, 'installation state');
    assertEqual(await hub.invoke('moonbase_installation', { productId: 'Aurora', bundles: [] }),
      { error: { code: 'MOONBASE_INVALID' } }, 'installation state of a bad id');
    // Refusals only: a destination that passes would start the desktop's browser.
    assertEqual(await hub.invoke('moonbase_open', { destination: 'buy', productId: 'orvane-hub' }),
      { error: { code: 'MOONBASE_INVALID' } }, 'buying the hub itself');
    assertEqual(await hub.invoke('moonbase_open', { destination: 'Account' }), { error: { code: 'MOONBASE_INVALID' } }, 'unknown destination');
    assert((await hub.invoke('moonbase_sign_out')).ok !== undefined, 'sign-out');
  } finally {
    await hub.stop();
    await store.stop();
  }
});

test('install: a sample product reaches the plug-in folders with its receipt', async () => {
  const store = await startStore({ packages: await samplePackages() });
  const hub = await Hub.start('orvane-hub-testpage');
  try {
    assert((await hub.invoke('moonbase_sign_in', { email: store.email, password: store.password })).ok, 'sign-in');
    const { answer, events } = await hub.page.evaluate(async () => {
      const ipc = window.__ORVANE_IPC__;
      const seen = [];
      const unlisten = await ipc.listen('hub:moonbase-progress', (e) => seen.push(e.payload));
      let result;
      try {
        result = { ok: await ipc.invoke('moonbase_install', { productId: 'aurora-reverb', version: null }) };
      } catch (e) {
        result = { error: e };
      }
      await new Promise((r) => setTimeout(r, 200));
      await unlisten();
      return { answer: result, events: seen };
    });
    assertEqual(answer, { ok: { installed: true, incomplete: false, version: '1.2.3', formats: ['vst3', 'au'], missing: [] } },
      'install answer');
    const last = events[events.length - 1];
    assert(last && last.phase === 'installing' && last.product_id === 'aurora-reverb' && last.downloaded_bytes > 0
      && last.total_bytes === last.downloaded_bytes, `progress events: ${JSON.stringify(events)}`);
    assertEqual(events.filter((e) => e.phase === 'installing').length, 1, 'installing events');

    const home = hub.env.HOME;
    for (const bundle of ['VST3/Aurora Reverb.vst3', 'Components/Aurora Reverb.component']) {
      const info = path.join(home, 'Library/Audio/Plug-Ins', bundle, 'Contents/Info.plist');
      assert(existsSync(info), `installed bundle ${bundle}`);
    }
    const data = path.join(home, 'Library/Application Support/com.orvane.hub');
    const receipt = JSON.parse(readFileSync(path.join(data, 'plugin-installations/moonbase-aurora-reverb.json'), 'utf8'));
    assertEqual(receipt, {
      product_id: 'aurora-reverb', version: '1.2.3',
      bundles: [{ format: 'vst3', bundle_name: 'Aurora Reverb.vst3' }, { format: 'au', bundle_name: 'Aurora Reverb.component' }],
    }, 'receipt');
    const leftovers = readdirSync(path.join(data, 'plugin-install-backups')).filter((n) => n.startsWith('moonbase-download-'));
    assertEqual(leftovers, [], 'download folders left behind');

    // The gate is free again, and a cancel with no install running changes nothing for the next one.
    assertEqual(await hub.invoke('moonbase_cancel'), { ok: null }, 'cancel with no install running');
    assertEqual((await hub.invoke('moonbase_install', { productId: 'aurora-reverb' })).ok?.installed, true, 'second install');
  } finally {
    await hub.stop();
    await store.stop();
  }
});

// ---- runner ----

await runTests(tests, only);
