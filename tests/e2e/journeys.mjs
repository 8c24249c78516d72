// Customer journeys through the hub's real window: the front end driven by clicks and typing, the
// store simulator over TLS, the private Secret Service and the stand-in macOS tools. Each journey
// checks what the customer sees and what is on disk (and in the keychain) afterwards. Journeys that
// allow it share one store and one hub start, in the order below, to keep the run short; a journey
// that needs a state (signed out, signed in, a product installed) brings the shared hub there first,
// so any single journey also runs on its own (`tests/e2e/run NAME`).
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import {
  Hub, artifacts, assert, assertEqual, bin, catalogueWithoutPrerelease, coverRule, hubEnvironment, hubRelease,
  keychainItems, listTree, recordingBrowser, restartedHub, run, runTests, sampleCatalogue, samplePackages, scratch,
  startStore, storeOrigin, trustTestAuthority, waitFor,
} from './support.mjs';
import {
  card, cards, click, control, fieldValue, navigate, refreshLibrary, screen, text, typeInto, waitForAction, waitForScreen,
  waitForText,
} from './page.mjs';

const only = process.argv[2];

// Journeys whose feature is not in this tree yet, by name, with the reason. They are left out of
// the run (and listed when it starts) until the feature lands.
const PENDING = {};

// ---- texts the customer reads ----

const TEXT = {
  signedOutHeading: 'Good to have you here.',
  reconnectHeading: 'Let’s reconnect.',
  enterBoth: 'Enter your email and password.',
  MOONBASE_UNAVAILABLE: 'Could not reach Orvane. Check your connection and try again.',
  MOONBASE_SIGNED_OUT: 'Your sign-in has ended. Sign in again to continue.',
  MOONBASE_NO_ACCOUNT: 'No account with this email yet. Create an account first.',
  MOONBASE_CREDENTIALS: 'That password doesn’t match your Orvane store account. Use “Forgot password?” to set one.',
  MOONBASE_EMAIL_UNCONFIRMED: 'Confirm your email first: open the link in the email from Orvane, then sign in here.',
  MOONBASE_LOCKED: 'This account is locked for a moment after too many attempts. Try again later or reset your password.',
  MOONBASE_RATE_LIMITED: 'Too many attempts. Wait a minute and try again.',
  INSTALL_HOST_RUNNING: 'Save your work and close your DAW before installing. Then try again.',
  DOWNLOAD_CANCELLED: 'Installation cancelled. Your previous installation was kept.',
  offline: 'Moonbase could not be reached. Showing what is on this Mac.',
};

async function shot(hub, name) {
  await hub.page.screenshot({ path: path.join(artifacts, `journey-${name}.png`) });
}

// ---- what is on disk ----

const dataFolder = (home) => path.join(home, 'Library/Application Support/com.orvane.hub');
const vst3Folder = (home) => path.join(home, 'Library/Audio/Plug-Ins/VST3');
const auFolder = (home) => path.join(home, 'Library/Audio/Plug-Ins/Components');

function bundleVersion(bundle) {
  const plist = readFileSync(path.join(bundle, 'Contents/Info.plist'), 'utf8');
  return /<key>CFBundleShortVersionString<\/key>\s*<string>([^<]*)<\/string>/.exec(plist)?.[1];
}

// No work folder of an install is left: nothing in the backups folder, no staging folder in the
// plug-in folders.
function assertNoWorkFolders(home) {
  assertEqual(listTree(path.join(dataFolder(home), 'plugin-install-backups')), [], 'the backups folder');
  for (const folder of [vst3Folder(home), auFolder(home)]) {
    const staging = listTree(folder).filter((name) => name.startsWith('.orvane-moonbase-'));
    assertEqual(staging, [], `staging folders in ${folder}`);
  }
}

function receipt(home, id) {
  const file = path.join(dataFolder(home), 'plugin-installations', `moonbase-${id}.json`);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

async function forgetKeychain() {
  for (const item of await keychainItems()) {
    await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.secrets', item,
      'org.freedesktop.Secret.Item.Delete']);
  }
  assertEqual(await keychainItems(), [], 'keychain items after forgetting them');
}

