// Renders the built-in product pictures into public/products: six views of the velmora line
// (instrument panels of QUILLET and BRINDLE on a light studio floor) at 320, 640 and 1600 pixels
// wide, and a window of the tamsel plug-in at 720 by 560. Every picture is drawn here as SVG and
// rasterised with sharp; the lettering uses the hub's own fonts from public/fonts, so run
// scripts/copy-fonts.mjs first. Re-run with `node scripts/render-products.mjs`.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import wawoff2 from "wawoff2";

const PUBLIC = fileURLToPath(new URL("../public/", import.meta.url));

export const VELMORA_WIDTHS = [320, 640, 1600];
export const VELMORA_SIZE = { width: 1600, height: 1125 };
export const TAMSEL_SIZE = { width: 720, height: 560 };

const DISPLAY = "Space Grotesk Light, Space Grotesk";
const BODY = "IBM Plex Sans";

const INK = {
  floor: "#e7e7e7",
  body: "#131313",
  deep: "#0a0a0a",
  raised: "#1c1c1c",
  raised2: "#262626",
  line: "#ffffff14",
  lineStrong: "#ffffff29",
  text: "#f5f5f2",
  muted: "#9c9c96",
  accent: "#fdfd53",
  accentSoft: "#fdfd531f",
};

// ---- SVG helpers ---------------------------------------------------------------------------------

const num = (n) => (Number.isInteger(n) ? String(n) : n.toFixed(2).replace(/\.?0+$/, ""));

function el(tag, attrs = {}, ...children) {
  const list = Object.entries(attrs)
    .filter(([, v]) => v !== undefined && v !== null && v !== false)
    .map(([k, v]) => ` ${k}="${typeof v === "number" ? num(v) : String(v).replace(/&/g, "&amp;").replace(/"/g, "&quot;")}"`)
    .join("");
  const inner = children.flat(Infinity).filter((c) => c !== undefined && c !== null && c !== false).join("");
  return inner === "" ? `<${tag}${list}/>` : `<${tag}${list}>${inner}</${tag}>`;
}

const g = (attrs, ...children) => el("g", attrs, ...children);
const rect = (x, y, w, h, attrs = {}) => el("rect", { x, y, width: w, height: h, ...attrs });
const circle = (cx, cy, r, attrs = {}) => el("circle", { cx, cy, r, ...attrs });
const path = (d, attrs = {}) => el("path", { d, ...attrs });
const escapeText = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function text(x, y, content, { size = 14, weight = 400, fill = INK.text, anchor = "start", spacing = 0, family = BODY, opacity } = {}) {
  return el(
    "text",
    {
      x,
      y,
      "font-family": family,
      "font-size": size,
      "font-weight": weight,
      fill,
      "text-anchor": anchor,
      "letter-spacing": spacing || undefined,
      opacity,
    },
    escapeText(content),
  );
}

const label = (x, y, content, opts = {}) =>
  text(x, y, content.toUpperCase(), { size: 13, weight: 500, fill: INK.muted, anchor: "middle", spacing: 2, ...opts });

function svg(width, height, defs, ...body) {
  return el("svg", { xmlns: "http://www.w3.org/2000/svg", width, height, viewBox: `0 0 ${width} ${height}` }, el("defs", {}, defs), body);
}

function polar(cx, cy, r, degrees) {
  const a = ((degrees - 90) * Math.PI) / 180;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
}

function arc(cx, cy, r, from, to) {
  const [x0, y0] = polar(cx, cy, r, from);
  const [x1, y1] = polar(cx, cy, r, to);
  const large = Math.abs(to - from) > 180 ? 1 : 0;
  return `M${num(x0)} ${num(y0)}A${num(r)} ${num(r)} 0 ${large} 1 ${num(x1)} ${num(y1)}`;
}

// A small deterministic random source, so that a re-run draws the same pictures.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// ---- Shared definitions -----------------------------------------------------------------------------

const stops = (list) => list.map(([offset, color]) => el("stop", { offset, "stop-color": color }));
const vertical = (id, ...list) => el("linearGradient", { id, x1: 0, y1: 0, x2: 0, y2: 1 }, stops(list));
const radial = (id, centre, ...list) => el("radialGradient", { id, ...centre }, stops(list));

