// Shapes of the answers and event payloads that the native side sends (keys as on the wire).

export interface Target {
  os: string;
  arch: string;
  os_version: string;
  hub_version: string;
}

export interface Customer {
  id: string;
  name: string;
  email: string;
  offline: boolean;
}

export interface HubProduct {
  id: string;
  name: string;
  tagline: string;
  description: string;
  website: string | null;
  icon_url: string | null;
  owned: boolean;
  current_version: string | null;
  prerelease: boolean;
  downloads_allowed: boolean;
  installable: boolean;
  download_size: number | null;
  bundles: string[];
  price: string | null;
}

export interface HubLibrary {
  products: HubProduct[];
  offers: HubProduct[];
}

export interface MoonbaseInstallation {
  installed: boolean;
  incomplete: boolean;
  version: string | null;
  formats: string[];
  missing: string[];
}

export interface MoonbaseProgress {
  product_id: string;
  phase: "downloading" | "installing";
  downloaded_bytes: number;
  total_bytes: number | null;
}

export type StoreDestination = "account" | "sign_up" | "forgot_password" | "buy" | "discord";
