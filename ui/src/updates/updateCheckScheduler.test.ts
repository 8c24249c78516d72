import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHECK_SPACING_MS, updateCheckScheduler, type CheckReason } from "./updateCheckScheduler";

// A check function whose checks stay on their way until the test ends them.
function heldChecks() {
  const finishers: Array<() => void> = [];
  const check = vi.fn((_reason: CheckReason) => new Promise<void>((resolve) => finishers.push(resolve)));
  return {
    check,
    reasons: () => check.mock.calls.map(([reason]) => reason),
    finishLast: async () => {
      finishers[finishers.length - 1]();
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

let visible = true;

function startScheduler(check: (reason: CheckReason) => Promise<unknown>, now?: () => number) {
  const scheduler = updateCheckScheduler({ check, window, document, visible: () => visible, now });
  scheduler.start();
  return scheduler;
}

beforeEach(() => {
  vi.useFakeTimers();
  visible = true;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("updateCheckScheduler", () => {
  it("checks once right after the start, then only when the spacing has passed", async () => {
    const checks = heldChecks();
    const scheduler = startScheduler(checks.check);
    scheduler.start();
    expect(checks.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic"]);
    await checks.finishLast();

    await vi.advanceTimersByTimeAsync(10_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic"]);

    await vi.advanceTimersByTimeAsync(21_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic", "automatic"]);
    scheduler.stop();
  });

  it("ignores focus and visibility while the document is hidden", async () => {
    const checks = heldChecks();
    const scheduler = startScheduler(checks.check);
    await vi.advanceTimersByTimeAsync(0);
    await checks.finishLast();
    await vi.advanceTimersByTimeAsync(CHECK_SPACING_MS + 1);
    visible = false;
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.check).toHaveBeenCalledTimes(1);
    visible = true;
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.check).toHaveBeenCalledTimes(2);
    scheduler.stop();
  });

  it.each([1, 2])("follows a check with one online check when %i online events arrive during it", async (events) => {
    const checks = heldChecks();
    const scheduler = startScheduler(checks.check);
    await vi.advanceTimersByTimeAsync(0);
    for (let event = 0; event < events; event += 1) window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic"]);

    await checks.finishLast();
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic", "online"]);
    await checks.finishLast();
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic", "online"]);
    scheduler.stop();
  });

  it("checks at once when the network comes back, whatever the spacing", async () => {
    const checks = heldChecks();
    const scheduler = startScheduler(checks.check);
    await vi.advanceTimersByTimeAsync(0);
    await checks.finishLast();
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic", "online"]);
    scheduler.stop();
  });

  it("does not hold a check back when the clock went backwards, and swallows a failed check", async () => {
    let time = 100_000;
    const check = vi.fn(() => Promise.reject(new Error("offline")));
    const scheduler = startScheduler(check, () => time);
    await vi.advanceTimersByTimeAsync(0);
    time = 50_000;
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(2);
    scheduler.stop();
  });

  it("stops listening and drops the pending online check when stopped", async () => {
    const checks = heldChecks();
    const scheduler = startScheduler(checks.check);
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event("online"));
    scheduler.stop();
    await checks.finishLast();
    await vi.advanceTimersByTimeAsync(CHECK_SPACING_MS + 1);
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks.reasons()).toEqual(["automatic"]);
  });
});
