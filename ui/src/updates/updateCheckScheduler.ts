// Decides when the front end asks for an automatic hub-update check: at start, when the window
// gains focus or becomes visible, and when the network comes back, never twice within the spacing.

export const CHECK_SPACING_MS = 30_000;

export type CheckReason = "manual" | "automatic" | "online";

interface SchedulerOptions {
  check: (reason: CheckReason) => Promise<unknown>;
  window: Window;
  document: Document;
  visible: () => boolean;
  now?: () => number;
}

export interface UpdateCheckScheduler {
  start(): void;
  stop(): void;
}

export function updateCheckScheduler({ check, window: win, document: doc, visible, now = Date.now }: SchedulerOptions): UpdateCheckScheduler {
  let started = false;
  let inFlight: Promise<void> | null = null;
  let lastStart: number | null = null;
  let pendingOnline = false;

  function run(online: boolean): Promise<void> {
    if (!started) return Promise.resolve();
    if (inFlight) {
      // The network came back while a check ran: that check may have failed offline, so one more
      // follows it, however many "online" events arrived meanwhile.
      if (online) pendingOnline = true;
      return inFlight;
    }
    const time = now();
    const elapsed = lastStart === null ? Number.POSITIVE_INFINITY : time - lastStart;
    // A clock that went backwards gives a negative elapsed time, which does not hold a check back.
    if (!online && elapsed >= 0 && elapsed < CHECK_SPACING_MS) return Promise.resolve();
    lastStart = time;
    const current: Promise<void> = new Promise<void>((resolve) => {
      win.setTimeout(resolve, 0);
    })
      .then(() => (started ? check(online ? "online" : "automatic") : undefined))
      .then(
        () => undefined,
        () => undefined,
      )
      .then(() => {
        if (inFlight === current) inFlight = null;
        if (started && pendingOnline) {
          pendingOnline = false;
          return run(true);
        }
        return undefined;
      });
    inFlight = current;
    return current;
  }

  const onFocusOrVisibility = () => {
    if (visible()) void run(false);
  };
  const onOnline = () => {
    void run(true);
  };

  return {
    start() {
      if (started) return;
      started = true;
      win.addEventListener("focus", onFocusOrVisibility);
      doc.addEventListener("visibilitychange", onFocusOrVisibility);
      win.addEventListener("online", onOnline);
      void run(false);
    },
    stop() {
      started = false;
      pendingOnline = false;
      win.removeEventListener("focus", onFocusOrVisibility);
      doc.removeEventListener("visibilitychange", onFocusOrVisibility);
      win.removeEventListener("online", onOnline);
    },
  };
}
