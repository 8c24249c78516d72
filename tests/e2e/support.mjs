// What the end-to-end scripts share: the hub under test in its private folders, the store simulator
// with its control endpoint, the keychain as the Secret Service holds it, waiting, asserting and
// the runner. Started through tests/e2e/run, which provides the display and the private keyring.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';

export const bin = process.env.HUB_E2E_BIN;
export const toolRoot = process.env.HUB_E2E_TOOL_ROOT;
export const artifacts = process.env.HUB_E2E_ARTIFACTS;
export const scratch = process.env.HUB_E2E_SCRATCH;
export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const storeSim = process.env.HUB_E2E_STORE_SIM;
export const storeTls = process.env.HUB_E2E_STORE_TLS;
export const storePort = 48661; // the e2e build's store origin is https://127.0.0.1:48661
export const storeOrigin = `https://127.0.0.1:${storePort}`;

export function run(file, args, options = {}) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: 30000, ...options }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr });
    });
  });
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function waitFor(what, check, timeoutMs = 15000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await delay(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

// Every hub gets a private home, runtime and temporary folder, so that its single-instance socket
// and data never meet a hub of the person running the tests.
export function hubEnvironment(extra = {}) {
  const base = mkdtempSync(path.join(scratch, 'hub-'));
  for (const dir of ['home', 'runtime', 'tmp']) mkdirSync(path.join(base, dir), { mode: 0o700 });
  return {
    ...process.env,
    HOME: path.join(base, 'home'),
    XDG_RUNTIME_DIR: path.join(base, 'runtime'),
    TMPDIR: path.join(base, 'tmp'),
    ...extra,
  };
}

export class Hub {
  static async start(program, args = [], env = hubEnvironment()) {
    const port = await freePort();
    const hub = new Hub(program, args, { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }, port);
    await hub.connect();
    return hub;
  }

  constructor(program, args, env, port) {
    this.env = env;
    this.port = port;
    this.stderr = '';
    this.process = spawn(path.isAbsolute(program) ? program : path.join(bin, program), args,
      { env, stdio: ['ignore', 'ignore', 'pipe'] });
    this.process.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve({ code, signal }));
      // A program that cannot be started: reported by connect, not as an uncaught error.
      this.process.on('error', (error) => {
        this.startError = error;
        resolve({ code: null, signal: null, error });
      });
    });
  }

  async connect() {
    this.browser = await waitFor('the DevTools endpoint', async () => {
      if (this.startError) throw this.startError;
      if (this.process.exitCode !== null) throw new Error(`hub ended: ${this.stderr}`);
      return puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null });
    }, 30000, 250);
    this.page = await waitFor('the page', async () => {
      const pages = await this.browser.pages();
      return pages.find((p) => p.url().startsWith('app://localhost/'));
    });
    await this.page.waitForFunction(() => document.readyState === 'complete' && window.__ORVANE_IPC__);
  }

  // Calls a command from the page and reports its answer as { ok } or { error }.
  invoke(command, args) {
    return this.page.evaluate(async (c, a) => {
      try {
        return { ok: await window.__ORVANE_IPC__.invoke(c, a) };
      } catch (e) {
        return { error: e };
      }
    }, command, args);
  }

  // The hub's top-level window on the display (Qt also makes small helper windows of the same name).
  async windowId() {
    return waitFor('the window on the display', async () => {
      const r = await run('xdotool', ['search', '--pid', String(this.process.pid), '--name', '^Orvane Hub$']);
      if (r.code !== 0) return null;
      let best = null;
      for (const id of r.stdout.trim().split('\n')) {
        const g = await xwininfo(id);
        if (!best || g.width * g.height > best.area) best = { id, area: g.width * g.height };
      }
      return best && best.area > 1 ? best.id : null;
    });
  }

  async stop() {
    try { await this.browser?.disconnect(); } catch { /* the hub may be gone already */ }
    if (this.startError) return;
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    await Promise.race([this.exited, delay(5000)]);
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGKILL');
    await this.exited;
  }
}