const DEFS = [
  radial("floor", { cx: "50%", cy: "42%", r: "75%" }, [0, "#f3f3f1"], [0.6, INK.floor], [1, "#d5d5d2"]),
  vertical("panel", [0, "#1e1e1e"], [0.12, "#161616"], [1, "#0f0f0f"]),
  vertical("edge", [0, "#2b2b2b"], [1, "#050505"]),
  radial("knob", { cx: "38%", cy: "30%", r: "80%" }, [0, "#3a3a3a"], [0.55, "#1d1d1d"], [1, "#0b0b0b"]),
  vertical("pad", [0, "#2a2a2a"], [1, "#1a1a1a"]),
  vertical("padLit", [0, "#ffffa0"], [1, INK.accent]),
  vertical("screen", [0, "#0d0d0c"], [1, "#050505"]),
  el("filter", { id: "shadow", x: "-20%", y: "-20%", width: "140%", height: "160%" }, el("feGaussianBlur", { stdDeviation: 28 })),
  el("filter", { id: "softShadow", x: "-20%", y: "-20%", width: "140%", height: "160%" }, el("feGaussianBlur", { stdDeviation: 8 })),
  el("filter", { id: "glow", x: "-50%", y: "-50%", width: "200%", height: "200%" }, el("feGaussianBlur", { stdDeviation: 14 })),
  el("filter", { id: "far", x: "-10%", y: "-10%", width: "120%", height: "120%" }, el("feGaussianBlur", { stdDeviation: 2.5 })),
];

// A velmora picture: the light studio floor and what stands on it.
function studio(...content) {
  const { width, height } = VELMORA_SIZE;
  return svg(width, height, DEFS, rect(0, 0, width, height, { fill: "url(#floor)" }), content);
}

// The body of an instrument: its shadow on the floor, its edge and its face.
function device(x, y, w, h, { radius = 28, depth = 22 } = {}) {
  return g(
    {},
    el("ellipse", { cx: x + w / 2, cy: y + h + depth + 6, rx: w * 0.52, ry: 34, fill: "#000", opacity: 0.32, filter: "url(#shadow)" }),
    rect(x + 6, y + depth * 0.6, w - 12, h + depth * 0.4, { rx: radius, fill: "#000", opacity: 0.25, filter: "url(#softShadow)" }),
    rect(x, y + depth, w, h, { rx: radius, fill: "url(#edge)" }),
    rect(x, y, w, h, { rx: radius, fill: "url(#panel)" }),
    rect(x + 0.75, y + 0.75, w - 1.5, h - 1.5, { rx: radius - 0.75, fill: "none", stroke: "#ffffff1f", "stroke-width": 1.5 }),
  );
}

function wordmark(x, y, name, size = 30) {
  return g(
    {},
    circle(x + 9, y - size * 0.34, 9, { fill: INK.accent }),
    text(x + 30, y, name, { size, weight: 600, family: DISPLAY, spacing: size * 0.22 }),
  );
}

function knob(cx, cy, r, value, caption, { ring = true, captionGap = 30 } = {}) {
  const start = -135;
  const end = start + 270 * value;
  const [px, py] = polar(cx, cy, r * 0.62, end);
  const [qx, qy] = polar(cx, cy, r * 0.22, end);
  return g(
    {},
    ring ? path(arc(cx, cy, r + 12, -135, 135), { fill: "none", stroke: "#ffffff17", "stroke-width": 4, "stroke-linecap": "round" }) : "",
    ring && value > 0.005 ? path(arc(cx, cy, r + 12, start, end), { fill: "none", stroke: INK.accent, "stroke-width": 4, "stroke-linecap": "round" }) : "",
    circle(cx, cy + r * 0.12, r, { fill: "#000", opacity: 0.55, filter: "url(#softShadow)" }),
    circle(cx, cy, r, { fill: "url(#knob)" }),
    circle(cx, cy, r - 1, { fill: "none", stroke: "#ffffff1c", "stroke-width": 1.5 }),
    circle(cx, cy, r * 0.74, { fill: "none", stroke: "#00000066", "stroke-width": 2 }),
    path(`M${num(qx)} ${num(qy)}L${num(px)} ${num(py)}`, { stroke: INK.text, "stroke-width": Math.max(3, r * 0.09), "stroke-linecap": "round" }),
    caption ? label(cx, cy + r + captionGap, caption, { size: Math.max(12, r * 0.3) }) : "",
  );
}

function fader(x, y, h, value, caption) {
  const capY = y + (1 - value) * (h - 34);
  return g(
    {},
    rect(x - 3, y, 6, h, { rx: 3, fill: "#050505", stroke: "#ffffff12" }),
    rect(x - 3, capY + 17, 6, y + h - capY - 17, { rx: 3, fill: INK.accent, opacity: 0.85 }),
    ...Array.from({ length: 9 }, (_, i) => rect(x + 14, y + 8 + (i * (h - 16)) / 8, i % 4 === 0 ? 12 : 7, 1.5, { fill: "#ffffff2a" })),
    rect(x - 22, capY + 4, 44, 34, { rx: 6, fill: "#000", opacity: 0.5, filter: "url(#softShadow)" }),
    rect(x - 22, capY, 44, 34, { rx: 6, fill: "url(#knob)", stroke: "#ffffff24" }),
    rect(x - 14, capY + 16, 28, 2.5, { rx: 1.25, fill: INK.text }),
    caption ? label(x, y + h + 32, caption) : "",
  );
}

