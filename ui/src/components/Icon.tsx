// The hub's glyphs. Filled glyphs are single paths on their own view box, drawn in the current
// text colour; "lock" is the one stroked glyph, on a 24 by 24 grid.

interface Glyph {
  viewBox: string;
  path: string;
}

export const ICONS: Readonly<Record<string, Glyph>> = {
  // Four tiles: the shelf of owned products.
  library: {
    viewBox: "0 0 20 20",
    path: "M3 4.5A1.5 1.5 0 0 1 4.5 3h3A1.5 1.5 0 0 1 9 4.5v3A1.5 1.5 0 0 1 7.5 9h-3A1.5 1.5 0 0 1 3 7.5zM11 4.5A1.5 1.5 0 0 1 12.5 3h3A1.5 1.5 0 0 1 17 4.5v3A1.5 1.5 0 0 1 15.5 9h-3A1.5 1.5 0 0 1 11 7.5zM3 12.5A1.5 1.5 0 0 1 4.5 11h3A1.5 1.5 0 0 1 9 12.5v3A1.5 1.5 0 0 1 7.5 17h-3A1.5 1.5 0 0 1 3 15.5zM11 12.5A1.5 1.5 0 0 1 12.5 11h3A1.5 1.5 0 0 1 17 12.5v3A1.5 1.5 0 0 1 15.5 17h-3A1.5 1.5 0 0 1 11 15.5z",
  },
  // An open ring with its arrow head at the gap.
  refresh: {
    viewBox: "0 0 20 20",
    path: "M14.5 4.64A7 7 0 1 1 7.61 3.42L8.19 5.02A5.3 5.3 0 1 0 13.41 5.94ZM11.5 3.23L15.88 2.99L12.02 7.59Z",
  },
  // An arrow falling into a tray.
  downloads: {
    viewBox: "0 0 20 20",
    path: "M9.15 2.5h1.7v8.46l2.95-2.95 1.2 1.2L10 14.21 5 9.21l1.2-1.2 2.95 2.95zM3 15.6h14v1.9H3z",
  },
  // Three faders at different positions.
  settings: {
    viewBox: "0 0 20 20",
    path: "M3 5.15h3.1a2.3 2.3 0 0 1 4.3 0H17v1.7h-6.6a2.3 2.3 0 0 1-4.3 0H3zM3 9.15h8.6a2.3 2.3 0 0 1 4.3 0H17v1.7h-1.1a2.3 2.3 0 0 1-4.3 0H3zM3 13.15h1.6a2.3 2.3 0 0 1 4.3 0H17v1.7H8.9a2.3 2.3 0 0 1-4.3 0H3z",
  },
  // A plain arrow pointing to the right.
  arrow: {
    viewBox: "0 0 20 20",
    path: "M3.5 9.15h9.86L9.4 5.2l1.2-1.2 6 6-6 6-1.2-1.2 3.96-3.95H3.5z",
  },
  // A cross of two bars.
  close: {
    viewBox: "0 0 20 20",
    path: "M5.05 3.84 10 8.8l4.95-4.96 1.2 1.2L11.2 10l4.95 4.95-1.2 1.2L10 11.2l-4.95 4.95-1.2-1.2L8.8 10 3.85 5.05z",
  },
};

// Stroked glyphs on a 24 by 24 grid.
const STROKED: Readonly<Record<string, string>> = {
  lock: "M7 10V7a5 5 0 0 1 10 0v3 M5 10h14v11H5z M12 14v3",
};

function entry<T>(table: Readonly<Record<string, T>>, name: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
}

export function Icon({ name }: { name: string }) {
  const glyph = entry(ICONS, name === "updates" ? "refresh" : name);
  if (glyph) {
    return (
      <svg className="icon" viewBox={glyph.viewBox} fill="currentColor" stroke="none" aria-hidden="true" focusable="false">
        <path d={glyph.path} />
      </svg>
    );
  }
  const stroked = entry(STROKED, name);
  return (
    <svg
      className="icon"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.6"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {stroked ? <path d={stroked} /> : null}
    </svg>
  );
}