// The store simulator's control endpoint at `origin`, reached over TLS with the authority in `caFile`.
export function simulatorControl(origin, caFile) {
  const ca = readFileSync(caFile);
  const call = (method, route, body) => new Promise((resolve, reject) => {
    const request = https.request(`${origin}${route}`, {
      method, ca, headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    }, (response) => {
      let text = '';
      response.on('data', (d) => { text += d; });
      response.on('end', () => {
        if (response.statusCode >= 400) reject(new Error(`${method} ${route}: ${response.statusCode} ${text}`));
        else resolve(text === '' ? null : JSON.parse(text));
      });
    });
    request.on('error', reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
  return {
    // Fault switches: each rule as the simulator's README describes it; answers its id.
    async fault(rule) { return (await call('POST', '/__sim/faults', rule)).id; },
    async clearFaults() { await call('DELETE', '/__sim/faults'); },
    async removeFault(id) { await call('DELETE', `/__sim/faults/${id}`); },
    async faults() { return (await call('GET', '/__sim/faults')).faults; },
    async requests() { return (await call('GET', '/__sim/requests')).requests; },
    async clearRequests() { await call('DELETE', '/__sim/requests'); },
    async setCatalogue(value) { await call('PUT', '/__sim/catalogue', value); },
    // The hub-update feed: offers a release ({"version", "file", "signature", "notes"?, ...}).
    async offerHubUpdate(offer) { await call('PUT', '/__sim/hub-update', offer); },
    async withdrawHubUpdate() { await call('DELETE', '/__sim/hub-update'); },
  };
}

// The store simulator on the port the e2e build was made for, with the sample catalogue (or the
// given one) and, when given, a folder of package files.
export async function startStore({ catalogue, packages } = {}) {
  const args = [
    '--catalogue', catalogue ?? path.join(root, 'tools/store-sim/sample/catalogue.json'), '--port', String(storePort),
    '--cert', path.join(storeTls, 'server.pem'), '--key', path.join(storeTls, 'server-key.pem'),
  ];
  if (packages) args.push('--packages', packages);
  const child = spawn(storeSim, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const ready = await new Promise((resolve) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (/^demo-account /m.test(out)) resolve(true);
    });
    child.on('exit', () => resolve(false));
  });
  if (!ready) throw new Error(`the store simulator did not start: ${err}`);
  const [, email, password] = /^demo-account (\S+) (\S+)$/m.exec(out);
  return {
    origin: out.split('\n')[0].trim(), email, password,
    ...simulatorControl(storeOrigin, path.join(storeTls, 'ca.pem')),
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
    },
  };
}

// A hub installed in an application folder of its own (a copy of the build `installed`), and its
// next release: that folder holding the build `next` (which reports `version`), packed, and signed
// with the e2e build's release key, in the folder `packages` that the simulator serves archives
// from. Answers the executable, the work folder and the simulator's offer of the release.
export async function hubRelease({ installed, next, packages, version = '0.2.6', notes = 'A newer hub.' }) {
  const work = mkdtempSync(path.join(scratch, 'update-'));
  const executable = path.join(work, 'Orvane Hub', 'orvane-hub');
  const release = path.join(work, 'release');
  for (const [folder, build] of [[path.dirname(executable), installed], [release, next]]) {
    mkdirSync(folder);
    copyFileSync(path.join(bin, build), path.join(folder, 'orvane-hub'));
    chmodSync(path.join(folder, 'orvane-hub'), 0o755);
  }
  const offer = await packRelease({ folder: release, packages, file: `orvane-hub-${version}.tar.gz`, version, notes });
  return { work, executable, offer };
}

// Packs `folder` (the content of an application folder) as a release archive in `packages`, signed
// with the e2e build's release key, and answers the simulator's offer of it.
export async function packRelease({ folder, packages, file, version, notes }) {
  mkdirSync(packages, { recursive: true });
  const archive = path.join(packages, file);
  const packed = await run('tar', ['-czf', archive, '-C', folder, '.']);
  if (packed.code !== 0) throw new Error(`packing the release: ${packed.stderr}`);
  const signed = await run('minisign', ['-S', '-s', path.join(root, 'build/e2e/release-key/key.sec'), '-m', archive,
    '-x', `${archive}.minisig`, '-t', `timestamp:1765880000\tversion:${version}`]);
  if (signed.code !== 0) throw new Error(`signing the release: ${signed.stderr}`);
  const signature = readFileSync(`${archive}.minisig`).toString('base64');
  return { version, notes, file, signature };
}

// The processes a restart started from `executable`: its only argument names the descriptor on
// which it waits for the hub it replaces to end.
async function restartedHubs(executable) {
  const pattern = `${executable.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} --held-on-descriptor=3`;
  const r = await run('pgrep', ['-f', '-x', pattern]);
  return r.code === 0 ? r.stdout.trim().split('\n').map(Number) : [];
}

// The hub that a restart started again from `executable`, found by its path; it inherited the
// DevTools port of the hub it replaced.
export async function restartedHub(executable, port) {
  const pid = await waitFor('the restarted hub', async () => (await restartedHubs(executable))[0] ?? null, 30000);
  const hub = Object.assign(Object.create(Hub.prototype), { port, stderr: '', pid, process: { exitCode: null, pid } });
  hub.stop = async () => {
    try { await hub.browser?.disconnect(); } catch { /* gone already */ }
    try { process.kill(pid, 'SIGTERM'); } catch { /* gone already */ }
    await waitFor('the restarted hub to end', async () => (await run('kill', ['-0', String(pid)])).code !== 0, 10000);
  };
  await hub.connect();
  return hub;
}

// The sample catalogue, and the same without Aurora Reverb's prerelease (so that its current
// release is the older 1.2.3 and the prerelease later shows as its update).
export function sampleCatalogue() {
  return JSON.parse(readFileSync(path.join(root, 'tools/store-sim/sample/catalogue.json'), 'utf8'));
}

