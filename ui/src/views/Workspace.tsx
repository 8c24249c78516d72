import type { ReactNode } from "react";
import type { View } from "../components/HubShell";
import { Icon } from "../components/Icon";

export const VIEW_TITLES: Record<View, string> = {
  library: "Library",
  discover: "Explore",
  updates: "Updates",
  downloads: "Downloads",
};

interface WorkspaceProps {
  view: View;
  offline: boolean;
  libraryStale: boolean;
  // Empty while the settings dialog is open: it shows the error line itself.
  error: string;
  notice: string;
  onDismissNotice: () => void;
  // The details and settings dialogs, after the notice.
  dialogs?: ReactNode;
  children?: ReactNode;
}

// The signed-in page: title, connection banners, error line, the view's content, the notice and
// the open dialogs.
export function Workspace({ view, offline, libraryStale, error, notice, onDismissNotice, dialogs, children }: WorkspaceProps) {
  return (
    <div className="workspace">
      <h1 className="workspace-title" tabIndex={-1}>
        {VIEW_TITLES[view]}
      </h1>
      {offline ? (
        <p className="feedback connection-warning" role="status">
          Moonbase could not be reached. Showing what is on this Mac.
        </p>
      ) : null}
      {libraryStale ? (
        <p className="feedback connection-warning" role="status">
          Showing your last loaded library. We could not refresh it right now.
        </p>
      ) : null}
      {error !== "" ? (
        <p className="feedback error workspace-error" role="alert">
          {error}
        </p>
      ) : null}
      {children}
      {notice !== "" ? (
        <div className="success-toast" role="status">
          <span>{notice}</span>
          <button type="button" className="icon-button" aria-label="Dismiss notification" onClick={onDismissNotice}>
            <Icon name="close" />
          </button>
        </div>
      ) : null}
      {dialogs}
    </div>
  );
}
