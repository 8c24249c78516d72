// The two number formats of the product screens: byte sizes and transfer progress.

// Decimal units, MB at most: a download size reads the way the store states it.
export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1_000) return `${bytes} B`;
  if (bytes < 1_000_000) return `${(bytes / 1_000).toFixed(1)} KB`;
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

export interface ProgressNumbers {
  value: number;
  total: number;
  percent: number;
}

// Numbers for a progress bar, or nothing when the total is not known (the bar then has no value).
export function progressNumbers(
  downloaded: number | null | undefined,
  total: number | null | undefined,
): ProgressNumbers | undefined {
  if (typeof total !== "number" || !Number.isFinite(total) || total <= 0) return undefined;
  const done = typeof downloaded === "number" && Number.isFinite(downloaded) ? downloaded : 0;
  const value = Math.min(Math.max(done, 0), total);
  return { value, total, percent: percentOf(value, total) };
}

// value / total × 100 rounded down, with 0 ≤ value ≤ total and total > 0. Dividing first loses the
// exact quotient (29 / 100 × 100 is 28.999…), and value × 100 stops being exact in floating point
// once it passes 2^53; whole byte counts are therefore counted as integers, which holds for every
// size a number can carry exactly.
function percentOf(value: number, total: number): number {
  if (Number.isSafeInteger(value) && Number.isSafeInteger(total)) {
    return Number((BigInt(value) * 100n) / BigInt(total));
  }
  return Math.floor((value * 100) / total);
}
