import { describe, expect, it } from "vitest";
import type { MoonbaseInstallation } from "../bridge/types";
import { installedAt, product } from "../test/fixtures";
import { productAction, versionCompare } from "./productAction";

const incomplete: MoonbaseInstallation = {
  installed: false,
  incomplete: true,
  version: null,
  formats: ["au"],
  missing: ["Example.vst3"],
};

describe("productAction", () => {
  const cases: Array<[string, ReturnType<typeof product>, MoonbaseInstallation | undefined, string]> = [
    ["not owned", product("p", { owned: false, price: "€49" }), undefined, "buy"],
    ["installed 1.2.0, current 1.10.0", product("p", { current_version: "1.10.0" }), installedAt("1.2.0"), "update"],
    ["installed 1.2.0, current 1.2.0-beta.1", product("p", { current_version: "1.2.0-beta.1" }), installedAt("1.2.0"), "installed"],
    ["installed 1.2.0-beta.1, current 1.2.0", product("p", { current_version: "1.2.0" }), installedAt("1.2.0-beta.1"), "update"],
    ["installed without a version", product("p", { current_version: "2.0.0" }), installedAt(null), "installed"],
    ["outdated but not installable", product("p", { installable: false }), installedAt("1.0.0"), "installed"],
    ["incomplete, not installable", product("p", { installable: false }), incomplete, "unavailable"],
    ["incomplete, installable", product("p"), incomplete, "repair"],
    ["not installed, downloads not allowed", product("p", { downloads_allowed: false }), undefined, "unavailable"],
    ["not installed", product("p"), undefined, "install"],
  ];
  it.each(cases)("%s", (_name, p, installation, action) => {
    expect(productAction(p, installation)).toBe(action);
  });
});

describe("versionCompare", () => {
  it.each([
    ["1.2", "1.2.0", 0],
    ["1.2.x", "1.2.0", 0],
    ["2", "10", -1],
    ["1.10.0", "1.9.9", 1],
    ["1.2.0+build.5", "1.2.0", -1],
    ["1.2.0-beta.1", "1.2.0+build.5", 0],
  ])("%s against %s", (a, b, order) => {
    expect(versionCompare(a, b)).toBe(order);
  });
});
