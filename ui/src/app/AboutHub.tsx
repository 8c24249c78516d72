import type { Target } from "../bridge/types";
import { HubUpdatePanel } from "../updates/HubUpdatePanel";
import type { HubUpdates } from "../updates/hubUpdates";

// The hub's version as built into the page; the same value the native side reports.
export const HUB_VERSION = "0.2.5";

export function systemLine(platform: Target | null): string {
  if (!platform) return "Computer information unavailable";
  const arch = platform.arch === "aarch64" ? "Apple Silicon" : platform.arch;
  return `macOS ${platform.os_version} · ${arch}`;
}

// The About tab of the settings dialog.
export function AboutHub({ platform, updates, busy }: { platform: Target | null; updates: HubUpdates; busy: boolean }) {
  return (
    <>
      <div className="setting-group">
        <p>
          <strong>Orvane Hub {HUB_VERSION}</strong>
        </p>
        <p className="quiet">{systemLine(platform)}</p>
      </div>
      <HubUpdatePanel updates={updates} blocked={busy} />
    </>
  );
}
