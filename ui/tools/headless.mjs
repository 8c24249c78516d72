// Shared by the screenshot and browser-check tools: a loopback server for a built page under the
// release content security policy, with extra scripts placed before the bundle, and headless Chromium.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, extname, join, normalize } from "node:path";

// The release policy, without the framework's command-channel sources (the fake bridge needs none).
export const RELEASE_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "font-src 'self'",
  "img-src 'self' data: https:",
  "connect-src 'self'",
  "object-src 'none'",
  "frame-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".webp": "image/webp",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
};

export function chromiumPath() {
  for (const candidate of [process.env.CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"]) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error("headless Chromium is needed (Debian package chromium)");
}

// Serves `dist` on 127.0.0.1; each of `scripts` (files) is served from "/" + its name and loaded as a
// classic script at the top of the page, so it runs before the module bundle, like the marker the
// hub injects. Resolves with the server once it listens.
export function servePage(dist, scripts) {
  const extra = new Map(scripts.map((file) => [`/${basename(file)}`, readFileSync(file)]));
  const tags = [...extra.keys()].map((path) => `<script src="${path}"></script>`).join("\n    ");
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    if (extra.has(path)) {
      response.writeHead(200, { "Content-Type": TYPES[".js"] });
      response.end(extra.get(path));
      return;
    }
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    let body = readFileSync(file);
    if (file.endsWith("index.html")) body = Buffer.from(body.toString().replace("<head>", `<head>\n    ${tags}`));
    response.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": RELEASE_POLICY,
    });
    response.end(body);
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready(server)));
}

// Runs headless Chromium on a fresh profile with `extra` arguments and the address last; resolves
// with its standard output and its log (standard error, which carries the page's console).
export function runChromium(extra, url) {
  const profile = mkdtempSync(join(tmpdir(), "hub-chromium-"));
  const args = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
    "--disable-sync",
    "--hide-scrollbars",
    "--enable-logging=stderr",
    "--v=0",
    `--user-data-dir=${profile}`,
    "--window-size=1180,800",
    ...extra,
    url,
  ];
  return new Promise((done, fail) => {
    const child = spawn(chromiumPath(), args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    let log = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (log += chunk));
    child.on("error", fail);
    child.on("close", (status) => {
      rmSync(profile, { recursive: true, force: true });
      if (status !== 0) fail(new Error(`chromium ended with ${status}:\n${log}`));
      else done({ output, log });
    });
  });
}

// Lines of the page's console: script errors, policy violations and anything the page logged.
export function consoleLines(log) {
  return log.split("\n").filter((line) => /:CONSOLE[:(]|Content Security Policy|Uncaught/.test(line));
}