function meter(x, y, w, h, level, segments = 24) {
  const gap = 3;
  const seg = (h - gap * (segments - 1)) / segments;
  const lit = Math.round(level * segments);
  return g(
    {},
    rect(x - 4, y - 4, w + 8, h + 8, { rx: 5, fill: "#050505" }),
    ...Array.from({ length: segments }, (_, i) => {
      const on = i < lit;
      const hot = i >= segments - 3;
      return rect(x, y + h - (i + 1) * seg - i * gap, w, seg, {
        rx: 1.5,
        fill: on ? (hot ? "#ffffff" : INK.accent) : "#ffffff10",
        opacity: on && !hot ? 0.55 + (0.45 * i) / segments : undefined,
      });
    }),
  );
}

function screen(x, y, w, h, ...content) {
  return g(
    {},
    rect(x - 6, y - 6, w + 12, h + 12, { rx: 16, fill: "#050505" }),
    rect(x, y, w, h, { rx: 11, fill: "url(#screen)", stroke: "#ffffff14" }),
    ...Array.from({ length: 5 }, (_, i) => rect(x + (w * (i + 1)) / 6, y + 10, 1, h - 20, { fill: "#ffffff08" })),
    ...Array.from({ length: 3 }, (_, i) => rect(x + 10, y + (h * (i + 1)) / 4, w - 20, 1, { fill: "#ffffff08" })),
    content,
  );
}

// A waveform as a filled envelope, mirrored about its centre line.
function waveform(x, y, w, h, seed, { bars = 120, color = INK.accent, markers = [] } = {}) {
  const rnd = random(seed);
  const mid = y + h / 2;
  const step = w / bars;
  const parts = [];
  let energy = 0;
  for (let i = 0; i < bars; i++) {
    const t = i / bars;
    if (markers.some((m) => Math.abs(t - m) < 0.5 / bars)) energy = 1;
    energy = Math.max(0.12, energy * 0.93);
    const a = Math.min(1, energy * (0.55 + 0.45 * rnd())) * (h / 2 - 4);
    parts.push(rect(x + i * step + step * 0.2, mid - a, step * 0.6, a * 2, { rx: step * 0.3, fill: color, opacity: 0.4 + 0.6 * energy }));
  }
  return g(
    {},
    parts,
    ...markers.map((m) => rect(x + m * w - 1, y + 4, 2, h - 8, { fill: INK.text, opacity: 0.75 })),
  );
}

function pad(x, y, s, { lit = false, glow = false, caption } = {}) {
  return g(
    {},
    glow ? rect(x - 10, y - 10, s + 20, s + 20, { rx: 22, fill: INK.accent, opacity: 0.45, filter: "url(#glow)" }) : "",
    rect(x, y + 6, s, s, { rx: 14, fill: "#050505" }),
    rect(x, y, s, s, { rx: 14, fill: lit ? "url(#padLit)" : "url(#pad)" }),
    rect(x + 1, y + 1, s - 2, s - 2, { rx: 13, fill: "none", stroke: lit ? "#ffffffaa" : "#ffffff1e", "stroke-width": 1.5 }),
    caption ? text(x + 14, y + s - 14, caption.toUpperCase(), { size: Math.max(11, s * 0.1), weight: 600, spacing: 1.5, fill: lit ? "#1b1b00" : INK.muted }) : "",
  );
}

function keyboard(x, y, w, h, lit = []) {
  const whites = Math.round(w / 42);
  const kw = w / whites;
  const parts = [rect(x - 8, y - 8, w + 16, h + 16, { rx: 14, fill: "#050505" })];
  for (let i = 0; i < whites; i++) {
    const on = lit.includes(`w${i}`);
    parts.push(rect(x + i * kw + 1.5, y, kw - 3, h, { rx: 5, fill: on ? INK.accent : "#e9e9e4" }));
    parts.push(rect(x + i * kw + 1.5, y + h - 10, kw - 3, 10, { rx: 5, fill: "#000", opacity: on ? 0.12 : 0.1 }));
  }
  const pattern = [1, 1, 0, 1, 1, 1, 0];
  for (let i = 0; i < whites - 1; i++) {
    if (!pattern[i % 7]) continue;
    const on = lit.includes(`b${i}`);
    parts.push(rect(x + (i + 1) * kw - kw * 0.3, y, kw * 0.6, h * 0.6, { rx: 4, fill: on ? INK.accent : "#151515", stroke: "#000" }));
  }
  return g({}, parts);
}

function button(x, y, w, h, caption, { on = false, size = 14 } = {}) {
  return g(
    {},
    rect(x, y, w, h, { rx: h / 2, fill: on ? INK.accent : INK.raised, stroke: on ? "none" : "#ffffff1f" }),
    text(x + w / 2, y + h / 2 + size * 0.36, caption, { size, weight: 600, anchor: "middle", fill: on ? "#111" : INK.text, spacing: 1 }),
  );
}

