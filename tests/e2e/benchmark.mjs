// Benchmark (prints, asserts nothing): cold start to the first contentful paint of the front end,
// and the memory of the window's processes after 30 s idle, for the hub and, side by side in the
// same run, for a minimal Qt WebEngine window showing the same page. Memory is given for the
// program's own process (which also runs the web engine's browser side), for the web engine's
// processes it starts (zygotes, renderer) and for all of them together. Started by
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

// Proportional set size (shared pages split between the processes that map them) of one
// process, in MiB; 0 when it has ended meanwhile.
function memoryMiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) / 1024;
  } catch {
    return 0;
  }
}

// Where the own process's memory lies, by kind of mapping (PSS in MiB), from /proc/PID/smaps.
const kinds = ['heap', 'other anonymous', 'program file', 'libraries', 'other files, shared memory'];
function breakdownMiB(pid, program) {
  const kib = Object.fromEntries(kinds.map((kind) => [kind, 0]));
  let kind = null;
  let smaps = '';
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch { /* gone */ }
  for (const line of smaps.split('\n')) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (mapping) {
      const name = mapping[1];
      if (name === '[heap]') kind = 'heap';
      else if (name === '' || name.startsWith('[')) kind = 'other anonymous';
      else if (name === program) kind = 'program file';
      else if (/\.so(\.|$)/.test(name)) kind = 'libraries';
      else kind = 'other files, shared memory';
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && kind) kib[kind] += Number(pss[1]);
  }
  return Object.fromEntries(kinds.map((k) => [k, kib[k] / 1024]));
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
  const [own, ...engine] = processTree(child.pid);
  const ownMemory = memoryMiB(own);
  const engineMemory = engine.reduce((sum, pid) => sum + memoryMiB(pid), 0);
  const memory = { own: ownMemory, engine: engineMemory, total: ownMemory + engineMemory,
    ownKinds: breakdownMiB(own, program) };
  const processes = 1 + engine.length;
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('exit', resolve));
  return { firstPaintMs: Math.round(paint - started), memory, processes };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (value) => `${value.toFixed(1)} MiB`;
const results = { hub: [], minimal: [] };
for (let round = 1; round <= rounds; round += 1) {
  results.hub.push(await measure(path.join(bin, 'orvane-hub'), []));
  results.minimal.push(await measure(path.join(bin, 'minimal-webengine'), [frontEnd]));
  const account = (r) => `${r.firstPaintMs} ms, ${mib(r.memory.total)} (own process ${mib(r.memory.own)}, ` +
    `web engine ${mib(r.memory.engine)} in ${r.processes - 1} processes)`;
  console.log(`round ${round}: hub ${account(results.hub.at(-1))}; minimal ${account(results.minimal.at(-1))}`);
}
// Each figure is the median of its own rounds, so the parts need not add up to the total exactly.
const medians = (r) => ({
  paint: median(r.map((x) => x.firstPaintMs)),
  total: median(r.map((x) => x.memory.total)),
  own: median(r.map((x) => x.memory.own)),
  engine: median(r.map((x) => x.memory.engine)),
});
const hub = medians(results.hub);
const floor = medians(results.minimal);
const idle = `${idleMs / 1000} s idle`;
const lines = [
  ['cold start to first paint', `${hub.paint} ms`, `${floor.paint} ms`, hub.paint / floor.paint],
  [`memory after ${idle} (PSS, all processes)`, mib(hub.total), mib(floor.total), hub.total / floor.total],
  [`memory after ${idle}: own process`, mib(hub.own), mib(floor.own), hub.own / floor.own],
  [`memory after ${idle}: web engine processes`, mib(hub.engine), mib(floor.engine), hub.engine / floor.engine],
];
console.log(`\nmedian of ${rounds} rounds`.padEnd(48) + 'Orvane Hub'.padStart(12) + 'minimal window'.padStart(16) +
  'hub / minimal'.padStart(15));
for (const [what, h, m, ratio] of lines)
  console.log(what.padEnd(48) + h.padStart(12) + m.padStart(16) + `${ratio.toFixed(2)} x`.padStart(15));
console.log(`\nthe own process by kind of mapping (median of ${rounds} rounds, PSS)`);
for (const kind of kinds) {
  const [h, m] = [results.hub, results.minimal].map((r) => median(r.map((x) => x.memory.ownKinds[kind])));
  console.log(`  ${kind}`.padEnd(48) + mib(h).padStart(12) + mib(m).padStart(16));
}
// Rows for the table of `make bench`: what, the hub's figure, the floor, the floor's figure, the ratio.
for (const [what, h, m, ratio] of lines)
  console.log(['row', what, h, 'bare Qt WebEngine window', m, ratio.toFixed(2)].join('\t'));
