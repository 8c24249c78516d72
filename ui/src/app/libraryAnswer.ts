import type { HubLibrary, HubProduct } from "../bridge/types";

export const EMPTY_LIBRARY: HubLibrary = Object.freeze({ products: [], offers: [] }) as HubLibrary;

function productList(value: unknown): HubProduct[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is HubProduct => typeof item === "object" && item !== null && typeof item.id === "string")
    .map((item) => (Array.isArray(item.bundles) ? item : { ...item, bundles: [] }));
}

// A library answer as the screens can rely on it: two lists of records that carry an id and a
// list of bundles. A malformed answer yields fewer products, never a broken screen.
export function libraryFromAnswer(answer: unknown): HubLibrary {
  const record = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  return { products: productList(record.products), offers: productList(record.offers) };
}