// Play, record and stop, one above the other, play lit.
function transport(cx, top, step) {
  const round = (y, on) => circle(cx, y, 24, { fill: on ? INK.accent : INK.raised, stroke: on ? "none" : "#ffffff1f" });
  return g(
    {},
    rect(cx - 36, top - 36, 72, step * 2 + 72, { rx: 36, fill: INK.deep, stroke: "#ffffff10" }),
    round(top, true),
    path(`M${cx - 6} ${top - 10}L${cx + 10} ${top}L${cx - 6} ${top + 10}Z`, { fill: "#111" }),
    round(top + step, false),
    circle(cx, top + step, 8, { fill: "#ff6b5a" }),
    round(top + 2 * step, false),
    rect(cx - 8, top + 2 * step - 8, 16, 16, { rx: 2, fill: INK.text }),
  );
}

const channelLabels = (left, right, y, size) => [
  text(left, y, "L", { size, weight: 600, fill: INK.muted, anchor: "middle" }),
  text(right, y, "R", { size, weight: 600, fill: INK.muted, anchor: "middle" }),
];

// The whole instrument seen from the front: its body, name, line name and the rule under them.
function frontPanel(name, W, H) {
  return g(
    {},
    device(0, 0, W, H),
    wordmark(44, 62, name),
    text(W - 44, 60, "VELMORA", { size: 14, weight: 600, fill: INK.muted, anchor: "end", spacing: 5 }),
    rect(40, 100, W - 80, 1.5, { fill: INK.line }),
  );
}

// ---- QUILLET --------------------------------------------------------------------------------------

const CHORD_KEYS = ["w0", "w2", "w4", "w6", "w8"]; // C E G B D across the first octave and a half

function quilletPanel() {
  const W = 1240;
  const H = 700;
  const parts = [frontPanel("QUILLET", W, H)];
  parts.push(rect(470, 30, 300, 44, { rx: 22, fill: INK.deep, stroke: "#ffffff1a" }));
  parts.push(text(620, 58, "Glass Chords", { size: 17, weight: 500, anchor: "middle" }));
  parts.push(path("M492 52l8 -7v14z", { fill: INK.muted }), path("M748 52l-8 -7v14z", { fill: INK.muted }));

  // Chord display
  parts.push(
    screen(
      50,
      130,
      400,
      210,
      text(80, 200, "Cmaj9", { size: 58, weight: 500, family: DISPLAY }),
      text(82, 236, "C  E  G  B  D", { size: 18, weight: 500, fill: INK.muted, spacing: 3 }),
      ...[0, 1, 2, 3, 4, 5, 6].map((i) => rect(80 + i * 48, 282, 38, 30, { rx: 6, fill: i === 0 ? INK.accent : "#ffffff12" })),
      ...["I", "ii", "iii", "IV", "V", "vi", "vii"].map((c, i) => text(99 + i * 48, 303, c, { size: 14, weight: 600, anchor: "middle", fill: i === 0 ? "#111" : INK.muted })),
    ),
  );

  // Knobs, two rows of four
  const knobs = [
    ["Rate", 0.62],
    ["Gate", 0.45],
    ["Swing", 0.3],
    ["Octave", 0.5],
    ["Spread", 0.72],
    ["Strum", 0.2],
    ["Voicing", 0.56],
    ["Mix", 0.85],
  ];
  knobs.forEach(([name, v], i) => parts.push(knob(560 + (i % 4) * 170, 168 + Math.floor(i / 4) * 132, 36, v, name)));

  // Arp lane
  const steps = [0.9, 0.35, 0.6, 0.35, 0.8, 0.35, 0.6, 0, 0.9, 0.4, 0.7, 0.35, 0.85, 0, 0.6, 0.5];
  parts.push(rect(50, 392, W - 100, 96, { rx: 12, fill: INK.deep, stroke: "#ffffff10" }));
  parts.push(text(72, 418, "ARP", { size: 12, weight: 600, fill: INK.muted, spacing: 2 }));
  steps.forEach((v, i) => {
    const bx = 150 + i * 65;
    parts.push(rect(bx, 408, 48, 66, { rx: 6, fill: "#ffffff08" }));
    if (v > 0) parts.push(rect(bx, 408 + 66 * (1 - v), 48, 66 * v, { rx: 6, fill: INK.accent, opacity: i === 4 ? 1 : 0.35 + v * 0.5 }));
  });

  parts.push(keyboard(58, 530, W - 116, 130, CHORD_KEYS));
  return g({}, parts);
}

function quilletOverview() {
  return studio(g({ transform: "translate(180 180)" }, quilletPanel()));
}