// ---- the shared store and hub ----

const shared = { store: null, hub: null, browser: null };

async function theStore() {
  if (!shared.store) {
    shared.store = await startStore({ packages: await samplePackages() });
    await shared.store.fault(coverRule('aurora-reverb'));
  }
  return shared.store;
}

// The store stops answering at all (no connection); `theStore` starts it again when asked for.
// Sessions of the stopped store end with it: its successor signs tokens with a new key.
async function stopStore() {
  if (shared.store) await shared.store.stop();
  shared.store = null;
}

// The default browser of every hub of this run: a recording stand-in.
function theBrowser() {
  if (!shared.browser) shared.browser = recordingBrowser();
  return shared.browser;
}

async function stopHub() {
  if (shared.hub) await shared.hub.stop();
  shared.hub = null;
}

// A new hub (in a fresh home unless one is given) with the recording browser.
async function startHub(env) {
  await stopHub();
  await theStore();
  if (!env) {
    env = hubEnvironment({ PATH: theBrowser().path });
    await trustTestAuthority(env.HOME);
  }
  shared.hub = await Hub.start('orvane-hub', [], env);
  return shared.hub;
}

// The shared hub on its sign-in form.
async function signedOutHub() {
  let hub = shared.hub;
  if (hub && (await screen(hub.page)) === 'signed_out') return hub;
  await forgetKeychain();
  hub = await startHub(hub?.env);
  await waitForScreen(hub.page, 'signed_out');
  return hub;
}

// The shared hub signed in with the demo account, on the workspace.
async function signedInHub() {
  const store = await theStore();
  let hub = shared.hub;
  if (hub && (await screen(hub.page)) === 'ready') return hub;
  hub = await signedOutHub();
  await signIn(hub.page, store.email, store.password);
  await waitForScreen(hub.page, 'ready');
  return hub;
}

async function signIn(page, email, password) {
  await typeInto(page, 'input[name="email"]', email);
  await typeInto(page, 'input[name="password"]', password);
  await click(page, 'Sign in');
}

// The shared hub started again on its home, with the demo account's session stored, while the store
// answers by `rule`; answers the hub and the rule's id.
async function restartSignedInWith(rule) {
  const store = await theStore();
  const { env } = await signedInHub();
  await stopHub();
  const fault = await store.fault(rule);
  try {
    return { hub: await startHub(env), fault };
  } catch (error) {
    await store.removeFault(fault);
    throw error;
  }
}

// ---- journeys ----

const journeys = [];
const journey = (name, body) => journeys.push({ name, body });

journey('first launch: signed out, the sign-in form, nothing stored', async () => {
  const store = await theStore();
  await forgetKeychain();
  await store.clearRequests();
  const hub = await startHub();
  const { page } = hub;
  await waitForScreen(page, 'signed_out');
  assertEqual(await text(page, '.auth-panel h1'), TEXT.signedOutHeading, 'heading');
  assert((await text(page, '.signin-intro')).includes('(the one you use at 127.0.0.1)'), 'the intro names the store host');
  assertEqual(await page.$('.auth-panel [role="alert"]'), null, 'an error line on first launch');
  assertEqual(await page.evaluate(() => document.activeElement?.name), 'email', 'focused field');
  // Before a session the navigation and settings are closed; the community button works.
  const navigation = await page.$$eval('.sidebar .nav-button', (buttons) =>
    buttons.map((b) => [b.getAttribute('aria-label') ?? b.textContent.trim(), b.disabled]));
  for (const [name, disabled] of navigation) {
    assertEqual(disabled, name !== 'Join the Orvane Discord', `${name} disabled`);
  }
  // Nothing is asked of the store without a stored session, and nothing is written.
  assertEqual((await store.requests()).map((r) => r.path).filter((p) => p.startsWith('/api/')), [],
    'requests to the store');
  assertEqual(await keychainItems(), [], 'keychain items');
  assertEqual(listTree(path.join(hub.env.HOME, 'Library/Audio')), [], 'plug-in folders');
  await shot(hub, 'first-launch');
});

