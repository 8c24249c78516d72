// The built-in renders of the velmora product line, in gallery order.

export interface GalleryEntry {
  file: string;
  label: string;
}

export const VELMORA_GALLERY: readonly GalleryEntry[] = [
  { file: "quillet-overview", label: "QUILLET overview" },
  { file: "brindle-overview", label: "BRINDLE overview" },
  { file: "quillet-controls", label: "QUILLET controls" },
  { file: "quillet-chord-arp", label: "QUILLET chord & arp" },
  { file: "brindle-pads", label: "BRINDLE pads" },
  { file: "brindle-top", label: "BRINDLE top panel" },
];

export function velmoraPicture(file: string, width: 320 | 640 | 1600): string {
  return `/products/velmora/${file}-${width}.webp`;
}

export function velmoraSources(file: string): string {
  return `${velmoraPicture(file, 640)} 640w, ${velmoraPicture(file, 1600)} 1600w`;
}