function quilletControls() {
  const rows = [
    [
      ["Rate", 0.62],
      ["Gate", 0.45],
      ["Swing", 0.3],
    ],
    [
      ["Spread", 0.72],
      ["Strum", 0.2],
      ["Voicing", 0.56],
    ],
  ];
  // A close look at the knob block, as if the camera sat low and to the left; the far row is out of focus.
  const face = g(
    {},
    device(0, 0, 1500, 1000, { radius: 40, depth: 30 }),
    text(70, 84, "PERFORMANCE", { size: 20, weight: 600, fill: INK.muted, spacing: 6 }),
    rect(60, 116, 1380, 2, { fill: INK.line }),
    rows[0].map(([n, v], i) => knob(300 + i * 450, 330, 110, v, n, { captionGap: 64 })),
    g({ filter: "url(#far)" }, rows[1].map(([n, v], i) => knob(300 + i * 450, 740, 110, v, n, { captionGap: 64 }))),
  );
  return studio(
    g({ transform: "translate(150 170) matrix(0.86 -0.06 0.07 0.8 0 0)" }, face),
  );
}

function quilletChordArp() {
  const chords = ["I", "ii", "iii", "IV", "V", "vi", "vii°"];
  const names = ["Cmaj9", "Dm9", "Em7", "Fmaj7", "G6", "Am9", "Bø7"];
  const modes = ["Up", "Down", "Up/Down", "Random", "Chord"];
  const rnd = random(7);
  const grid = [];
  const cols = 16;
  const rowsN = 5;
  for (let r = 0; r < rowsN; r++) {
    for (let c = 0; c < cols; c++) {
      const on = (c + r * 3) % 5 === 0 || ((c * 7 + r) % 11 === 0 && rnd() > 0.3);
      const playing = c === 6;
      grid.push(rect(100 + c * 76, 470 + r * 62, 64, 50, { rx: 8, fill: on ? INK.accent : playing ? "#ffffff1c" : "#ffffff0d", opacity: on ? (playing ? 1 : 0.8) : undefined }));
    }
  }
  const face = g(
    {},
    device(0, 0, 1420, 880, { radius: 34, depth: 22 }),
    wordmark(56, 78, "QUILLET", 28),
    text(1364, 76, "CHORD & ARP", { size: 15, weight: 600, fill: INK.muted, anchor: "end", spacing: 4 }),
    rect(50, 112, 1320, 2, { fill: INK.line }),
    chords.map((c, i) =>
      g(
        {},
        rect(100 + i * 176, 150, 156, 150, { rx: 16, fill: i === 3 ? "url(#padLit)" : "url(#pad)", stroke: i === 3 ? "none" : "#ffffff1c" }),
        text(178 + i * 176, 222, c, { size: 40, weight: 500, family: DISPLAY, anchor: "middle", fill: i === 3 ? "#111" : INK.text }),
        text(178 + i * 176, 268, names[i], { size: 16, weight: 500, anchor: "middle", fill: i === 3 ? "#333300" : INK.muted }),
      ),
    ),
    rect(100 + 3 * 176 - 12, 138, 180, 174, { rx: 24, fill: INK.accent, opacity: 0.22, filter: "url(#glow)" }),
    modes.map((m, i) => button(100 + i * 150, 360, 134, 44, m, { on: i === 2 })),
    text(1320, 390, "1/16  ·  120 BPM", { size: 17, weight: 500, fill: INK.muted, anchor: "end", spacing: 1 }),
    grid,
    rect(100 + 6 * 76 - 6, 458, 76, 324, { rx: 12, fill: "none", stroke: INK.text, "stroke-opacity": 0.5, "stroke-width": 2 }),
  );
  return studio(g({ transform: "translate(90 120)" }, face));
}

// ---- BRINDLE --------------------------------------------------------------------------------------

const PAD_NAMES = ["Kick", "Snare", "Clap", "Rim", "Hat", "Open", "Tom", "Perc", "Shaker", "Tamb", "Cow", "Ride", "Crash", "Chant", "Vox", "Riser"];

