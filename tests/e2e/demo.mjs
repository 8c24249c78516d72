// The headless part of `make demo`: walks what a user would do in the hub's window today and
// writes a screenshot of each step into build/demo/. The steps follow the screens the front end
// shows; a step whose screen is not there yet is reported and skipped.
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';

const [browserURL] = process.argv.slice(2);
const out = process.env.HUB_DEMO_OUT;
const email = process.env.HUB_DEMO_EMAIL;
const password = process.env.HUB_DEMO_PASSWORD;

let browser;
for (let attempt = 0; !browser; attempt += 1) {
  try {
    browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  } catch (error) {
    if (attempt > 150) throw error;
    await delay(200);
  }
}
let page;
while (!page) {
  page = (await browser.pages()).find((p) => p.url().startsWith('app://localhost/'));
  if (!page) await delay(200);
}
await page.waitForFunction(() => document.readyState === 'complete');
await delay(2000);

let step = 0;
async function shot(name) {
  step += 1;
  const file = path.join(out, `${String(step).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

await shot('first-screen');
const emailField = await page.$('input[type="email"], input[name="email"], input[autocomplete="email"]');
const passwordField = await page.$('input[type="password"]');
if (emailField && passwordField) {
  await emailField.type(email);
  await passwordField.type(password);
  await shot('sign-in-filled');
  await passwordField.press('Enter');
  await delay(4000);
  await shot('signed-in');
  // The settings dialog shows the account and, in its About part, the platform information.
  const settings = await page.$('::-p-text(Settings)');
  if (settings) {
    await settings.click();
    await delay(1500);
  }
  if (settings && (await page.$('[role="dialog"]'))) {
    await shot('settings');
    const about = await page.$('[role="dialog"] ::-p-text(About)');
    if (about) {
      await about.click();
      await delay(1000);
      await shot('settings-about');
    }
  } else {
    console.log('demo: the front end shows no settings dialog yet');
  }
} else {
  console.log('demo: the front end shows no sign-in form yet; only its first screen was taken');
}
await browser.disconnect();
