import { describe, expect, it } from "vitest";
import { ERROR_TEXTS, FALLBACK_ERROR_TEXT, errorCode, errorText } from "./errors";

describe("errorText", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a known code", { code: "MOONBASE_LOCKED" }, ERROR_TEXTS.MOONBASE_LOCKED],
    ["a known code beside a native message", { code: "DOWNLOAD_CANCELLED", message: "raw" }, ERROR_TEXTS.DOWNLOAD_CANCELLED],
    ["a hub-update code", { code: "HUB_UPDATE_STALE" }, FALLBACK_ERROR_TEXT],
    ["a code the native side sends without a text", { code: "INSTALL_FAILED" }, FALLBACK_ERROR_TEXT],
    ["an empty code", { code: "" }, FALLBACK_ERROR_TEXT],
    ["a code that is not text", { code: 7 }, FALLBACK_ERROR_TEXT],
    ["an object without a code", {}, FALLBACK_ERROR_TEXT],
    ["a plain-text rejection", "Command moonbase_library not found", FALLBACK_ERROR_TEXT],
    ["a plain text that is a known code", "MOONBASE_LOCKED", FALLBACK_ERROR_TEXT],
    ["a script exception", new TypeError("x is undefined"), FALLBACK_ERROR_TEXT],
    ["null", null, FALLBACK_ERROR_TEXT],
    ["a code naming an object prototype member", { code: "constructor" }, FALLBACK_ERROR_TEXT],
    ["a code naming the prototype itself", { code: "__proto__" }, FALLBACK_ERROR_TEXT],
  ];
  it.each(cases)("words %s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("has the texts that differ from a code's plain meaning", () => {
    expect(ERROR_TEXTS.MOONBASE_UNAVAILABLE).toBe("Could not reach Orvane. Check your connection and try again.");
    expect(ERROR_TEXTS.MOONBASE_STORAGE).toMatch(/ Check your account’s file permissions and try again\.$/);
    expect(Object.keys(ERROR_TEXTS)).toHaveLength(22);
  });
});

describe("errorCode", () => {
  it("reads only the code of an object", () => {
    expect(errorCode({ code: "OPERATIONS_BUSY", message: "x" })).toBe("OPERATIONS_BUSY");
    expect(errorCode("OPERATIONS_BUSY")).toBeUndefined();
    expect(errorCode(undefined)).toBeUndefined();
  });
});