export function catalogueWithoutPrerelease() {
  const catalogue = sampleCatalogue();
  const aurora = catalogue.products.find((p) => p.id === 'aurora-reverb');
  aurora.releases = aurora.releases.filter((r) => !r.prerelease);
  return catalogue;
}

// A product cover in the release storage (on the simulator's origin in the e2e build), as a fault
// rule of the simulator, which serves no pictures of its own; products without one fall back to
// their built-in picture.
export function coverRule(id) {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="720" height="560" viewBox="0 0 720 560">' +
    '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#2b2f6b"/>' +
    '<stop offset="1" stop-color="#c9a7ff"/></linearGradient></defs><rect width="720" height="560" fill="url(#g)"/>' +
    '<circle cx="360" cy="280" r="150" fill="none" stroke="#fdfd53" stroke-width="14"/></svg>';
  return { path: `/storage/v1/object/public/hub-public-releases/products/${id}/cover.png`, method: 'GET', status: 200,
    body: svg, contentType: 'image/svg+xml' };
}

// Package files of the sample catalogue, made once per run with the e2e build's fixture helpers.
export async function samplePackages() {
  const packages = path.join(scratch, 'sample-packages');
  if (!existsSync(path.join(packages, 'drift-chorus-0.9.0.pkg'))) {
    const made = await run(path.join(root, 'tools/store-sim/sample/make-packages'),
      [path.join(root, 'build/e2e/mac-standins'), packages], { timeout: 120000 });
    if (made.code !== 0) throw new Error(`make-packages: ${made.stderr}`);
  }
  return packages;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export async function xwininfo(id) {
  const r = await run('xwininfo', ['-id', id]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(r.stdout)[1]);
  return {
    x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
    width: number('Width'), height: number('Height'), mapState: /Map State:\s+(\w+)/.exec(r.stdout)[1],
  };
}

export async function screenshot(hub, name) {
  await hub.page.screenshot({ path: path.join(artifacts, `${name}.png`) });
}

// The hub's keychain items, as the Secret Service of the private session holds them: the object
// paths of the items whose service is the hub's.
export async function keychainItems(service = 'com.orvane.hub.moonbase') {
  const r = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.secrets',
    '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.SearchItems',
    `dict:string:string:service,${service}`]);
  if (r.code !== 0) throw new Error(`the Secret Service did not answer: ${r.stderr}`);
  return [...r.stdout.matchAll(/object path "([^"]+)"/g)].map((m) => m[1]);
}

// The web view (not the hub's own store client, which has the authority compiled in) trusts the
// store simulator's test authority for pictures when it is in the NSS store of the hub's home.
export async function trustTestAuthority(home) {
  const db = path.join(home, '.pki/nssdb');
  mkdirSync(db, { recursive: true, mode: 0o700 });
  for (const args of [['-N', '--empty-password'], ['-A', '-t', 'C,,', '-n', 'store-sim', '-i', path.join(storeTls, 'ca.pem')]]) {
    const r = await run('certutil', ['-d', `sql:${db}`, ...args]);
    if (r.code !== 0) throw new Error(`certutil ${args[0]}: ${r.stderr}`);
  }
}

// A stand-in for the desktop's default browser: an `xdg-open` early on PATH that appends every
// address it is given to a file, so that a test sees what the hub's opener handed over.
export function recordingBrowser() {
  const folder = mkdtempSync(path.join(scratch, 'browser-'));
  const log = path.join(folder, 'opened.txt');
  writeFileSync(log, '');
  const script = path.join(folder, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return {
    path: `${folder}:${process.env.PATH}`,
    opened: () => readFileSync(log, 'utf8').split('\n').filter(Boolean),
  };
}

// Files below a folder, as paths relative to it (folders end with "/"); [] when it does not exist.
export function listTree(folder, depth = 1) {
  if (!existsSync(folder)) return [];
  const out = [];
  const walk = (dir, prefix, level) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const name = prefix + entry.name + (entry.isDirectory() ? '/' : '');
      out.push(name);
      if (entry.isDirectory() && level < depth) walk(path.join(dir, entry.name), name, level + 1);
    }
  };
  walk(folder, '', 1);
  return out;
}

// Runs the tests in order (those whose name contains `only`, when given), prints one line per test
// and then "N passed, N failed", and ends the process with the matching status; `after` runs once at
// the end, before the counts; `onFailure`(name) after each failed test (to keep what it saw).
export async function runTests(tests, only, { after, onFailure } = {}) {
  let passed = 0;
  let failed = 0;
  for (const { name, body } of tests) {
    if (only && !name.includes(only)) continue;
    const started = Date.now();
    try {
      await body();
      passed += 1;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}: ${error.stack ?? error}`);
      try { await onFailure?.(name); } catch { /* only a help for reading the failure */ }
    }
  }
  if (after) {
    try {
      await after();
    } catch (error) {
      failed += 1;
      console.log(`FAIL cleaning up: ${error.stack ?? error}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