journey('failed sign-ins: every refusal of the store, worded, nothing stored', async () => {
  const store = await theStore();
  const hub = await signedOutHub();
  const { page } = hub;
  const cases = [
    ['blank email', '   ', 'anything', TEXT.enterBoth],
    ['empty password', store.email, '', TEXT.enterBoth],
    ['unknown email', 'nobody@orvane.test', 'whatever-it-is', TEXT.MOONBASE_NO_ACCOUNT],
    ['wrong password', store.email, 'not-the-password', TEXT.MOONBASE_CREDENTIALS],
    ['unconfirmed account', 'unconfirmed@orvane.test', 'not-confirmed-yet', TEXT.MOONBASE_EMAIL_UNCONFIRMED],
    ['locked account', 'locked@orvane.test', 'locked-account', TEXT.MOONBASE_LOCKED],
    ['rate-limited account', 'busy@orvane.test', 'too-many-attempts', TEXT.MOONBASE_RATE_LIMITED],
    ['store failing', store.email, store.password, TEXT.MOONBASE_UNAVAILABLE, 'failing'],
    ['store unreachable', store.email, store.password, TEXT.MOONBASE_UNAVAILABLE, 'down'],
  ];
  for (const [what, email, password, expected, outage] of cases) {
    const fault = outage === 'failing'
      ? await store.fault({ path: '/api/customer/identity/sign-in', status: 503, body: 'down for maintenance' })
      : null;
    if (outage === 'down') await stopStore();
    else await store.clearRequests();
    try {
      await signIn(page, email, password);
      await waitForText(page, '.auth-panel [role="alert"]', expected);
      await waitFor('the form to be ready again', async () => (await control(page, 'Sign in')) !== null);
    } finally {
      if (fault !== null) await store.removeFault(fault);
    }
    if (outage === 'down') continue; // nothing to ask the stopped store; the checks above hold
    assertEqual(await text(page, '.auth-panel h1'), TEXT.signedOutHeading, `heading after ${what}`);
    // An email field keeps no blanks at its ends; what was typed stays.
    assertEqual(await fieldValue(page, 'input[name="email"]'), email.trim(), `email field after ${what}`);
    assertEqual(await keychainItems(), [], `keychain items after ${what}`);
    const sent = (await store.requests()).filter((r) => r.path === '/api/customer/identity/sign-in');
    if (expected === TEXT.enterBoth) {
      assertEqual(sent.length, 0, `sign-in requests for ${what}`);
      assertEqual(await fieldValue(page, 'input[name="password"]'), password, `password field after ${what}`);
    } else {
      assertEqual(sent.length, 1, `sign-in requests for ${what}`);
      assertEqual(await fieldValue(page, 'input[name="password"]'), '', `password field after ${what}`);
    }
  }
  assertEqual(await fieldValue(page, 'input[name="password"]'), '', 'password field after the outage');
  assertEqual(await keychainItems(), [], 'keychain items after the outage');
  await shot(hub, 'failed-sign-in');
});

journey('second launch: hands over to the running hub and ends', async () => {
  const hub = await signedOutHub();
  await typeInto(hub.page, 'input[name="email"]', 'kept@orvane.test');
  const id = await hub.windowId();
  await run('xdotool', ['windowminimize', '--sync', id]);
  await waitFor('the window to be minimised', async () => (await hub.invoke('window:is_minimized')).ok === true);
  const second = await run(path.join(bin, 'orvane-hub'), [], { env: hub.env, cwd: '/' });
  assertEqual(second.code, 0, 'exit status of the second launch');
  await waitFor('the window to come back', async () =>
    (await hub.invoke('window:is_minimized')).ok === false && (await hub.invoke('window:is_visible')).ok === true);
  const windows = await run('xdotool', ['search', '--all', '--onlyvisible', '--name', '^Orvane Hub$']);
  assertEqual(windows.stdout.trim().split('\n').filter(Boolean).length, 1, 'visible hub windows');
  // The running hub kept what the customer had typed: no new page, no new process.
  assertEqual(await fieldValue(hub.page, 'input[name="email"]'), 'kept@orvane.test', 'email field');
  assert(hub.process.exitCode === null, 'the first hub still runs');
});

