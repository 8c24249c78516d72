import { useCallback, useEffect, useRef, useState } from "react";
import type { DesktopBridge } from "../bridge/desktopBridge";
import { errorCode } from "../bridge/errors";
import { updateCheckScheduler, type CheckReason } from "./updateCheckScheduler";

export interface HubUpdate {
  id: string;
  version: string;
  notes: string | null;
}

export interface HubUpdateProgress {
  phase: "downloading" | "installing";
  downloaded_bytes: number;
  total_bytes: number | null;
}

export const HUB_UPDATE_EVENT = "hub:update";
export const UPDATES_CHECKED_EVENT = "hub:updates-checked";

// The update errors are worded here from their codes; the native message is never shown.
export const CHECK_FAILED_TEXT = "Could not check hub updates. Check your connection and try again.";
const APPLY_TEXTS: Readonly<Record<string, string>> = {
  OPERATIONS_BUSY: "Finish the current plugin operation before updating the hub.",
  HUB_UPDATE_STALE: "Check for updates again before installing.",
};
export const APPLY_FAILED_TEXT = "The update could not be completed. Reopen the hub or check for updates again.";

const BUSY = "OPERATIONS_BUSY";

export function applyErrorText(error: unknown): string {
  const code = errorCode(error);
  return typeof code === "string" && Object.prototype.hasOwnProperty.call(APPLY_TEXTS, code) ? APPLY_TEXTS[code] : APPLY_FAILED_TEXT;
}

function asObject(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;
}

// An offered update as the panel can rely on it; anything else offers nothing.
function candidateFrom(value: unknown): HubUpdate | null {
  const record = asObject(value);
  if (!record || typeof record.id !== "string" || typeof record.version !== "string") return null;
  return { id: record.id, version: record.version, notes: typeof record.notes === "string" ? record.notes : null };
}

function progressFrom(value: unknown): HubUpdateProgress | null {
  const record = asObject(value);
  if (!record || (record.phase !== "downloading" && record.phase !== "installing")) return null;
  return {
    phase: record.phase,
    downloaded_bytes: typeof record.downloaded_bytes === "number" ? record.downloaded_bytes : 0,
    total_bytes: typeof record.total_bytes === "number" ? record.total_bytes : null,
  };
}

export interface HubUpdates {
  available: boolean;
  candidate: HubUpdate | null;
  busy: boolean;
  checking: boolean;
  installing: boolean;
  checked: boolean;
  error: string;
  progress: HubUpdateProgress | null;
  check: (reason?: CheckReason) => Promise<void>;
  install: () => Promise<void>;
}

// The hub's own update as the front end sees it: checks asked for here, the outcome of every check
// (also the native side's own), and applying the offered update.
export function hubUpdates(bridge: DesktopBridge, jobRunning: boolean): HubUpdates {
  const [candidate, setCandidate] = useState<HubUpdate | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [checked, setChecked] = useState(false);
  const [error, setError] = useState("");
  const [progress, setProgress] = useState<HubUpdateProgress | null>(null);

  const mounted = useRef(false);
  const applying = useRef(false);
  const inFlight = useRef<Promise<void> | null>(null);
  const sequence = useRef(0);
  const job = useRef(jobRunning);
  job.current = jobRunning;
  const candidateRef = useRef(candidate);
  candidateRef.current = candidate;

  const check = useCallback(
    (reason: CheckReason = "manual"): Promise<void> => {
      if (applying.current || !bridge.available || (reason !== "manual" && job.current)) return Promise.resolve();
      // An online check does not join: the one in flight may have started while offline.
      if (inFlight.current && reason !== "online") return inFlight.current;
      sequence.current += 1;
      const s = sequence.current;
      const latest = () => sequence.current === s;
      setChecking(true);
      setError("");
      const current = bridge
        .invoke<unknown>("check_hub_update", { reason })
        .then(
          (answer) => {
            if (!mounted.current || !latest()) return;
            setCandidate(candidateFrom(answer));
            setChecked(true);
          },
          (failure: unknown) => {
            if (!mounted.current || !latest() || errorCode(failure) === BUSY) return;
            setCandidate(null);
            setError(CHECK_FAILED_TEXT);
          },
        )
        .then(() => {
          if (!latest()) return;
          inFlight.current = null;
          if (mounted.current) setChecking(false);
        });
      inFlight.current = current;
      return current;
    },
    [bridge],
  );

  const install = useCallback(async (): Promise<void> => {
    const offered = candidateRef.current;
    if (!offered || inFlight.current || applying.current) return;
    applying.current = true;
    setInstalling(true);
    setError("");
    try {
      // On success the hub restarts into the new version; the answer is never seen.
      await bridge.invoke("apply_hub_update", { updateId: offered.id });
    } catch (failure) {
      if (mounted.current) {
        setError(applyErrorText(failure));
        setCandidate(null);
        setProgress(null);
      }
    } finally {
      applying.current = false;
      if (mounted.current) setInstalling(false);
    }
  }, [bridge]);

  useEffect(() => {
    mounted.current = true;
    if (!bridge.available) {
      return () => {
        mounted.current = false;
      };
    }
    const scheduler = updateCheckScheduler({
      check,
      window,
      document,
      visible: () => !document.hidden,
    });
    scheduler.start();

    let active = true;
    const unsubscribers: Array<() => void | Promise<void>> = [];
    const subscribe = <T>(event: string, handler: (payload: T) => void) => {
      bridge
        .subscribe<T>(event, (message) => handler(message.payload))
        .then(
          (unsubscribe) => {
            // Registered after the unmount: undone at once.
            if (active) unsubscribers.push(unsubscribe);
            else void Promise.resolve(unsubscribe()).catch(() => undefined);
          },
          () => undefined,
        );
    };
    subscribe<unknown>(HUB_UPDATE_EVENT, (payload) => {
      // Only a failed apply clears the progress; a payload of another shape is not one.
      const next = progressFrom(payload);
      if (mounted.current && next) setProgress(next);
    });
    subscribe<unknown>(UPDATES_CHECKED_EVENT, (payload) => {
      if (!mounted.current || applying.current) return;
      const checkedPayload = asObject(payload) ?? {};
      if (checkedPayload.error !== undefined && checkedPayload.error !== null) {
        if (errorCode(checkedPayload.error) === BUSY) return;
        setCandidate(null);
        setError(CHECK_FAILED_TEXT);
        return;
      }
      setCandidate(candidateFrom(checkedPayload.candidate));
      setChecked(true);
      setError("");
    });

    return () => {
      mounted.current = false;
      active = false;
      scheduler.stop();
      for (const unsubscribe of unsubscribers.splice(0)) void Promise.resolve(unsubscribe()).catch(() => undefined);
    };
  }, [bridge, check]);

  // The end of a plug-in job is a good moment to look again: checks were held back while it ran.
  const previousJob = useRef(jobRunning);
  useEffect(() => {
    if (previousJob.current && !jobRunning) void check("automatic");
    previousJob.current = jobRunning;
  }, [jobRunning, check]);

  return {
    available: bridge.available,
    candidate,
    busy: checking || installing,
    checking,
    installing,
    checked,
    error,
    progress,
    check,
    install,
  };
}
