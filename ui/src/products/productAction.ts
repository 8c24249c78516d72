import type { HubProduct, MoonbaseInstallation } from "../bridge/types";

export type ProductAction = "buy" | "repair" | "unavailable" | "update" | "installed" | "install";

interface VersionSplit {
  parts: number[];
  pre: boolean;
}

function splitVersion(version: string): VersionSplit {
  const cut = version.search(/[-+]/);
  const head = cut === -1 ? version : version.slice(0, cut);
  const parts = head.split(".").map((piece) => {
    const digits = /^\d+/.exec(piece);
    return digits ? Number(digits[0]) : 0;
  });
  return { parts, pre: cut !== -1 };
}

// Numeric order of dot-separated versions; a pre-release or build suffix sorts below the same
// version without one.
export function versionCompare(a: string, b: string): -1 | 0 | 1 {
  const left = splitVersion(a);
  const right = splitVersion(b);
  const length = Math.max(left.parts.length, right.parts.length);
  for (let index = 0; index < length; index += 1) {
    const l = left.parts[index] ?? 0;
    const r = right.parts[index] ?? 0;
    if (l !== r) return l < r ? -1 : 1;
  }
  if (left.pre === right.pre) return 0;
  return left.pre ? -1 : 1;
}

// The one action a product offers, from its record and its installation state.
export function productAction(product: HubProduct, installation?: MoonbaseInstallation | null): ProductAction {
  if (!product.owned) return "buy";
  if (installation?.incomplete) return product.installable ? "repair" : "unavailable";
  if (installation?.installed) {
    const outdated =
      product.installable &&
      Boolean(product.current_version) &&
      Boolean(installation.version) &&
      versionCompare(installation.version!, product.current_version!) < 0;
    return outdated ? "update" : "installed";
  }
  return product.installable && product.downloads_allowed ? "install" : "unavailable";
}
