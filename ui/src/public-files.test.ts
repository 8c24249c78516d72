// @vitest-environment node
import { readFileSync, readdirSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import sharp from "sharp";
import { describe, expect, it } from "vitest";

// The page's own files beside the script bundle and the stylesheet: the build copies public/ as it
// is, and the hub embeds exactly these.
const PUBLIC = fileURLToPath(new URL("../public/", import.meta.url));
const require = createRequire(import.meta.url);

const VELMORA_FILES = ["quillet-overview", "brindle-overview", "quillet-controls", "quillet-chord-arp", "brindle-pads", "brindle-top"];
const VELMORA_SIZES = [
  { width: 320, height: 225 },
  { width: 640, height: 450 },
  { width: 1600, height: 1125 },
];

function filesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const full = join(folder, name);
    return statSync(full).isDirectory() ? filesUnder(full) : [relative(PUBLIC, full)];
  });
}

function packageFile(pkg: string, file: string): Buffer {
  return readFileSync(join(dirname(require.resolve(`${pkg}/package.json`)), file));
}

describe("public files", () => {
  it("are exactly the logo, the fonts with their licences and the product pictures", () => {
    const expected = [
      "brand/logo-yellow.svg",
      "fonts/OFL-SpaceGrotesk.txt",
      "fonts/OFL.txt",
      "fonts/plex.woff2",
      "fonts/space-grotesk.woff2",
      "products/tamsel/ui.png",
      ...VELMORA_FILES.flatMap((file) => VELMORA_SIZES.map(({ width }) => `products/velmora/${file}-${width}.webp`)),
    ];
    expect(filesUnder(PUBLIC).sort()).toEqual(expected.sort());
  });

  it("hold the velmora renders at 320, 640 and 1600 pixels wide in one aspect, and the tamsel window", async () => {
    for (const file of VELMORA_FILES) {
      for (const size of VELMORA_SIZES) {
        const name = `products/velmora/${file}-${size.width}.webp`;
        const meta = await sharp(join(PUBLIC, name)).metadata();
        expect({ name, format: meta.format, width: meta.width, height: meta.height }).toEqual({ name, format: "webp", ...size });
      }
    }
    const tamsel = await sharp(join(PUBLIC, "products/tamsel/ui.png")).metadata();
    expect([tamsel.format, tamsel.width, tamsel.height]).toEqual(["png", 720, 560]);
  });

  it("draw the logo as one even-odd path in the accent yellow", () => {
    const svg = readFileSync(join(PUBLIC, "brand/logo-yellow.svg"), "utf8");
    const paths = svg.match(/<path\b[^>]*>/g) ?? [];
    expect(paths).toHaveLength(1);
    expect(paths[0]).toContain('fill="#fdfd53"');
    expect(paths[0]).toContain('fill-rule="evenodd"');
    expect(svg).not.toMatch(/<(circle|rect|ellipse|polygon|polyline|line|text|image|use)\b/);
  });

  it("carry the variable fonts and licences of their packages, with the weights the stylesheet uses", () => {
    const fonts = [
      { pkg: "@fontsource-variable/ibm-plex-sans", file: "ibm-plex-sans", font: "plex.woff2", licence: "OFL.txt", weights: [100, 700], name: "IBM" },
      {
        pkg: "@fontsource-variable/space-grotesk",
        file: "space-grotesk",
        font: "space-grotesk.woff2",
        licence: "OFL-SpaceGrotesk.txt",
        weights: [300, 700],
        name: "Space Grotesk",
      },
    ];
    for (const f of fonts) {
      const font = readFileSync(join(PUBLIC, "fonts", f.font));
      expect(font.subarray(0, 4).toString("latin1")).toBe("wOF2");
      expect(font.equals(packageFile(f.pkg, `files/${f.file}-latin-wght-normal.woff2`))).toBe(true);

      const { wght } = JSON.parse(packageFile(f.pkg, "metadata.json").toString("utf8")).variable;
      expect([Number(wght.min), Number(wght.max)]).toEqual(f.weights);

      const licence = readFileSync(join(PUBLIC, "fonts", f.licence), "utf8");
      expect(licence).toContain("SIL OPEN FONT LICENSE Version 1.1");
      expect(licence).toContain(f.name);
      expect(licence).toBe(packageFile(f.pkg, "LICENSE").toString("utf8"));
    }
  });
});
