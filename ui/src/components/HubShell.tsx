import { useEffect, type MouseEvent, type ReactNode } from "react";
import { Icon } from "./Icon";
import { navigationInputMode } from "./navigationInputMode";

export type View = "library" | "discover" | "updates" | "downloads";

export interface NavItem {
  view: View;
  label: string;
  short: string;
  icon: string;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { view: "library", label: "Library", short: "Library", icon: "library" },
  { view: "discover", label: "Explore products", short: "Explore", icon: "arrow" },
  { view: "updates", label: "Updates", short: "Updates", icon: "refresh" },
  { view: "downloads", label: "Downloads", short: "Downloads", icon: "downloads" },
];

interface HubShellProps {
  view: View;
  ready: boolean;
  onNavigate: (view: View) => void;
  onSettings: () => void;
  settingsOpen: boolean;
  activeDownloads: number;
  availableUpdates: number;
  updateAvailable: boolean;
  updateNotice?: ReactNode;
  demoControls?: ReactNode;
  children: ReactNode;
}

// The frame every screen sits in: the sidebar with brand, navigation, community and settings
// buttons, and the main region.
export function HubShell(props: HubShellProps) {
  const { view, ready, onNavigate, onSettings, settingsOpen, activeDownloads, availableUpdates } = props;

  useEffect(() => navigationInputMode(), []);

  const badge = (item: View) => {
    if (item === "downloads" && activeDownloads > 0) return activeDownloads;
    if (item === "updates" && availableUpdates > 0) return availableUpdates;
    return null;
  };

  // The settings dialog remembers the focused element to give the focus back when it closes;
  // a pointer press does not focus a button everywhere, so the press does it itself.
  const openSettings = (event: MouseEvent<HTMLButtonElement>) => {
    event.currentTarget.focus({ preventScroll: true });
    onSettings();
  };

  return (
    <div className="hub-shell">
      <a className="skip-link" href="#main">
        Skip to content
      </a>
      <aside className="sidebar" aria-label="Hub navigation">
        <a className="brand" href="#main" aria-label="Orvane Hub">
          <img className="brand-symbol" src="/brand/logo-yellow.svg" alt="" width={40} height={40} />
          <span className="brand-text">
            <span className="brand-name">Orvane</span>
            <span className="brand-subtitle">Hub</span>
          </span>
        </a>
        <nav className="sidebar-nav" aria-label="Library navigation">
          {NAV_ITEMS.map((item) => {
            const active = item.view === view && !settingsOpen;
            const count = badge(item.view);
            return (
              <button
                key={item.view}
                type="button"
                className={active ? "nav-button active" : "nav-button"}
                aria-label={item.label}
                aria-current={active ? "page" : undefined}
                disabled={!ready}
                onClick={() => onNavigate(item.view)}
              >
                <Icon name={item.icon} />
                <span className="nav-label">{item.short}</span>
                {count !== null ? <span className="nav-count">{count}</span> : null}
              </button>
            );
          })}
        </nav>
        <div className="sidebar-end">
          {props.demoControls}
          <button
            type="button"
            className={settingsOpen ? "nav-button active" : "nav-button"}
            aria-label="Settings"
            aria-haspopup="dialog"
            disabled={!ready}
            onClick={openSettings}
          >
            <Icon name="settings" />
            <span className="nav-label">Settings</span>
            {props.updateAvailable ? <span className="update-dot" role="img" aria-label="Hub update available" /> : null}
          </button>
        </div>
      </aside>
      <div className="main-shell">
        <main id="main" tabIndex={-1}>
          {props.updateNotice}
          {props.children}
        </main>
      </div>
    </div>
  );
}

// The community button of the sidebar: usable in every phase, it only asks the hub to open the
// invitation in the browser.
export function CommunityButton({ onOpen }: { onOpen: () => Promise<unknown> }) {
  return (
    <button
      type="button"
      className="nav-button"
      aria-label="Join the Orvane Discord"
      onClick={() => {
        onOpen().catch(() => undefined);
      }}
    >
      <Icon name="arrow" />
      <span className="nav-label">Discord</span>
    </button>
  );
}
