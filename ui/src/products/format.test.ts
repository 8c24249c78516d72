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
    // Whole byte counts give the exact percent, rounded down, also where value / total × 100 in
    // floating point lands just below the whole number.
    [29, 100, { value: 29, total: 100, percent: 29 }],
    [57, 100, { value: 57, total: 100, percent: 57 }],
    [58, 100, { value: 58, total: 100, percent: 58 }],
    [13_920_000, 48_000_000, { value: 13_920_000, total: 48_000_000, percent: 29 }],
    [1_856_000_000, 3_200_000_000, { value: 1_856_000_000, total: 3_200_000_000, percent: 58 }],
    [1_073_741_823, 1_073_741_824, { value: 1_073_741_823, total: 1_073_741_824, percent: 99 }],
    // Beyond 2^53 / 100 the product value × 100 is no longer exact in floating point.
    [99_923_616_732_285, 140_737_488_355_331, { value: 99_923_616_732_285, total: 140_737_488_355_331, percent: 70 }],
    [619_244_948_763_447, 1_125_899_906_842_631, { value: 619_244_948_763_447, total: 1_125_899_906_842_631, percent: 54 }],
    [Number.MAX_SAFE_INTEGER - 1, Number.MAX_SAFE_INTEGER, { value: Number.MAX_SAFE_INTEGER - 1, total: Number.MAX_SAFE_INTEGER, percent: 99 }],
    [0.5, 1, { value: 0.5, total: 1, percent: 50 }],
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
