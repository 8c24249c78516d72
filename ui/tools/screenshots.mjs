// Takes a screenshot of each screen of the built page (ui/dist, or HUB_UI_DIST) with headless
// Chromium, under the release content security policy and a fake bridge:
// `npm run build && npm run screenshots`. Writes PNG files to build/ui-screenshots/ at the top of the
// tree, and fails when the page logs anything (a policy violation or a script error included).
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { consoleLines, runChromium, servePage } from "./headless.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.HUB_UI_DIST ?? resolve(here, "../dist"));
const output = resolve(here, "../../build/ui-screenshots");
const SCENARIOS = [
  "welcome",
  "workspace",
  "offline",
  "unavailable",
  "starting",
  "explore",
  "details",
  "installing",
  "updates",
  "hub-downloading",
  "settings-account",
  "settings-about",
];

if (!existsSync(join(dist, "index.html"))) throw new Error("build the page first: npm run build");
mkdirSync(output, { recursive: true });
const server = await servePage(dist, [join(here, "fake-bridge.js")]);
let problems = 0;
try {
  for (const scenario of SCENARIOS) {
    const file = join(output, `${scenario}.png`);
    const { log } = await runChromium(
      ["--virtual-time-budget=5000", `--screenshot=${file}`],
      `http://127.0.0.1:${server.address().port}/?scenario=${scenario}`,
    );
    for (const line of consoleLines(log)) {
      problems += 1;
      console.error(`${scenario}: ${line}`);
    }
    console.log(file);
  }
} finally {
  server.close();
}
if (problems > 0) process.exit(1);