journey('store pages: the sign-in links open in the default browser', async () => {
  const hub = await signedOutHub();
  const before = theBrowser().opened().length;
  await click(hub.page, 'Forgot password?');
  await click(hub.page, 'Create an account');
  await waitFor('two addresses in the browser', async () => theBrowser().opened().length >= before + 2);
  assertEqual(theBrowser().opened().slice(before), [`${storeOrigin}/forgot-password`, `${storeOrigin}/sign-up`],
    'addresses opened');
  assertEqual(await screen(hub.page), 'signed_out', 'the hub stays on its page');
  assertEqual(hub.page.url(), 'app://localhost/index.html', 'the window never navigates to the store');
});

journey('sign-in: the workspace opens and the session is in the keychain', async () => {
  const store = await theStore();
  const hub = await signedOutHub();
  await store.clearRequests();
  // Typed email with blanks around it: it is sent trimmed.
  await typeInto(hub.page, 'input[name="email"]', `  ${store.email} `);
  await typeInto(hub.page, 'input[name="password"]', store.password);
  await hub.page.keyboard.press('Enter');
  await waitForScreen(hub.page, 'ready');
  await waitForText(hub.page, '.workspace-title', 'Library');
  assertEqual((await keychainItems()).length, 1, 'keychain items');
  const signIns = (await store.requests()).filter((r) => r.path === '/api/customer/identity/sign-in');
  assertEqual(signIns.length, 1, 'sign-in requests');
  assert(signIns[0].query.includes(`email=${encodeURIComponent(store.email)}`) || signIns[0].query.includes(`email=${store.email}`),
    `sign-in query: ${signIns[0].query}`);
  assertEqual(await hub.page.$('.connection-warning'), null, 'a connection banner');
  // Navigation is open now.
  assertEqual(await hub.page.$$eval('.sidebar .nav-button', (b) => b.filter((x) => x.disabled).length), 0,
    'disabled navigation buttons');
  await shot(hub, 'signed-in');
});

journey('a refresh answered 401 at start: back to the sign-in form, keychain item gone', async () => {
  const { hub, fault } = await restartSignedInWith({ path: '/api/customer/identity/refresh', status: 401,
    body: { title: 'Unauthorized', status: 401 }, contentType: 'application/problem+json' });
  try {
    await waitForScreen(hub.page, 'signed_out');
    assertEqual(await hub.page.$('.auth-panel [role="alert"]'), null, 'an error line');
  } finally {
    await shared.store.removeFault(fault);
  }
  assertEqual(await keychainItems(), [], 'keychain items after');
  await shot(hub, 'refresh-401-at-start');
});

// ---- the library and the installs (the shared hub signed in, in one home) ----

async function workspaceError(page) {
  return text(page, '.workspace-error');
}

function assertInstalled(home, id, bundles, version) {
  for (const bundle of bundles) {
    const folder = bundle.endsWith('.vst3') ? vst3Folder(home) : auFolder(home);
    assertEqual(bundleVersion(path.join(folder, bundle)), version, `version of ${bundle}`);
  }
  const r = receipt(home, id);
  assert(r !== null, `no receipt for ${id}`);
  assert(JSON.stringify(r).includes(`"${version}"`), `receipt of ${id} does not name ${version}: ${JSON.stringify(r)}`);
  assertNoWorkFolders(home);
}

const AURORA_BUNDLES = ['Aurora Reverb.vst3', 'Aurora Reverb.component'];

// Aurora Reverb installed in the shared hub's home (at its release 1.2.3 when this installs it), for
// the journeys that continue from an installation when they run on their own.
async function auroraInstalled(hub) {
  if (receipt(hub.env.HOME, 'aurora-reverb') !== null) return;
  await (await theStore()).setCatalogue(catalogueWithoutPrerelease());
  await refreshLibrary(hub.page);
  await click(hub.page, 'Install Aurora Reverb');
  await waitForAction(hub.page, 'Aurora Reverb', 'Installed', 60000);
}