function brindlePanel() {
  const W = 1240;
  const H = 720;
  const parts = [frontPanel("BRINDLE", W, H)];
  const lit = new Set([0, 5, 10]);
  for (let i = 0; i < 16; i++) {
    const c = i % 4;
    const r = Math.floor(i / 4);
    parts.push(pad(50 + c * 132, 130 + r * 140, 116, { lit: lit.has(i), glow: i === 5, caption: PAD_NAMES[i] }));
  }
  parts.push(
    screen(
      620,
      130,
      430,
      220,
      waveform(640, 150, 390, 130, 11, { markers: [0.02, 0.27, 0.52, 0.77] }),
      text(640, 330, "SLICE 2 / 4", { size: 13, weight: 600, fill: INK.muted, spacing: 2 }),
      text(1030, 330, "Tape Break 94", { size: 15, weight: 500, anchor: "end" }),
    ),
  );
  parts.push(meter(1094, 128, 18, 224, 0.78), meter(1128, 128, 18, 224, 0.66));
  parts.push(channelLabels(1103, 1137, 380, 12));
  const knobs = [
    ["Pitch", 0.5],
    ["Decay", 0.68],
    ["Tone", 0.4],
    ["Drive", 0.25],
  ];
  knobs.forEach(([n, v], i) => parts.push(knob(668 + i * 112, 450, 30, v, n, { captionGap: 30 })));
  parts.push(fader(700, 560, 110, 0.7, ""), fader(812, 560, 110, 0.45, ""), fader(924, 560, 110, 0.85, ""), fader(1036, 560, 110, 0.3, ""));
  parts.push(transport(1156, 470, 64));
  return g({}, parts);
}

function brindleOverview() {
  return studio(g({ transform: "translate(180 170)" }, brindlePanel()));
}

// The pad block lying on the floor, seen from above and to the front: the face turned and
// foreshortened, the pads standing out of it, three of them lit.
function brindlePads() {
  const size = 230;
  const gap = 34;
  const margin = 100;
  const side = 4 * size + 3 * gap + 2 * margin;
  const lit = new Set([1, 6, 11]);
  const view = `translate(800 500) scale(0.8) scale(1 0.56) rotate(-24) translate(${-side / 2} ${-side / 2})`;
  // Thickness goes straight down on the picture, so it is drawn as the same shapes shifted there.
  const lifted = (shift, ...children) => g({ transform: `translate(0 ${shift})` }, g({ transform: view }, children));
  const origin = (i) => [margin + (i % 4) * (size + gap), margin + Math.floor(i / 4) * (size + gap)];
  const pads = Array.from({ length: 16 }, (_, i) => i);
  const padRect = (i, attrs) => {
    const [x, y] = origin(i);
    return rect(x, y, size, size, { rx: 26, ...attrs });
  };
  return studio(
    lifted(70, rect(-20, -20, side + 40, side + 40, { rx: 70, fill: "#000", opacity: 0.45, filter: "url(#shadow)" })),
    Array.from({ length: 22 }, (_, k) => 44 - 2 * k).map((d) => lifted(d, rect(0, 0, side, side, { rx: 56, fill: d > 38 ? "#030303" : "#0d0d0d" }))),
    lifted(0, rect(0, 0, side, side, { rx: 56, fill: "url(#panel)" }), rect(1.5, 1.5, side - 3, side - 3, { rx: 54.5, fill: "none", stroke: "#ffffff24", "stroke-width": 3 }), wordmark(margin, 66, "BRINDLE", 30)),
    [14, 10, 6].map((d) => lifted(-20 + d, pads.map((i) => padRect(i, { fill: "#060606" })))),
    lifted(-20, pads.filter((i) => lit.has(i)).map((i) => padRect(i, { fill: INK.accent, opacity: 0.55, filter: "url(#glow)" }))),
    lifted(
      -20,
      pads.map((i) => {
        const [x, y] = origin(i);
        const on = lit.has(i);
        return g(
          {},
          padRect(i, { fill: on ? "url(#padLit)" : "url(#pad)" }),
          padRect(i, { fill: "none", stroke: on ? "#ffffffb0" : "#ffffff22", "stroke-width": 3 }),
          text(x + 26, y + size - 30, PAD_NAMES[i].toUpperCase(), { size: 26, weight: 600, spacing: 3, fill: on ? "#1b1b00" : INK.muted }),
        );
      }),
    ),
  );
}

// The upper panel: the sample screen, the meters and the sound knobs, close up.
function brindleTop() {
  const face = g(
    {},
    device(0, 0, 1400, 860, { radius: 36, depth: 30 }),
    wordmark(60, 84, "BRINDLE", 32),
    text(1340, 82, "SAMPLE", { size: 16, weight: 600, fill: INK.muted, anchor: "end", spacing: 5 }),
    rect(50, 122, 1300, 2, { fill: INK.line }),
    screen(
      70,
      160,
      1060,
      380,
      waveform(100, 190, 1000, 250, 23, { bars: 160, markers: [0.01, 0.25, 0.5, 0.75] }),
      rect(100 + 0.25 * 1000, 190, 0.25 * 1000, 250, { fill: INK.accent, opacity: 0.08 }),
      text(100, 500, "SLICE 2 / 4", { size: 18, weight: 600, fill: INK.muted, spacing: 3 }),
      text(1100, 500, "Tape Break 94  ·  94 BPM", { size: 20, weight: 500, anchor: "end" }),
    ),
    meter(1190, 160, 30, 380, 0.82, 30),
    meter(1254, 160, 30, 380, 0.7, 30),
    channelLabels(1205, 1269, 580, 14),
    [
      ["Pitch", 0.5],
      ["Start", 0.25],
      ["Decay", 0.68],
      ["Tone", 0.4],
      ["Drive", 0.22],
      ["Level", 0.8],
    ].map(([n, v], i) => knob(150 + i * 210, 690, 50, v, n, { captionGap: 40 })),
  );
  return studio(g({ transform: "translate(100 110)" }, face));
}

