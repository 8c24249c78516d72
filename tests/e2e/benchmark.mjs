// Benchmark (prints, asserts nothing): cold start to the first contentful paint of the front end,
// and the memory of all processes of the window after 30 s idle, for the hub and, side by side in
// the same run, for a minimal Qt WebEngine window showing the same page. Started by
// tests/e2e/benchmark, which provides the display.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';

const bin = process.env.HUB_E2E_BIN;
const scratch = process.env.HUB_E2E_SCRATCH;
const frontEnd = process.env.HUB_E2E_FRONT_END;
const rounds = Number(process.env.HUB_BENCH_ROUNDS ?? 3);
const idleMs = 30000;

async function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The process and all its descendants, from /proc.
function processTree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
    } catch { /* the process ended meanwhile */ }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1)
    for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

// Proportional set size (shared pages split between the processes that map them), in MiB.
function memoryMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
    } catch { /* gone */ }
  }
  return kib / 1024;
}

async function measure(program, args) {
  const base = mkdtempSync(path.join(scratch, 'bench-'));
  for (const dir of ['home', 'runtime', 'tmp']) mkdirSync(path.join(base, dir), { mode: 0o700 });
  const port = await freePort();
  const env = {
    ...process.env, HOME: path.join(base, 'home'), XDG_RUNTIME_DIR: path.join(base, 'runtime'),
    TMPDIR: path.join(base, 'tmp'), QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  const started = Date.now();
  const child = spawn(program, args, { env, stdio: 'ignore' });
  let browser;
  for (;;) {
    try {
      browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      break;
    } catch {
      await delay(20);
    }
  }
  let paint;
  for (;;) {
    const pages = await browser.pages();
    const page = pages.find((p) => p.url().startsWith('app://'));
    if (page) {
      paint = await page.evaluate(() => {
        const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        return fcp ? performance.timeOrigin + fcp.startTime : null;
      }).catch(() => null);
      if (paint) break;
    }
    await delay(20);
  }
  await browser.disconnect();
  await delay(Math.max(0, started + idleMs - Date.now()));
  const memory = memoryMiB(processTree(child.pid));
  const processes = processTree(child.pid).length;
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('exit', resolve));
  return { firstPaintMs: Math.round(paint - started), memory, processes };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { hub: [], minimal: [] };
for (let round = 1; round <= rounds; round += 1) {
  results.hub.push(await measure(path.join(bin, 'orvane-hub'), []));
  results.minimal.push(await measure(path.join(bin, 'minimal-webengine'), [frontEnd]));
  const [h, m] = [results.hub.at(-1), results.minimal.at(-1)];
  console.log(`round ${round}: hub ${h.firstPaintMs} ms, ${h.memory.toFixed(1)} MiB (${h.processes} processes); ` +
    `minimal ${m.firstPaintMs} ms, ${m.memory.toFixed(1)} MiB (${m.processes} processes)`);
}
const row = (name, r) => {
  const paint = median(r.map((x) => x.firstPaintMs));
  const memory = median(r.map((x) => x.memory));
  return { name, paint, memory };
};
const hub = row('Orvane Hub', results.hub);
const floor = row('minimal Qt WebEngine window', results.minimal);
console.log(`\nmedian of ${rounds} rounds        cold start to first paint   memory after ${idleMs / 1000} s (PSS, all processes)`);
for (const r of [hub, floor])
  console.log(`${r.name.padEnd(30)} ${String(r.paint).padStart(8)} ms               ${r.memory.toFixed(1).padStart(8)} MiB`);
console.log(`${'ratio hub / minimal'.padEnd(30)} ${(hub.paint / floor.paint).toFixed(2).padStart(8)} x                ` +
  `${(hub.memory / floor.memory).toFixed(2).padStart(8)} x`);
// Rows for the table of `make bench`: what, the hub's figure, the floor, the floor's figure, the ratio.
const tableRow = (...fields) => console.log(['row', ...fields].join('\t'));
tableRow('cold start to first paint', `${hub.paint} ms`, 'bare Qt WebEngine window', `${floor.paint} ms`,
  (hub.paint / floor.paint).toFixed(2));
tableRow(`memory after ${idleMs / 1000} s idle (PSS)`, `${hub.memory.toFixed(1)} MiB`, 'bare Qt WebEngine window',
  `${floor.memory.toFixed(1)} MiB`, (hub.memory / floor.memory).toFixed(2));