journey('library: owned products with covers and fallbacks, versions and the prerelease', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  await navigate(page, 'Library');
  await waitFor('the cards', async () => (await cards(page)).length === 2);
  await waitFor('the cover to load', async () => (await card(page, 'Aurora Reverb')).picture === 'cover');
  assertEqual(await cards(page), [
    { name: 'Aurora Reverb', meta: 'Shimmering halls and plates · Pre-release · 1.3.0', action: 'Install', picture: 'cover' },
    { name: 'Tidal Delay', meta: 'Tape echoes that drift · 2.0.1', action: 'Install', picture: 'placeholder T' },
  ], 'library cards');
  // The details of the prerelease, and Escape closes them.
  await click(page, 'View details for Aurora Reverb');
  await page.waitForSelector('.product-dialog[open]');
  const rows = await page.$$eval('.product-dialog .detail-metadata dt', (dts) =>
    dts.map((dt) => [dt.textContent.trim(), dt.nextElementSibling?.textContent.trim()]));
  assertEqual(rows.slice(0, 2), [['Latest', '1.3.0 (pre-release)'], ['Installed', 'No']], 'details rows');
  assertEqual(rows[2]?.[0], 'Size', 'size row');
  assertEqual(await text(page, '.product-dialog .detail-note'),
    'Close your DAW before installing. AU and VST3 are installed together.', 'details note');
  await shot(hub, 'details');
  await page.keyboard.press('Escape');
  await waitFor('the dialog to close', async () => (await page.$('.product-dialog')) === null);
  // Nothing is installed by looking.
  assertEqual(listTree(auFolder(hub.env.HOME)), [], 'Audio Unit folder');
  assertEqual(listTree(vst3Folder(hub.env.HOME)), [], 'VST3 folder');
  await shot(hub, 'library');
});

journey('explore: offers with their prices, and Buy opens the store page in the browser', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  await navigate(page, 'Explore products');
  await waitForText(page, '.workspace-title', 'Explore');
  await waitFor('the offers', async () => (await cards(page)).length === 2);
  assertEqual((await cards(page)).map(({ name, meta, action }) => ({ name, meta, action })), [
    { name: 'Ember Saturator', meta: 'Warmth from tubes and tape · €29 · 1.0.0', action: 'Buy · €29' },
    { name: 'Drift Chorus', meta: 'A free ensemble chorus · Free · 0.9.0', action: 'Buy · Free' },
  ], 'offer cards');
  assertEqual(await page.$('.collection-controls'), null, 'a refresh control in Explore');
  const before = theBrowser().opened().length;
  await click(page, 'Buy · €29');
  await waitFor('the store page', async () => theBrowser().opened().length > before);
  assertEqual(theBrowser().opened().slice(before), [`${storeOrigin}/buy/ember-saturator`], 'addresses opened');
  assertEqual(hub.page.url(), 'app://localhost/index.html', 'the window stays on its page');
  await shot(hub, 'explore');
});

journey('install: progress, then installed, bundles in both plug-in folders, receipt, no work folders', async () => {
  const store = await theStore();
  const hub = await signedInHub();
  const { page } = hub;
  await store.setCatalogue(catalogueWithoutPrerelease());
  await refreshLibrary(page);
  await waitForAction(page, 'Aurora Reverb', 'Install');
  // A slow, steady package, so that the progress can be seen (it is reported at most every 150 ms).
  const slow = await store.fault({ path: '/packages/aurora-reverb-1.2.3.pkg', pauseAfter: 32768, pauseMs: 500,
    pauseRepeat: true });
  try {
    await click(page, 'Install Aurora Reverb');
    const seen = [];
    await waitFor('the download progress', async () => {
      const action = (await card(page, 'Aurora Reverb'))?.action;
      seen.push(action);
      return /^Downloading… \d+%$/.test(action ?? '');
    }).catch((e) => { throw new Error(`${e.message}: ${[...new Set(seen)].join(' | ')}`); });
    assertEqual(await text(page, '.sidebar .nav-count'), '1', 'the Downloads badge');
    const bar = await page.$eval('.product-card .transfer progress', (p) => [p.getAttribute('aria-label'), p.max > 1]);
    assertEqual(bar, ['Downloading Aurora Reverb', true], 'progress bar');
    await shot(hub, 'install-running');
    // Another product cannot be installed meanwhile.
    assert(await (await control(page, 'Install Tidal Delay')).evaluate((b) => b.disabled), 'Install Tidal Delay is enabled');
    await waitForAction(page, 'Aurora Reverb', 'Installed');
  } finally {
    await store.removeFault(slow);
  }
  await waitForText(page, '.success-toast span', 'Aurora Reverb installed. Ready in your DAW.');
  assertEqual(await workspaceError(page), null, 'error line');
  assertInstalled(hub.env.HOME, 'aurora-reverb', AURORA_BUNDLES, '1.2.3');
  await shot(hub, 'install-done');
});