// ---- TAMSEL ---------------------------------------------------------------------------------------

const TAMSEL = {
  back: "#251e23",
  panel: "#2f272d",
  panel2: "#3a3037",
  line: "#ffffff14",
  text: "#f4ecef",
  muted: "#a8959f",
  accent: "#ff9b7a",
  accent2: "#c9a7ff",
};

function tamselWindow() {
  const { width, height } = TAMSEL_SIZE;
  const parts = [rect(0, 0, width, height, { fill: TAMSEL.back })];
  // Title bar
  parts.push(rect(0, 0, width, 40, { fill: "#1d171b" }), rect(0, 40, width, 1, { fill: TAMSEL.line }));
  ["#ff5f57", "#febc2e", "#28c840"].forEach((c, i) => parts.push(circle(22 + i * 20, 20, 6, { fill: c, opacity: 0.85 })));
  parts.push(text(width / 2, 26, "Tamsel", { size: 13, weight: 500, fill: TAMSEL.muted, anchor: "middle" }));
  // Header
  parts.push(text(28, 84, "TAMSEL", { size: 22, weight: 600, family: DISPLAY, spacing: 5, fill: TAMSEL.text }));
  parts.push(text(162, 83, "dynamic tone shaper", { size: 13, fill: TAMSEL.muted }));
  parts.push(rect(470, 62, 222, 30, { rx: 15, fill: TAMSEL.panel, stroke: TAMSEL.line }));
  parts.push(text(581, 82, "Warm Bus Glue", { size: 13, weight: 500, fill: TAMSEL.text, anchor: "middle" }));
  // Spectrum with an equaliser curve
  const sx = 28;
  const sy = 110;
  const sw = 664;
  const sh = 236;
  parts.push(rect(sx, sy, sw, sh, { rx: 12, fill: "#1b1519" }));
  for (let i = 1; i < 10; i++) parts.push(rect(sx + (sw * i) / 10, sy + 8, 1, sh - 16, { fill: "#ffffff0a" }));
  for (let i = 1; i < 5; i++) parts.push(rect(sx + 8, sy + (sh * i) / 5, sw - 16, 1, { fill: "#ffffff0a" }));
  const rnd = random(5);
  let spectrum = `M${sx} ${sy + sh}`;
  for (let i = 0; i <= 110; i++) {
    const t = i / 110;
    const base = 0.78 - 0.5 * Math.exp(-((t - 0.22) ** 2) / 0.02) - 0.22 * Math.exp(-((t - 0.55) ** 2) / 0.01) + 0.3 * t * t;
    const y = sy + sh * Math.min(0.97, Math.max(0.1, base + (rnd() - 0.5) * 0.06));
    spectrum += `L${num(sx + t * sw)} ${num(y)}`;
  }
  spectrum += `L${sx + sw} ${sy + sh}Z`;
  parts.push(path(spectrum, { fill: TAMSEL.accent2, opacity: 0.18, "clip-path": "url(#spectrum)" }));
  const curve = (t) => sy + sh * (0.5 - 0.16 * Math.exp(-((t - 0.18) ** 2) / 0.006) + 0.12 * Math.exp(-((t - 0.5) ** 2) / 0.004) - 0.2 * Math.exp(-((t - 0.84) ** 2) / 0.01));
  let eq = "";
  for (let i = 0; i <= 160; i++) {
    const t = i / 160;
    eq += `${i ? "L" : "M"}${num(sx + t * sw)} ${num(curve(t))}`;
  }
  parts.push(path(`${eq}L${sx + sw} ${sy + sh / 2}L${sx} ${sy + sh / 2}Z`, { fill: TAMSEL.accent, opacity: 0.12 }));
  parts.push(path(eq, { fill: "none", stroke: TAMSEL.accent, "stroke-width": 2.5, "stroke-linejoin": "round" }));
  [0.18, 0.5, 0.84].forEach((t, i) => {
    const cx = sx + t * sw;
    const cy = curve(t);
    parts.push(circle(cx, cy, 11, { fill: TAMSEL.back, stroke: TAMSEL.accent, "stroke-width": 2.5 }));
    parts.push(text(cx, cy + 4.5, String(i + 1), { size: 12, weight: 600, fill: TAMSEL.accent, anchor: "middle" }));
  });
  ["50", "200", "1k", "5k", "20k"].forEach((f, i) => parts.push(text(sx + 30 + i * 150, sy + sh - 10, f, { size: 11, fill: "#ffffff40" })));
  parts.push(rect(sx, sy, sw, sh, { rx: 12, fill: "none", stroke: TAMSEL.line }));
  // Knob strip
  parts.push(rect(28, 364, 664, 146, { rx: 12, fill: TAMSEL.panel, stroke: TAMSEL.line }));
  const knobs = [
    ["Input", 0.5],
    ["Glue", 0.66],
    ["Attack", 0.3],
    ["Release", 0.55],
    ["Color", 0.72],
    ["Output", 0.48],
  ];
  knobs.forEach(([n, v], i) => {
    const cx = 86 + i * 110;
    const cy = 424;
    const r = 26;
    const end = -135 + 270 * v;
    const [px, py] = polar(cx, cy, r * 0.6, end);
    parts.push(path(arc(cx, cy, r + 8, -135, 135), { fill: "none", stroke: "#ffffff14", "stroke-width": 3.5, "stroke-linecap": "round" }));
    parts.push(path(arc(cx, cy, r + 8, -135, end), { fill: "none", stroke: i === 1 ? TAMSEL.accent : TAMSEL.accent2, "stroke-width": 3.5, "stroke-linecap": "round" }));
    parts.push(circle(cx, cy, r, { fill: TAMSEL.panel2, stroke: "#ffffff1c" }));
    parts.push(path(`M${cx} ${cy}L${num(px)} ${num(py)}`, { stroke: TAMSEL.text, "stroke-width": 3, "stroke-linecap": "round" }));
    parts.push(text(cx, cy + r + 28, n.toUpperCase(), { size: 11, weight: 600, fill: TAMSEL.muted, anchor: "middle", spacing: 1.5 }));
  });
  // Footer
  parts.push(text(28, 538, "−3.2 dB GR", { size: 11, weight: 500, fill: TAMSEL.muted }));
  parts.push(rect(110, 531, 160, 5, { rx: 2.5, fill: "#ffffff12" }), rect(110, 531, 64, 5, { rx: 2.5, fill: TAMSEL.accent }));
  parts.push(text(692, 538, "OVERSAMPLE 2×", { size: 11, weight: 600, fill: TAMSEL.muted, anchor: "end", spacing: 1 }));
  const clip = el("clipPath", { id: "spectrum" }, rect(sx, sy, sw, sh, { rx: 12 }));
  return svg(width, height, [clip], parts);
}

