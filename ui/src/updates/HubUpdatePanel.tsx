import { formatBytes, progressNumbers } from "../products/format";
import type { HubUpdates } from "./hubUpdates";

interface HubUpdatePanelProps {
  updates: HubUpdates;
  blocked?: boolean;
  compact?: boolean;
}

function UpdateTransfer({ progress }: { progress: NonNullable<HubUpdates["progress"]> }) {
  const installing = progress.phase === "installing";
  const numbers = progressNumbers(progress.downloaded_bytes, progress.total_bytes);
  const label = installing ? "Installing Hub update" : "Downloading Hub update";
  return (
    <div className="transfer">
      <p className="transfer-label" role="status">
        {installing ? "Installing and restarting the Hub…" : `Downloading Hub update…${numbers ? ` ${numbers.percent}%` : ""}`}
      </p>
      {numbers ? <progress aria-label={label} value={numbers.value} max={numbers.total} /> : <progress aria-label={label} max={1} />}
      {installing ? null : (
        <p className="detail-note">
          {formatBytes(progress.downloaded_bytes)}
          {progress.total_bytes !== null ? ` / ${formatBytes(progress.total_bytes)}` : ""}
        </p>
      )}
    </div>
  );
}

// The hub's own update: in full form in the updates view and the About tab, compact as the notice
// at the top of the main region.
export function HubUpdatePanel({ updates, blocked = false, compact = false }: HubUpdatePanelProps) {
  if (!updates.available) return <p>Open the desktop app to check for Hub updates.</p>;
  const { candidate, progress, error, busy } = updates;
  const full = !compact;
  return (
    <div className="hub-update-panel">
      <h3>{candidate ? `Hub ${candidate.version} is available` : "Hub updates"}</h3>
      {full && candidate?.notes ? <p className="update-notes">{candidate.notes}</p> : null}
      {candidate && !progress ? (
        <>
          <p>The Hub restarts after installation. Your account and plugins are kept.</p>
          <button type="button" className="button primary" disabled={busy || blocked} onClick={() => void updates.install()}>
            Install hub update &amp; restart
          </button>
        </>
      ) : null}
      {progress ? <UpdateTransfer progress={progress} /> : null}
      {error !== "" ? (
        <p className="feedback error" role="alert">
          {error}
        </p>
      ) : null}
      {updates.checked && !candidate && error === "" ? <p>You have the latest available Hub version.</p> : null}
      {full && !progress ? <p className="detail-note">Updates are checked automatically.</p> : null}
      {!progress && (full || error !== "") ? (
        <button type="button" className="button secondary" disabled={busy || blocked} onClick={() => void updates.check("manual")}>
          {busy ? "Checking…" : compact ? "Try again" : "Check for hub updates"}
        </button>
      ) : null}
    </div>
  );
}