journey('cancel during a download: the previous installation is kept', async () => {
  const store = await theStore();
  const hub = await signedInHub();
  const { page } = hub;
  await auroraInstalled(hub);
  await store.setCatalogue(sampleCatalogue());
  await refreshLibrary(page);
  await waitForAction(page, 'Aurora Reverb', 'Update');
  const slow = await store.fault({ path: '/packages/aurora-reverb-1.3.0.pkg', pauseAfter: 32768, pauseMs: 3000 });
  try {
    await click(page, 'Update Aurora Reverb');
    await waitFor('the download', async () => /^Downloading…/.test((await card(page, 'Aurora Reverb'))?.action ?? ''));
    await click(page, 'Cancel installation');
    await waitForText(page, '.workspace-error', TEXT.DOWNLOAD_CANCELLED);
  } finally {
    await store.removeFault(slow);
  }
  await waitForAction(page, 'Aurora Reverb', 'Update');
  assertInstalled(hub.env.HOME, 'aurora-reverb', AURORA_BUNDLES, '1.2.3');
  await shot(hub, 'install-cancelled');
});

journey('update over an older version', async () => {
  const store = await theStore();
  const hub = await signedInHub();
  const { page } = hub;
  await auroraInstalled(hub);
  await store.setCatalogue(sampleCatalogue());
  await refreshLibrary(page);
  await waitForAction(page, 'Aurora Reverb', 'Update');
  // The Updates view lists it, and the badge counts it.
  await navigate(page, 'Updates');
  await waitFor('the update list', async () => (await cards(page)).map((c) => c.name).join() === 'Aurora Reverb');
  assertEqual(await text(page, '.sidebar .nav-count'), '1', 'the Updates badge');
  await shot(hub, 'updates');
  await click(page, 'Update Aurora Reverb');
  await waitForText(page, '.success-toast span', 'Aurora Reverb updated. Ready in your DAW.', 60000);
  await navigate(page, 'Library');
  await waitForAction(page, 'Aurora Reverb', 'Installed');
  assertInstalled(hub.env.HOME, 'aurora-reverb', AURORA_BUNDLES, '1.3.0');
});

journey('repair: a missing bundle is found and installed again', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  const home = hub.env.HOME;
  await auroraInstalled(hub);
  await (await theStore()).setCatalogue(sampleCatalogue());
  rmSync(path.join(auFolder(home), 'Aurora Reverb.component'), { recursive: true });
  await refreshLibrary(page);
  await waitForAction(page, 'Aurora Reverb', 'Repair');
  await click(page, 'View details for Aurora Reverb');
  await page.waitForSelector('.product-dialog[open]');
  assertEqual(await text(page, '.product-dialog .detail-note'),
    'Missing: Aurora Reverb.component. Repair installs every format again.', 'details note');
  await click(page, 'Repair Aurora Reverb', '.product-dialog');
  await waitForText(page, '.success-toast span', 'Aurora Reverb installed. Ready in your DAW.', 60000);
  await page.keyboard.press('Escape');
  await waitForAction(page, 'Aurora Reverb', 'Installed');
  // Repair installs the product's current release: the prerelease the library shows.
  assertInstalled(home, 'aurora-reverb', AURORA_BUNDLES, '1.3.0');
});

