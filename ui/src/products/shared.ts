import type { InstallJob } from "../app/useHubApp";
import type { HubProduct, MoonbaseInstallation } from "../bridge/types";

// What `HubApp` hands to every grid, card and dialog that shows products.
export interface ProductHandlers {
  busy: boolean;
  job: InstallJob | null;
  installations: Readonly<Record<string, MoonbaseInstallation>>;
  onInstall: (product: HubProduct) => void;
  onCancel: () => void;
  onBuy: (product: HubProduct) => void;
  onDetails: (id: string) => void;
}

// Own keys only: a product id such as "constructor" must not find the object's prototype.
export function installationOf(
  installations: Readonly<Record<string, MoonbaseInstallation>>,
  id: string,
): MoonbaseInstallation | undefined {
  return Object.prototype.hasOwnProperty.call(installations, id) ? installations[id] : undefined;
}
