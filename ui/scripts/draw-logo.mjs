// Draws the hub's mark into public/brand/logo-yellow.svg: a ring crossed by a waveform. The mark is
// one path filled by the even-odd rule, so the wave shows solid inside the ring's opening and as a
// cut where it passes through the ring itself. Re-run with `node scripts/draw-logo.mjs`.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const SIZE = 64;
const C = SIZE / 2;
const OUTER = 28;
const INNER = 17;
const HALF_BAND = 2; // half the wave's thickness
const WAVE_START = C - 23; // the wave ends inside the ring, never outside it
const WAVE_END = C + 23;
const AMPLITUDE = 9.5;

const fmt = (n) => {
  const s = n.toFixed(2).replace(/\.?0+$/, "");
  return s === "-0" ? "0" : s;
};

// Flat where it crosses the ring, one full swing inside the opening; the sine window keeps the
// joins level and the swing symmetric.
function centre(x) {
  const t = (x - (C - INNER)) / (2 * INNER);
  if (t <= 0 || t >= 1) return C;
  return C - AMPLITUDE * Math.sin(2 * Math.PI * t) * Math.sin(Math.PI * t);
}

// One side of the band: the centre line moved along its normal.
function side(sign, steps) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const x = WAVE_START + ((WAVE_END - WAVE_START) * i) / steps;
    const h = 0.01;
    const dy = (centre(x + h) - centre(x - h)) / (2 * h);
    const len = Math.hypot(1, dy);
    points.push([x + (sign * HALF_BAND * dy) / len, centre(x) - (sign * HALF_BAND) / len]);
  }
  return points;
}

// Catmull-Rom through the points, written as cubic Bézier segments (the first point is already current).
function curveThrough(points) {
  let d = "";
  for (let i = 0; i < points.length - 1; i++) {
    const p0 = points[Math.max(0, i - 1)];
    const p1 = points[i];
    const p2 = points[i + 1];
    const p3 = points[Math.min(points.length - 1, i + 2)];
    const c1 = [p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6];
    const c2 = [p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6];
    d += `C${fmt(c1[0])} ${fmt(c1[1])} ${fmt(c2[0])} ${fmt(c2[1])} ${fmt(p2[0])} ${fmt(p2[1])}`;
  }
  return d;
}

function circle(r) {
  return `M${fmt(C - r)} ${fmt(C)}A${r} ${r} 0 1 0 ${fmt(C + r)} ${fmt(C)}A${r} ${r} 0 1 0 ${fmt(C - r)} ${fmt(C)}Z`;
}

export function logoPath() {
  const top = side(1, 32);
  const bottom = side(-1, 32).reverse();
  const start = top[0];
  const band =
    `M${fmt(start[0])} ${fmt(start[1])}` +
    curveThrough(top) +
    `A${HALF_BAND} ${HALF_BAND} 0 0 1 ${fmt(bottom[0][0])} ${fmt(bottom[0][1])}` +
    curveThrough(bottom) +
    `A${HALF_BAND} ${HALF_BAND} 0 0 1 ${fmt(start[0])} ${fmt(start[1])}Z`;
  return circle(OUTER) + circle(INNER) + band;
}

export function logoSvg() {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 ${SIZE} ${SIZE}">` +
    `<path fill="#fdfd53" fill-rule="evenodd" d="${logoPath()}"/></svg>\n`
  );
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const target = new URL("../public/brand/logo-yellow.svg", import.meta.url);
  writeFileSync(target, logoSvg());
}
