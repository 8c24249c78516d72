import type { HubLibrary, HubProduct, MoonbaseInstallation } from "../bridge/types";

export const EMPTY_LIBRARY: HubLibrary = Object.freeze({ products: [], offers: [] }) as HubLibrary;

type Fields = Record<string, unknown>;

const textOf = (record: Fields, key: string): string => (typeof record[key] === "string" ? (record[key] as string) : "");
const textOrNull = (record: Fields, key: string): string | null =>
  typeof record[key] === "string" && record[key] !== "" ? (record[key] as string) : null;
const flag = (record: Fields, key: string): boolean => record[key] === true;

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

function sizeOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

// One record as the screens can rely on it: a field that is missing or holds another JSON type
// takes its default, the way the native side reads the store.
function productFrom(record: Fields): HubProduct {
  return {
    id: record.id as string,
    name: textOf(record, "name"),
    tagline: textOf(record, "tagline"),
    description: textOf(record, "description"),
    website: textOrNull(record, "website"),
    icon_url: textOrNull(record, "icon_url"),
    owned: flag(record, "owned"),
    current_version: textOrNull(record, "current_version"),
    prerelease: flag(record, "prerelease"),
    downloads_allowed: flag(record, "downloads_allowed"),
    installable: flag(record, "installable"),
    download_size: sizeOf(record.download_size),
    bundles: textList(record.bundles),
    price: textOrNull(record, "price"),
  };
}

function productList(value: unknown): HubProduct[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is Fields => typeof item === "object" && item !== null && typeof item.id === "string" && item.id !== "")
    .map(productFrom);
}

// A library answer as the screens can rely on it. A malformed answer yields fewer products, never a
// broken screen.
export function libraryFromAnswer(answer: unknown): HubLibrary {
  const record = typeof answer === "object" && answer !== null ? (answer as Fields) : {};
  return { products: productList(record.products), offers: productList(record.offers) };
}

// An installation state read the same way: anything odd counts as not installed.
export function installationFromAnswer(answer: unknown): MoonbaseInstallation {
  const record = typeof answer === "object" && answer !== null ? (answer as Fields) : {};
  return {
    installed: flag(record, "installed"),
    incomplete: flag(record, "incomplete"),
    version: textOrNull(record, "version"),
    formats: textList(record.formats),
    missing: textList(record.missing),
  };
}
