import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Icon, ICONS } from "./Icon";

function drawn(name: string) {
  const { container } = render(<Icon name={name} />);
  return container.querySelector("svg")!;
}

describe("Icon", () => {
  it("draws every named glyph filled, hidden from assistive technology", () => {
    for (const name of ["library", "refresh", "downloads", "settings", "arrow", "close"]) {
      const svg = drawn(name);
      expect(svg.getAttribute("fill"), name).toBe("currentColor");
      expect(svg.getAttribute("aria-hidden")).toBe("true");
      expect(svg.querySelectorAll("path")).toHaveLength(1);
      expect(svg.querySelector("path")!.getAttribute("d")).toBe(ICONS[name].path);
    }
  });

  it("draws updates as refresh, lock stroked, and nothing for an unknown or inherited name", () => {
    expect(drawn("updates").querySelector("path")!.getAttribute("d")).toBe(ICONS.refresh.path);
    const lock = drawn("lock");
    expect(lock.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(lock.getAttribute("stroke-width")).toBe("1.6");
    expect(lock.querySelector("path")!.getAttribute("d")).toBe("M7 10V7a5 5 0 0 1 10 0v3 M5 10h14v11H5z M12 14v3");
    expect(drawn("constructor").querySelector("path")).toBeNull();
    expect(drawn("nope").querySelector("path")).toBeNull();
  });
});
