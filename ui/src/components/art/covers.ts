import { releaseStorageOrigin } from "../../settings";

// Products whose remote cover failed to load in this run. Never cleared: a cover that failed once
// is not asked for again, every later picture of that product starts with its fallback.
export const failedCovers = new Set<string>();

export function coverUrl(id: string): string {
  return `${releaseStorageOrigin}/storage/v1/object/public/hub-public-releases/products/${encodeURIComponent(id)}/cover.png`;
}

export const TAMSEL_SCREENSHOT = "/products/tamsel/ui.png";

// What a picture needs of a product.
export interface ArtDescriptor {
  slug: string;
  name: string;
}