// ---- Output --------------------------------------------------------------------------------------

export const VELMORA_VIEWS = {
  "quillet-overview": quilletOverview,
  "brindle-overview": brindleOverview,
  "quillet-controls": quilletControls,
  "quillet-chord-arp": quilletChordArp,
  "brindle-pads": brindlePads,
  "brindle-top": brindleTop,
};

// fontconfig, which draws the SVG lettering, cannot read woff2; it gets TrueType copies of the
// hub's fonts in a private folder and no system fonts, so every machine letters the same way.
async function loadSharpWithHubFonts() {
  const folder = mkdtempSync(join(tmpdir(), "hub-render-fonts-"));
  for (const name of ["plex", "space-grotesk"]) {
    const ttf = await wawoff2.decompress(readFileSync(join(PUBLIC, "fonts", `${name}.woff2`)));
    writeFileSync(join(folder, `${name}.ttf`), ttf);
  }
  writeFileSync(
    join(folder, "fonts.conf"),
    `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>${folder}</dir><cachedir>${folder}/cache</cachedir></fontconfig>\n`,
  );
  process.env.FONTCONFIG_FILE = join(folder, "fonts.conf");
  const { default: sharp } = await import("sharp");
  return { sharp, cleanUp: () => rmSync(folder, { recursive: true, force: true }) };
}

async function main() {
  const { sharp, cleanUp } = await loadSharpWithHubFonts();
  try {
    const velmora = join(PUBLIC, "products", "velmora");
    const tamsel = join(PUBLIC, "products", "tamsel");
    mkdirSync(velmora, { recursive: true });
    mkdirSync(tamsel, { recursive: true });
    for (const [file, draw] of Object.entries(VELMORA_VIEWS)) {
      const full = await sharp(Buffer.from(draw())).png().toBuffer();
      for (const width of VELMORA_WIDTHS) {
        const height = Math.round((width * VELMORA_SIZE.height) / VELMORA_SIZE.width);
        await sharp(full)
          .resize(width, height, { kernel: "lanczos3" })
          .webp({ quality: 80, effort: 6, smartSubsample: true })
          .toFile(join(velmora, `${file}-${width}.webp`));
      }
    }
    await sharp(Buffer.from(tamselWindow()))
      .png({ palette: true, colours: 128, dither: 0.6, compressionLevel: 9, effort: 10 })
      .toFile(join(tamsel, "ui.png"));
  } finally {
    cleanUp();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