journey('an audio host running: the install is refused and worded', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  const home = hub.env.HOME;
  await navigate(page, 'Library');
  await waitForAction(page, 'Tidal Delay', 'Install');
  // A process named like a host: a copy of sleep called REAPER.
  const host = path.join(scratch, 'REAPER');
  copyFileSync('/bin/sleep', host);
  await run('chmod', ['755', host]);
  const child = spawn(host, ['120'], { stdio: 'ignore' });
  try {
    await click(page, 'Install Tidal Delay');
    await waitForText(page, '.workspace-error', TEXT.INSTALL_HOST_RUNNING, 60000);
  } finally {
    child.kill('SIGKILL');
  }
  await waitForAction(page, 'Tidal Delay', 'Install');
  assert(!existsSync(path.join(vst3Folder(home), 'Tidal Delay.vst3')), 'Tidal Delay.vst3 was installed');
  assertEqual(receipt(home, 'tidal-delay'), null, 'receipt of Tidal Delay');
  assertNoWorkFolders(home);
  await shot(hub, 'host-running');
});

journey('store pages: account and community through the default browser', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  const before = theBrowser().opened().length;
  await click(page, 'Settings', '.sidebar');
  await page.waitForSelector('.settings-dialog[open]');
  await click(page, 'Manage your account', '.settings-dialog');
  await page.keyboard.press('Escape');
  await waitFor('the settings to close', async () => (await page.$('.settings-dialog')) === null);
  await click(page, 'Join the Orvane Discord', '.sidebar');
  await waitFor('two addresses', async () => theBrowser().opened().length >= before + 2);
  const [account, discord] = theBrowser().opened().slice(before);
  assertEqual(account, `${storeOrigin}/`, 'account page');
  assert(discord.startsWith('https://') && !discord.startsWith(storeOrigin), `community link: ${discord}`);
});

// ---- the session against a failing store ----

journey('a refresh answered 401 while signed in: back to the sign-in form, keychain item gone', async () => {
  const store = await theStore();
  const hub = await signedInHub();
  const { page } = hub;
  assertEqual((await keychainItems()).length, 1, 'keychain items before');
  const refused = await store.fault({ path: '/api/customer/inventory/products', status: 401,
    headers: { 'WWW-Authenticate': 'Bearer error="invalid_token"' } });
  try {
    await navigate(page, 'Library');
    await click(page, 'Refresh library');
    await waitForScreen(page, 'signed_out');
  } finally {
    await store.removeFault(refused);
  }
  assertEqual(await text(page, '.auth-panel [role="alert"]'), TEXT.MOONBASE_SIGNED_OUT, 'error line');
  assertEqual(await keychainItems(), [], 'keychain items after');
  await shot(hub, 'refresh-401');
});

journey('sign-out with the store down: signed out on this Mac, keychain item gone', async () => {
  const hub = await signedInHub();
  const { page } = hub;
  assertEqual((await keychainItems()).length, 1, 'keychain items before');
  await click(page, 'Settings', '.sidebar');
  await page.waitForSelector('.settings-dialog[open]');
  await shot(hub, 'settings-account');
  await stopStore();
  await click(page, 'Sign out', '.settings-dialog');
  await waitForScreen(page, 'signed_out');
  const notice = await text(page, '.auth-panel p.feedback[role="status"]');
  assert(notice?.startsWith('Signed out on this Mac.'), `notice: ${notice}`);
  assertEqual(await page.$('.auth-panel [role="alert"]'), null, 'an error line');
  assertEqual(await keychainItems(), [], 'keychain items after');
  await shot(hub, 'signed-out-store-down');
});

journey('the store unreachable at start with a stored session: the offline banner', async () => {
  // The identity service fails while the library can still be read with the stored access token.
  const { hub, fault } = await restartSignedInWith({ path: '/api/customer/identity/refresh', status: 503, body: 'unavailable' });
  try {
    await waitForScreen(hub.page, 'ready');
    await waitForText(hub.page, '.connection-warning', TEXT.offline);
    await waitFor('the library', async () => (await cards(hub.page)).length === 2);
    await shot(hub, 'offline');
  } finally {
    await shared.store.removeFault(fault);
  }
  assertEqual((await keychainItems()).length, 1, 'keychain items (the session is kept)');
});

