import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { libraryFromAnswer } from "../app/libraryAnswer";
import type { HubProduct, MoonbaseInstallation } from "../bridge/types";
import { coverUrl, failedCovers } from "../components/art/covers";
import type { ProductHandlers } from "../products/shared";
import { installedAt, product } from "../test/fixtures";
import { EmptyState } from "./EmptyState";
import { ProductDetailsDialog } from "./ProductDetailsDialog";
import { ProductGrid } from "./ProductGrid";

function handlers(installations: Record<string, MoonbaseInstallation> = {}): ProductHandlers {
  return {
    busy: false,
    job: null,
    installations,
    onInstall: vi.fn(),
    onCancel: vi.fn(),
    onBuy: vi.fn(),
    onDetails: vi.fn(),
  };
}

function grid(products: HubProduct[], shared = handlers()) {
  return render(<ProductGrid products={products} empty={<EmptyState title="None." body="Nothing here." />} {...shared} />);
}

function card(name: string): HTMLElement {
  return screen.getByRole("heading", { level: 2, name }).closest("article")!;
}

function coverImages(id: string): Element[] {
  return [...document.querySelectorAll("img")].filter((img) => img.getAttribute("src") === coverUrl(id));
}

beforeEach(() => {
  failedCovers.clear();
});

describe("product cards", () => {
  it.each([
    [
      "an offer with a price and no tagline",
      product("nova", { owned: false, price: "€49", tagline: "", current_version: null }),
      "Plugin · €49",
      "€49",
    ],
    [
      "an owned prerelease, never with a price",
      product("nova", { prerelease: true, price: "€49", tagline: "Tape delay", current_version: "0.9.0" }),
      "Tape delay · Pre-release · 0.9.0",
      "Pre-release",
    ],
    ["an owned product without access text", product("nova", { tagline: "Synth" }), "Synth · 2.0.0", null],
  ])("meta line of %s", (_name, p, meta, access) => {
    const { container } = grid([p]);
    expect(container.querySelector(".product-meta")).toHaveTextContent(meta);
    expect(container.querySelector(".meta-access")?.textContent ?? null).toBe(access);
  });

  it("shows the installed version before the current one, and keeps version and size cells in the page", () => {
    const { container } = grid([product("nova", { download_size: 0 })], handlers({ nova: installedAt("1.2.0") }));
    expect(container.querySelector(".meta-version")).toHaveTextContent("1.2.0");
    const version = container.querySelector(".product-version")!;
    expect(version).toHaveTextContent("1.2.0");
    expect(version).toHaveAttribute("data-known", "true");
    const size = container.querySelector(".product-size")!;
    expect(size).toHaveAttribute("data-known", "false");
    expect(within(card("NOVA")).getByRole("button", { name: "Update NOVA" })).toBeEnabled();
  });

  it("renders records with missing or odd fields as plain cards", () => {
    const library = libraryFromAnswer({
      products: [
        { id: "odd", name: 7, tagline: null, owned: "yes", current_version: 3, download_size: "big", bundles: "x" },
        { id: "bare" },
        { name: "no id" },
        null,
      ],
      offers: "none",
    });
    const { container } = grid(library.products);
    expect(container.querySelectorAll("article")).toHaveLength(2);
    // Neither is owned, so each offers to buy, without a price.
    expect(screen.getAllByRole("button", { name: "Buy" })).toHaveLength(2);
    expect(container.querySelectorAll(".product-version")[0]).toHaveTextContent("—");
    expect(container.querySelectorAll(".product-size")[0]).toHaveTextContent("—");
    expect(container.querySelectorAll(".product-meta")[0]).toHaveTextContent("Plugin");
  });

  it("opens the details from the card's details button, which takes the focus first", async () => {
    const shared = handlers();
    grid([product("nova")], shared);
    const more = screen.getByRole("button", { name: "View details for NOVA" });
    await userEvent.click(more);
    expect(more).toHaveFocus();
    expect(shared.onDetails).toHaveBeenCalledWith("nova");
  });

  it("disables every action while busy or while a job runs, and shows the fixed labels", () => {
    const shared = {
      ...handlers({ done: installedAt("2.0.0") }),
      job: { productId: "other", progress: null },
    };
    grid(
      [
        product("done"),
        product("fresh"),
        product("early", { installable: false }),
        product("offer", { owned: false, price: "€9" }),
        product("other"),
      ],
      shared,
    );
    expect(within(card("DONE")).getByRole("button", { name: "Installed" })).toBeDisabled();
    expect(within(card("FRESH")).getByRole("button", { name: "Install FRESH" })).toBeDisabled();
    expect(within(card("EARLY")).getByRole("button", { name: "EARLY is not available yet" })).toHaveTextContent(
      "Not available yet",
    );
    expect(within(card("OFFER")).getByRole("button", { name: "Buy · €9" })).toBeDisabled();
    expect(within(card("OTHER")).getByText("Downloading…")).toBeInTheDocument();
  });
});

