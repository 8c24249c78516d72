import type { Customer, HubLibrary, HubProduct, MoonbaseInstallation } from "../bridge/types";

export const ADA: Customer = { id: "c-1", name: "Ada", email: "ada@example.com", offline: false };

export function product(id: string, fields: Partial<HubProduct> = {}): HubProduct {
  return {
    id,
    name: id.toUpperCase(),
    tagline: "",
    description: "",
    website: null,
    icon_url: null,
    owned: true,
    current_version: "2.0.0",
    prerelease: false,
    downloads_allowed: true,
    installable: true,
    download_size: 1_000_000,
    bundles: [`${id}.vst3`, `${id}.component`],
    price: null,
    ...fields,
  };
}

export function libraryOf(...products: HubProduct[]): HubLibrary {
  return { products, offers: [] };
}

export function installedAt(version: string | null): MoonbaseInstallation {
  return { installed: true, incomplete: false, version, formats: ["vst3", "au"], missing: [] };
}
