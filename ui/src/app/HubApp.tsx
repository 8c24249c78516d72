import type { DesktopBridge } from "../bridge/desktopBridge";
import { CommunityButton, HubShell } from "../components/HubShell";
import { productAction } from "../products/productAction";
import { WelcomeScreen } from "../views/WelcomeScreen";
import { Workspace } from "../views/Workspace";
import { useHubApp } from "./useHubApp";

// The root of the front end: the page frame around the workspace once signed in, or around the
// welcome screen in every other phase.
export function HubApp({ bridge }: { bridge: DesktopBridge }) {
  const hub = useHubApp(bridge);
  const { phase, view, library, installations, settingsTab } = hub;
  const ready = phase === "ready";
  const settingsOpen = settingsTab !== null;
  const updateCount = library.products.filter(
    (product) => productAction(product, installations[product.id]) === "update",
  ).length;

  return (
    <HubShell
      view={view}
      ready={ready}
      onNavigate={hub.navigate}
      onSettings={hub.openSettings}
      settingsOpen={settingsOpen}
      activeDownloads={hub.job ? 1 : 0}
      availableUpdates={updateCount}
      updateAvailable={false}
      demoControls={<CommunityButton onOpen={() => bridge.open("discord")} />}
    >
      {ready ? (
        <Workspace
          view={view}
          offline={hub.customer?.offline === true}
          libraryStale={hub.libraryStale}
          error={settingsOpen ? "" : hub.error}
          notice={settingsOpen ? "" : hub.notice}
          onDismissNotice={() => hub.setNotice("")}
        />
      ) : (
        <WelcomeScreen
          phase={phase}
          busy={hub.busy}
          available={bridge.available}
          error={hub.error}
          notice={hub.notice}
          email={hub.email}
          password={hub.password}
          onEmail={hub.setEmail}
          onPassword={hub.setPassword}
          onSubmit={hub.submitSignIn}
          onRetry={hub.retry}
          onSignOut={hub.beginSignOut}
          onOpen={hub.openStorePage}
        />
      )}
    </HubShell>
  );
}
