import type { DesktopBridge } from "../bridge/desktopBridge";
import { CommunityButton, HubShell } from "../components/HubShell";
import { productAction } from "../products/productAction";
import { installationOf, type ProductHandlers } from "../products/shared";
import { HubUpdatePanel } from "../updates/HubUpdatePanel";
import { hubUpdates } from "../updates/hubUpdates";
import { ProductDetailsDialog } from "../views/ProductDetailsDialog";
import { SettingsDialog } from "../views/SettingsDialog";
import { ViewContent } from "../views/ViewContent";
import { WelcomeScreen } from "../views/WelcomeScreen";
import { Workspace } from "../views/Workspace";
import { AboutHub } from "./AboutHub";
import { useHubApp } from "./useHubApp";

// The root of the front end: the page frame around the workspace once signed in, or around the
// welcome screen in every other phase.
export function HubApp({ bridge }: { bridge: DesktopBridge }) {
  const hub = useHubApp(bridge);
  const updates = hubUpdates(bridge, hub.job !== null);
  const { phase, view, library, installations, settingsTab } = hub;
  const ready = phase === "ready";
  const settingsOpen = settingsTab !== null;
  const updateList = library.products.filter(
    (product) => productAction(product, installationOf(installations, product.id)) === "update",
  );
  const detailsProduct =
    hub.detailsId === null
      ? undefined
      : (library.products.find((product) => product.id === hub.detailsId) ??
        library.offers.find((product) => product.id === hub.detailsId));

  const handlers: ProductHandlers = {
    busy: hub.busy,
    job: hub.job,
    installations,
    onInstall: hub.installProduct,
    onCancel: hub.cancelInstall,
    onBuy: hub.openBuyPage,
    onDetails: hub.openDetails,
  };

  const hubUpdateShown = updates.candidate !== null || updates.progress !== null || updates.error !== "";
  const noticeShown = hubUpdateShown && (!ready || (!settingsOpen && view !== "updates"));

  return (
    <HubShell
      view={view}
      ready={ready}
      onNavigate={hub.navigate}
      onSettings={hub.openSettings}
      settingsOpen={settingsOpen}
      activeDownloads={hub.job ? 1 : 0}
      availableUpdates={updateList.length + (updates.candidate ? 1 : 0)}
      updateAvailable={updates.candidate !== null}
      updateNotice={
        noticeShown ? (
          <section className="hub-application-update hub-update-notice" aria-label="Hub application update">
            <HubUpdatePanel updates={updates} compact />
          </section>
        ) : null
      }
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
          dialogs={
            <>
              {detailsProduct ? <ProductDetailsDialog product={detailsProduct} onClose={hub.closeDetails} {...handlers} /> : null}
              {settingsOpen ? (
                <SettingsDialog
                  onClose={hub.closeSettings}
                  initialTab={settingsTab}
                  name={hub.customer?.name ?? ""}
                  email={hub.customer?.email ?? ""}
                  busy={hub.busy}
                  onSignOut={hub.beginSignOut}
                  onManageAccount={hub.manageAccount}
                  error={hub.error}
                  about={<AboutHub platform={hub.platform} updates={updates} busy={hub.busy} />}
                />
              ) : null}
            </>
          }
        >
          <ViewContent
            view={view}
            library={library}
            updateList={updateList}
            updates={updates}
            onNavigate={hub.navigate}
            onRefresh={() => void hub.refresh()}
            {...handlers}
          />
        </Workspace>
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
