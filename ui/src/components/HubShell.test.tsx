import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { CommunityButton, HubShell, NAV_ITEMS, type View } from "./HubShell";

function shell(props: Partial<Parameters<typeof HubShell>[0]> = {}) {
  const handlers = { onNavigate: vi.fn(), onSettings: vi.fn(), onCommunity: vi.fn(async () => null) };
  render(
    <HubShell
      view={"library" as View}
      ready
      onNavigate={handlers.onNavigate}
      onSettings={handlers.onSettings}
      settingsOpen={false}
      activeDownloads={0}
      availableUpdates={0}
      updateAvailable={false}
      demoControls={<CommunityButton onOpen={handlers.onCommunity} />}
      {...props}
    >
      <p>content</p>
    </HubShell>,
  );
  return handlers;
}

function navButtons() {
  return within(screen.getByRole("navigation", { name: "Library navigation" })).getAllByRole("button");
}

describe("HubShell", () => {
  it("lists the navigation in order with its names and shown texts", () => {
    shell();
    expect(navButtons().map((button) => [button.getAttribute("aria-label"), button.textContent])).toEqual(
      NAV_ITEMS.map((item) => [item.label, item.short]),
    );
    expect(screen.getByRole("link", { name: "Orvane Hub" })).toHaveAttribute("href", "#main");
    expect(screen.getByRole("main")).toHaveAttribute("id", "main");
    expect(screen.getByRole("main")).toHaveTextContent("content");
  });

  it("before the session is ready disables navigation and settings but not the community button", async () => {
    const handlers = shell({ ready: false });
    for (const button of navButtons()) expect(button).toBeDisabled();
    expect(screen.getByRole("button", { name: "Settings" })).toBeDisabled();

    await userEvent.click(screen.getByRole("button", { name: "Join the Orvane Discord" }));
    expect(handlers.onCommunity).toHaveBeenCalledTimes(1);
  });

  it("counts running downloads and available updates in the badges", () => {
    shell({ activeDownloads: 1, availableUpdates: 3, updateAvailable: true });
    expect(screen.getByRole("button", { name: "Updates" }).querySelector(".nav-count")).toHaveTextContent("3");
    expect(screen.getByRole("button", { name: "Downloads" }).querySelector(".nav-count")).toHaveTextContent("1");
    expect(screen.getByRole("button", { name: "Library" }).querySelector(".nav-count")).toBeNull();
    expect(screen.getByRole("img", { name: "Hub update available" })).toHaveClass("update-dot");
  });

  it("shows no badge for zero", () => {
    shell();
    expect(document.querySelector(".nav-count")).toBeNull();
    expect(document.querySelector(".update-dot")).toBeNull();
  });

  it("navigates, and with settings open marks only the settings button", async () => {
    const handlers = shell({ view: "updates" });
    expect(screen.getByRole("button", { name: "Updates" })).toHaveAttribute("aria-current", "page");
    await userEvent.click(screen.getByRole("button", { name: "Downloads" }));
    expect(handlers.onNavigate).toHaveBeenCalledWith("downloads");

    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(handlers.onSettings).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Settings" })).toHaveFocus();
  });

  it("with the settings dialog open marks no view", () => {
    shell({ view: "updates", settingsOpen: true });
    for (const button of navButtons()) {
      expect(button).not.toHaveClass("active");
      expect(button).not.toHaveAttribute("aria-current");
    }
    expect(screen.getByRole("button", { name: "Settings" })).toHaveClass("active");
  });

  it("sets the input mode while shown and removes it when gone", () => {
    const { unmount } = render(
      <HubShell
        view="library"
        ready={false}
        onNavigate={vi.fn()}
        onSettings={vi.fn()}
        settingsOpen={false}
        activeDownloads={0}
        availableUpdates={0}
        updateAvailable={false}
      >
        {null}
      </HubShell>,
    );
    expect(document.documentElement).toHaveAttribute("data-navigation-input", "pointer");
    unmount();
    expect(document.documentElement).not.toHaveAttribute("data-navigation-input");
  });
});
