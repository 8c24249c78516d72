// Copies the two variable fonts (Latin subset, upright, every weight) and their licence texts from
// the font packages into public/fonts, under the names the page and the stylesheet use. The copies
// are committed, so a build needs no font package; re-run `node scripts/copy-fonts.mjs` after
// updating a package.
import { copyFileSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);

// source package, file inside it, name under public/fonts
export const FONT_FILES = [
  ["@fontsource-variable/ibm-plex-sans", "files/ibm-plex-sans-latin-wght-normal.woff2", "plex.woff2"],
  ["@fontsource-variable/ibm-plex-sans", "LICENSE", "OFL.txt"],
  ["@fontsource-variable/space-grotesk", "files/space-grotesk-latin-wght-normal.woff2", "space-grotesk.woff2"],
  ["@fontsource-variable/space-grotesk", "LICENSE", "OFL-SpaceGrotesk.txt"],
];

export function packageFile(pkg, file) {
  return join(dirname(require.resolve(`${pkg}/package.json`)), file);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const target = fileURLToPath(new URL("../public/fonts/", import.meta.url));
  mkdirSync(target, { recursive: true });
  for (const [pkg, file, name] of FONT_FILES) copyFileSync(packageFile(pkg, file), join(target, name));
}
