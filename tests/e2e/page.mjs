// The hub's page as a customer works it: controls found by their accessible name or text and
// pressed with the mouse, fields typed into, and what the screens show. Used by the journeys and
// by the demo.
import { waitFor } from './support.mjs';

// The visible, enabled-or-not control (button, link or tab) whose accessible name or text is
// `name` (white space collapsed), optionally inside `within` (a selector).
export async function control(page, name, within = 'body') {
  const handle = await page.evaluateHandle((n, w) => {
    const clean = (t) => (t ?? '').replace(/\s+/g, ' ').trim();
    const scope = document.querySelector(w);
    if (!scope) return null;
    for (const el of scope.querySelectorAll('button, a, [role="tab"]')) {
      if (el.closest('[inert]') || el.getClientRects().length === 0) continue;
      if (clean(el.getAttribute('aria-label')) === n || clean(el.textContent) === n) return el;
    }
    return null;
  }, name, within);
  const element = handle.asElement();
  if (!element) await handle.dispose();
  return element;
}

// Clicks a control with the mouse once it is there and enabled.
export async function click(page, name, within) {
  const element = await waitFor(`the control "${name}"`, async () => {
    const el = await control(page, name, within);
    if (el && !(await el.evaluate((e) => e.disabled === true || e.getAttribute('aria-disabled') === 'true'))) return el;
    return null;
  });
  await element.click();
}

export async function text(page, selector) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    return el ? el.innerText.replace(/\s+/g, ' ').trim() : null;
  }, selector);
}

export async function waitForText(page, selector, expected, timeoutMs = 20000) {
  let seen;
  try {
    await waitFor(`"${expected}" in ${selector}`, async () => {
      seen = await text(page, selector);
      return typeof expected === 'string' ? seen === expected : expected.test(seen ?? '');
    }, timeoutMs);
  } catch {
    throw new Error(`timed out waiting for "${expected}" in ${selector}; it shows "${seen}"`);
  }
}

// Replaces the content of an input by typing.
export async function typeInto(page, selector, value) {
  const field = await page.waitForSelector(selector, { visible: true });
  await field.click();
  await page.keyboard.press('End');
  for (let n = await field.evaluate((el) => el.value.length); n > 0; n -= 1) await page.keyboard.press('Backspace');
  if (value !== '') await field.type(value);
}

export async function fieldValue(page, selector) {
  return page.$eval(selector, (el) => el.value);
}

// Which screen the hub shows: "ready" (the workspace), "signed_out", "unavailable", or "other".
export async function screen(page) {
  return page.evaluate(() => {
    if (document.querySelector('.workspace-title')) return 'ready';
    if (document.querySelector('.signin-form')) return 'signed_out';
    if (document.querySelector('.reconnect') || /Let’s reconnect\./.test(document.querySelector('.auth-panel h1')?.textContent ?? '')) return 'unavailable';
    return 'other';
  });
}

export async function waitForScreen(page, wanted, timeoutMs = 20000) {
  let seen;
  try {
    await waitFor(`the ${wanted} screen`, async () => (seen = await screen(page)) === wanted, timeoutMs);
  } catch {
    throw new Error(`timed out waiting for the ${wanted} screen; the hub shows ${seen}: ${await text(page, 'main')}`);
  }
}

// The cards of the current view: name, meta line, action button, and which picture it shows.
export async function cards(page) {
  return page.$$eval('.product-card', (list) => list.map((card) => {
    const img = card.querySelector('.remote-art img');
    return {
      name: card.querySelector('h2')?.textContent.trim(),
      meta: card.querySelector('.product-meta')?.textContent.replace(/\s+/g, ' ').trim(),
      action: card.querySelector('.download-action button:not(.cancel-transfer)')?.textContent.replace(/\s+/g, ' ').trim()
        ?? card.querySelector('.transfer-label')?.textContent.trim(),
      picture: img ? (img.complete && img.naturalWidth > 0 ? 'cover' : 'loading')
        : card.querySelector('.product-placeholder') ? `placeholder ${card.querySelector('.product-placeholder').textContent}`
          : 'other',
    };
  }));
}

export async function card(page, name) {
  return (await cards(page)).find((c) => c.name === name);
}

export async function navigate(page, label) {
  await click(page, label, '.sidebar');
}

export async function refreshLibrary(page) {
  await navigate(page, 'Library');
  await click(page, 'Refresh library');
  await waitFor('the refresh to end', async () => (await control(page, 'Refresh library'))?.evaluate((b) => !b.disabled));
}

export async function waitForAction(page, name, action, timeoutMs = 30000) {
  let seen;
  try {
    await waitFor(`${name}: ${action}`, async () => (seen = (await card(page, name))?.action) === action, timeoutMs);
  } catch {
    throw new Error(`${name} shows "${seen}", not "${action}"; the page: ${await text(page, 'main')}`);
  }
}