journey('the whole store failing at start: reconnect, then try again', async () => {
  const { hub, fault } = await restartSignedInWith({ path: '/api/customer/*', status: 503, body: 'unavailable' });
  try {
    await waitForScreen(hub.page, 'unavailable');
    assertEqual(await text(hub.page, '.auth-panel h1'), TEXT.reconnectHeading, 'heading');
    assertEqual(await text(hub.page, '.auth-panel [role="alert"]'), TEXT.MOONBASE_UNAVAILABLE, 'error line');
    await shot(hub, 'reconnect');
  } finally {
    await shared.store.removeFault(fault);
  }
  await click(hub.page, 'Try again', '.auth-panel');
  await waitForScreen(hub.page, 'ready');
  assertEqual(await hub.page.$('.connection-warning'), null, 'a connection banner');
  assertEqual((await keychainItems()).length, 1, 'keychain items');
});

// ---- the hub's own update ----

journey('hub update: offered, applied, and the hub restarted into the new version', async () => {
  const store = await theStore();
  const hub = await signedInHub();
  const env = hub.env;
  await stopHub();
  // The hub runs from an application folder of its own, which the update replaces.
  const { work, executable, offer } = await hubRelease({ installed: 'orvane-hub', next: 'orvane-hub-next-ui',
    packages: await samplePackages(), notes: 'Faster library loading.' });
  await store.offerHubUpdate(offer);
  const slow = await store.fault({ path: '/hub-releases/*', pauseAfter: 1048576, pauseMs: 1500 });
  let restarted = null;
  const running = await Hub.start(executable, [], env);
  try {
    const { page } = running;
    await waitForScreen(page, 'ready');
    // The check at start finds the release: the notice above the workspace and the sidebar's dot.
    await waitForText(page, '.hub-update-notice h3', 'Hub 0.2.6 is available');
    assert(await page.$('.sidebar .update-dot'), 'no update dot in the sidebar');
    await navigate(page, 'Updates');
    await waitForText(page, '.workspace .hub-update-panel .update-notes', 'Faster library loading.');
    assertEqual(await page.$('.hub-update-notice'), null, 'the notice beside the full panel');
    await shot(running, 'hub-update-offered');
    await click(page, 'Install hub update & restart', '.workspace');
    await waitForText(page, '.hub-update-panel .transfer', /^Downloading Hub update… \d+%/);
    await shot(running, 'hub-update-downloading');
    const ended = await Promise.race([running.exited, delay(60000).then(() => 'still running')]);
    assertEqual(ended, { code: 0, signal: null }, 'the old hub ends');
    try { await running.browser.disconnect(); } catch { /* gone with the process */ }
    // The new hub starts from the same place, signed in with the same session.
    restarted = await restartedHub(executable, running.port);
    await waitForScreen(restarted.page, 'ready');
    assertEqual(await restarted.invoke('app:version'), { ok: '0.2.6' }, 'the version of the new hub');
    assertEqual((await keychainItems()).length, 1, 'keychain items');
    await waitFor('the check of the new hub', async () =>
      (await text(restarted.page, '.hub-update-notice')) === null && (await restarted.page.$('.sidebar .update-dot')) === null);
    assertEqual(readdirSync(work).sort(), ['Orvane Hub', 'release'], 'files beside the application folder');
    await shot(restarted, 'hub-update-restarted');
  } finally {
    await store.removeFault(slow);
    await store.withdrawHubUpdate();
    await restarted?.stop();
    await running.stop();
  }
});

// ---- runner ----

const runnable = journeys.filter(({ name }) => !(name in PENDING));
for (const [name, reason] of Object.entries(PENDING)) {
  if (!only || name.includes(only)) console.log(`pending ${name}: ${reason}`);
}
await runTests(runnable, only, {
  async onFailure(name) {
    if (shared.hub) await shot(shared.hub, `failed-${name.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}`);
  },
  async after() {
    await stopHub();
    if (shared.store) await shared.store.stop();
  },
});
