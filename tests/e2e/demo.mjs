// The scripted part of `make demo` (scripts/demo starts the store simulator and the hub).
//   demo.mjs setup          prepares the simulator: a product cover in the release storage
//   demo.mjs walk URL       walks a customer's road through the hub whose DevTools endpoint is URL
//                           and writes a screenshot of every screen and dialog into HUB_DEMO_OUT;
//                           last it applies a hub update and shows the hub that restarted
// The store's origin is HUB_DEMO_STORE, its test authority HUB_DEMO_CA, its packages folder
// HUB_DEMO_PACKAGES, the demo account HUB_DEMO_EMAIL and HUB_DEMO_PASSWORD. The hub runs from an
// application folder of its own (a copy of the build), which the hub update replaces.
import { chmodSync, copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';
import {
  card, cards, click, navigate, refreshLibrary, screen, text, typeInto, waitForAction, waitForScreen, waitForText,
} from './page.mjs';
import {
  catalogueWithoutPrerelease, coverRule, packRelease, root, sampleCatalogue, simulatorControl, waitFor,
} from './support.mjs';

const [mode, browserURL] = process.argv.slice(2);
const store = simulatorControl(process.env.HUB_DEMO_STORE, process.env.HUB_DEMO_CA);

if (mode === 'setup') {
  await store.fault(coverRule('aurora-reverb'));
  process.exit(0);
}

const out = process.env.HUB_DEMO_OUT;
const email = process.env.HUB_DEMO_EMAIL;
const password = process.env.HUB_DEMO_PASSWORD;

// The hub's window behind the DevTools endpoint; the hub that a restart started inherits the same one.
async function connect() {
  const browser = await waitFor('the hub', () => puppeteer.connect({ browserURL, defaultViewport: null }), 60000, 250);
  const page = await waitFor('the page', async () =>
    (await browser.pages()).find((p) => p.url().startsWith('app://localhost/')), 30000);
  await page.waitForFunction(() => document.readyState === 'complete');
  return { browser, page };
}
let { browser, page } = await connect();

// Offers a hub release 0.2.6 on the simulator's feed: the application folder of the e2e build that
// reports 0.2.6, signed with the e2e build's release key, in the simulator's packages folder.
async function offerHubUpdate() {
  const packages = process.env.HUB_DEMO_PACKAGES;
  const content = path.join(packages, 'hub-release');
  mkdirSync(content, { recursive: true });
  copyFileSync(path.join(root, 'build/e2e/bin/orvane-hub-next-ui'), path.join(content, 'orvane-hub'));
  chmodSync(path.join(content, 'orvane-hub'), 0o755);
  await store.offerHubUpdate(await packRelease({ folder: content, packages, file: 'orvane-hub-0.2.6.tar.gz',
    version: '0.2.6', notes: 'Faster library loading and a calmer update check.' }));
}

let step = 0;
async function shot(name) {
  step += 1;
  // Let transitions and pictures settle before each picture.
  await delay(700);
  const file = path.join(out, `${String(step).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

// Sign-in: the form, a refused password, then the demo account.
await waitForScreen(page, 'signed_out', 30000);
await shot('sign-in');
await typeInto(page, 'input[name="email"]', email);
await typeInto(page, 'input[name="password"]', 'not-the-password');
await click(page, 'Sign in');
await page.waitForSelector('.auth-panel [role="alert"]');
await shot('sign-in-refused');
await typeInto(page, 'input[name="password"]', password);
await click(page, 'Sign in');
await waitForScreen(page, 'ready', 30000);

// The library starts with Aurora Reverb at its release 1.2.3, so that its prerelease later shows
// as an update.
await store.setCatalogue(catalogueWithoutPrerelease());
await refreshLibrary(page);
await waitFor('the cover', async () => (await card(page, 'Aurora Reverb'))?.picture === 'cover', 10000).catch(() => {});
await shot('library');

await navigate(page, 'Explore products');
await waitFor('the offers', async () => (await cards(page)).length > 0);
await shot('explore');

await navigate(page, 'Library');
await click(page, 'View details for Aurora Reverb');
await page.waitForSelector('.product-dialog[open]');
await shot('details');
await page.keyboard.press('Escape');
await waitFor('the dialog to close', async () => (await page.$('.product-dialog')) === null);

// An install, slowed down so that its progress shows, in the library and in Downloads.
const slow = await store.fault({ path: '/packages/aurora-reverb-1.2.3.pkg', pauseAfter: 32768, pauseMs: 1500,
  pauseRepeat: true });
await click(page, 'Install Aurora Reverb');
await waitFor('the progress', async () => /%$/.test((await card(page, 'Aurora Reverb'))?.action ?? ''));
await shot('install-running');
await navigate(page, 'Downloads');
await shot('downloads');
await store.removeFault(slow);
await navigate(page, 'Library');
await waitForAction(page, 'Aurora Reverb', 'Installed', 60000);
await shot('install-done');

// The prerelease arrives: an update, listed under Updates with the hub's own update panel.
await store.setCatalogue(sampleCatalogue());
await refreshLibrary(page);
await waitForAction(page, 'Aurora Reverb', 'Update');
await navigate(page, 'Updates');
await waitFor('the update list', async () => (await cards(page)).length > 0);
await shot('updates');
await click(page, 'Update Aurora Reverb');
await waitForText(page, '.success-toast span', /updated/, 60000);
await shot('update-done');

// A hub update on offer.
await offerHubUpdate();
await click(page, 'Check for hub updates', '.workspace');
await waitForText(page, '.workspace .hub-update-panel h3', 'Hub 0.2.6 is available');
await shot('hub-update-offered');

await click(page, 'Settings', '.sidebar');
await page.waitForSelector('.settings-dialog[open]');
await shot('settings-account');
await click(page, 'About', '.settings-dialog');
await waitFor('the About tab', async () => (await text(page, '.settings-content h3')) === 'About');
await shot('settings-about');
await page.keyboard.press('Escape');

if ((await screen(page)) !== 'ready') throw new Error('the demo did not end in the workspace');

// The hub update applied, slowed down so that its progress shows: the hub replaces its application
// folder, ends, and the new hub starts from the same place, signed in with the same session.
const slowRelease = await store.fault({ path: '/hub-releases/*', pauseAfter: 1048576, pauseMs: 1500 });
const ended = new Promise((resolve) => browser.once('disconnected', resolve));
await click(page, 'Install hub update & restart', '.workspace');
await waitForText(page, '.hub-update-panel .transfer', /^Downloading Hub update… \d+%/);
await shot('hub-update-downloading');
await ended;
await store.removeFault(slowRelease);
({ browser, page } = await connect());
await waitForScreen(page, 'ready', 30000);
const version = await page.evaluate(() => window.__ORVANE_IPC__.invoke('app:version'));
if (version !== '0.2.6') throw new Error(`the restarted hub reports ${version}`);
await navigate(page, 'Updates');
await waitFor('the check of the new hub', async () => (await text(page, '.workspace .hub-update-panel h3')) !== 'Hub 0.2.6 is available');
await shot('hub-restarted');
await browser.disconnect();