describe("covers", () => {
  it("falls back after one failure, everywhere and without asking for the cover again", () => {
    const nova = product("nova", { name: "Nova" });
    const first = grid([nova]);
    const [img] = coverImages("nova");
    expect(img).toHaveAttribute("width", "720");
    fireEvent.error(img);
    expect(coverImages("nova")).toHaveLength(0);
    expect(first.container.querySelector(".product-placeholder")).toHaveTextContent("N");
    first.unmount();

    // A later grid and the details dialog start with the fallback.
    grid([nova]);
    render(<ProductDetailsDialog product={nova} onClose={vi.fn()} {...handlers()} />);
    expect(coverImages("nova")).toHaveLength(0);
    expect(document.querySelectorAll(".product-placeholder")).toHaveLength(2);
  });

  it("uses the built-in pictures as fallbacks of velmora and tamsel", () => {
    const { container } = grid([product("velmora"), product("tamsel")]);
    for (const img of coverImages("velmora").concat(coverImages("tamsel"))) fireEvent.error(img);
    expect(container.querySelector(".velmora-art.small-art img")).toHaveAttribute("src", "/products/velmora/quillet-overview-640.webp");
    expect(container.querySelector(".tamsel-art.small-art img")).toHaveAttribute("src", "/products/tamsel/ui.png");
  });

  it("builds the cover address from the release storage with the id encoded", () => {
    expect(coverUrl("a b/c")).toMatch(/\/storage\/v1\/object\/public\/hub-public-releases\/products\/a%20b%2Fc\/cover\.png$/);
  });
});

describe("ProductDetailsDialog", () => {
  function details(p: HubProduct, installation?: MoonbaseInstallation) {
    render(<ProductDetailsDialog product={p} onClose={vi.fn()} {...handlers(installation ? { [p.id]: installation } : {})} />);
    const rows = [...document.querySelectorAll(".detail-metadata > div")].map((row) => [
      row.querySelector("dt")!.textContent,
      row.querySelector("dd")!.textContent,
    ]);
    return Object.fromEntries(rows) as Record<string, string>;
  }

  it("lists the latest and installed versions, the formats and the size", () => {
    const rows = details(product("nova", { prerelease: true, current_version: "1.5.0-beta.2", download_size: 48_250 }), {
      ...installedAt("1.4.0"),
      formats: ["vst3", "au"],
    });
    expect(rows).toEqual({ Latest: "1.5.0-beta.2 (pre-release)", Installed: "1.4.0 · VST3 + AU", Size: "48.3 KB" });
    expect(screen.getByRole("button", { name: "Close product details" })).toHaveFocus();
    expect(screen.getByText("macOS · Audio Unit and VST3")).toBeInTheDocument();
  });

  it("has no size row for a size of 0, and reads Yes for an installation without a version", () => {
    const rows = details(product("nova", { download_size: 0, current_version: null }), {
      ...installedAt(null),
      formats: ["vst3"],
    });
    expect(rows).toEqual({ Latest: "Not released yet", Installed: "Yes · VST3" });
  });

  it.each([
    [
      "repair",
      product("nova"),
      { installed: false, incomplete: true, version: null, formats: ["au"], missing: ["Example.vst3"] },
      "Incomplete",
      "Missing: Example.vst3. Repair installs every format again.",
    ],
    ["install", product("nova"), undefined, "No", "Close your DAW before installing. AU and VST3 are installed together."],
    ["unavailable", product("nova", { installable: false }), undefined, "No", "There is no Mac release for this product yet."],
    ["installed", product("nova"), installedAt("2.0.0"), "2.0.0 · VST3 + AU", ""],
  ])("notes the %s action", (_action, p, installation, installed, note) => {
    const rows = details(p, installation as MoonbaseInstallation | undefined);
    expect(rows.Installed).toBe(installed);
    expect(document.querySelector(".detail-note")!.textContent).toBe(note);
  });

  it("shows the velmora renders with a live caption and pressed thumbnails, never the remote cover", async () => {
    details(product("velmora"));
    expect(coverImages("velmora")).toHaveLength(0);
    const caption = document.querySelector(".product-gallery figcaption")!;
    expect(caption).toHaveAttribute("aria-live", "polite");
    expect(caption).toHaveTextContent("QUILLET overview 1 / 6");
    await userEvent.click(screen.getByRole("button", { name: "Show BRINDLE pads" }));
    expect(caption).toHaveTextContent("BRINDLE pads 5 / 6");
    expect(screen.getByRole("button", { name: "Show BRINDLE pads" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("img", { name: "VELMORA — BRINDLE pads" })).toHaveAttribute(
      "src",
      "/products/velmora/brindle-pads-640.webp",
    );
  });

  it("shows the tamsel cover, and the built-in screenshot once it fails", () => {
    details(product("tamsel"));
    const stage = screen.getByRole("img", { name: "Tamsel — plugin interface" });
    expect(stage).toHaveAttribute("src", coverUrl("tamsel"));
    fireEvent.error(stage);
    expect(screen.getByRole("img", { name: "Tamsel — plugin interface" })).toHaveAttribute("src", "/products/tamsel/ui.png");
    expect(failedCovers.has("tamsel")).toBe(true);
  });
});
