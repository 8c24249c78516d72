import { describe, expect, it } from "vitest";

describe("build-time settings", () => {
  it("are replaced by text values", () => {
    expect(__STORE_HOST__).toMatch(/^[a-z0-9.-]+$/i);
    expect(__RELEASE_STORAGE_ORIGIN__).toMatch(/^https?:\/\/[^/]+$/);
  });
});
