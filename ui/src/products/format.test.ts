import { describe, expect, it } from "vitest";
import { formatBytes, progressNumbers } from "./format";

describe("formatBytes", () => {
  it.each([
    [999, "999 B"],
    [0, "0 B"],
    [1_000, "1.0 KB"],
    [48_250, "48.3 KB"],
    [999_949, "999.9 KB"],
    [1_000_000, "1.0 MB"],
    [3_200_000_000, "3200.0 MB"],
    [null, "—"],
    [undefined, "—"],
    [-1, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("%s reads %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("progressNumbers", () => {
  it.each([
    [150, 100, { value: 100, total: 100, percent: 100 }],
    [33, 100, { value: 33, total: 100, percent: 33 }],
    [2, 3, { value: 2, total: 3, percent: 66 }],
    [-5, 100, { value: 0, total: 100, percent: 0 }],
    [Number.NaN, 100, { value: 0, total: 100, percent: 0 }],
    [50, 0, undefined],
    [50, null, undefined],
    [50, -10, undefined],
    [50, Number.POSITIVE_INFINITY, undefined],
  ])("%s of %s", (downloaded, total, numbers) => {
    expect(progressNumbers(downloaded, total)).toEqual(numbers);
  });
});
