import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Icon } from "../components/Icon";
import { SurfaceDialog } from "../components/SurfaceDialog";

export const SETTINGS_TABS = ["Account", "About"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

interface SettingsDialogProps {
  onClose: () => void;
  initialTab?: SettingsTab;
  name: string;
  email: string;
  busy: boolean;
  onSignOut: () => void;
  onManageAccount?: () => void;
  about: ReactNode;
  error: string;
}

// Where each key moves the selection in the vertical tab list; both directions wrap around.
function tabForKey(key: string, index: number): number | null {
  const last = SETTINGS_TABS.length - 1;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return index === last ? 0 : index + 1;
    case "ArrowUp":
    case "ArrowLeft":
      return index === 0 ? last : index - 1;
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { onClose, initialTab = "Account", name, email, busy, onSignOut, onManageAccount, about, error } = props;
  // Every id of this dialog starts with its own prefix, so two instances never share one.
  const u = useId();
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const closeRef = useRef<HTMLButtonElement>(null);
  const tabRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const selected = SETTINGS_TABS.indexOf(tab);

  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const next = tabForKey(event.key, index);
    if (next === null) return;
    event.preventDefault();
    event.stopPropagation();
    setTab(SETTINGS_TABS[next]);
    tabRefs.current[next]?.focus();
  };

  return (
    <SurfaceDialog labelledBy={`${u}-title`} className="settings-dialog" onClose={onClose}>
      <header className="settings-header">
        <h2 id={`${u}-title`}>Settings</h2>
        <button ref={closeRef} type="button" className="icon-button" aria-label="Close settings" onClick={onClose}>
          <Icon name="close" />
        </button>
      </header>
      <div className="settings-layout">
        <div className="settings-tabs" role="tablist" aria-label="Settings sections" aria-orientation="vertical">
          {SETTINGS_TABS.map((name, index) => (
            <button
              key={name}
              ref={(element) => {
                tabRefs.current[index] = element;
              }}
              type="button"
              role="tab"
              id={`${u}-tab-${index}`}
              aria-controls={`${u}-panel`}
              aria-selected={index === selected}
              tabIndex={index === selected ? 0 : -1}
              onClick={() => setTab(name)}
              onKeyDown={(event) => onTabKey(event, index)}
            >
              {name}
            </button>
          ))}
        </div>
        <div className="settings-content" role="tabpanel" id={`${u}-panel`} aria-labelledby={`${u}-tab-${selected}`}>
          <h3>{tab}</h3>
          {tab === "Account" ? (
            <>
              <div className="setting-group">
                <p className="quiet">Signed in as</p>
                {name !== "" ? <p><strong>{name}</strong></p> : null}
                <p className="account-email">
                  <strong>{email}</strong>
                </p>
                {onManageAccount ? (
                  <button type="button" className="button secondary" onClick={onManageAccount}>
                    Manage your account <Icon name="arrow" />
                  </button>
                ) : null}
              </div>
              <div className="setting-group">
                <p>Signing out removes your sign-in from this Mac’s keychain; installed plugins stay where they are.</p>
                <button type="button" className="button secondary" disabled={busy} onClick={onSignOut}>
                  Sign out
                </button>
              </div>
            </>
          ) : (
            about
          )}
          {error !== "" ? (
            <p className="feedback error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
      </div>
    </SurfaceDialog>
  );
}
