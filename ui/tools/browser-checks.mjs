// Builds the page into a temporary folder and runs page-checks.js in headless Chromium under the
// release content security policy, with and without reduced motion. Exits non-zero on a failure.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { consoleLines, runChromium, servePage } from "./headless.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = mkdtempSync(join(tmpdir(), "hub-ui-dist-"));
let failed = false;
try {
  const build = spawnSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", dist, "--emptyOutDir"], {
    cwd: resolve(here, ".."),
    stdio: "inherit",
  });
  if (build.status !== 0) throw new Error("the page did not build");

  const server = await servePage(dist, [join(here, "fake-bridge.js"), join(here, "page-checks.js")]);
  try {
    for (const [name, flags, query] of [
      ["full motion", [], ""],
      ["reduced motion", ["--force-prefers-reduced-motion"], "&motion=reduced"],
    ]) {
      const { output, log } = await runChromium(
        ["--virtual-time-budget=5000", "--dump-dom", ...flags],
        `http://127.0.0.1:${server.address().port}/?scenario=workspace${query}`,
      );
      const title = /<title>([^<]*)<\/title>/.exec(output)?.[1] ?? "no page";
      const passed = title === "PASS" && consoleLines(log).length === 0;
      failed ||= !passed;
      console.log(`${passed ? "ok" : "FAILED"}  page checks, ${name}${passed ? "" : `: ${title}`}`);
      for (const line of consoleLines(log)) console.log(`  ${line}`);
    }
  } finally {
    server.close();
  }
} finally {
  rmSync(dist, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
