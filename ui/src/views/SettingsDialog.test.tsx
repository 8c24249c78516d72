import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { systemLine } from "../app/AboutHub";
import { HubApp } from "../app/HubApp";
import { createDesktopBridge } from "../bridge/desktopBridge";
import { ERROR_TEXTS } from "../bridge/errors";
import { ADA, libraryOf, product } from "../test/fixtures";
import { FakeIpc } from "../test/fakeIpc";
import { SettingsDialog } from "./SettingsDialog";

function dialog(props: Partial<Parameters<typeof SettingsDialog>[0]> = {}) {
  const handlers = { onClose: vi.fn(), onSignOut: vi.fn(), onManageAccount: vi.fn() };
  render(
    <SettingsDialog name="Ada" email="ada@example.com" busy={false} about={<p>About content</p>} error="" {...handlers} {...props} />,
  );
  return handlers;
}

describe("SettingsDialog", () => {
  it("moves between its tabs with the arrow keys, wrapping around, and with Home and End", async () => {
    dialog();
    const account = screen.getByRole("tab", { name: "Account" });
    const about = screen.getByRole("tab", { name: "About" });
    expect(screen.getByRole("button", { name: "Close settings" })).toHaveFocus();
    expect(account).toHaveAttribute("aria-selected", "true");
    expect(about).toHaveAttribute("tabindex", "-1");

    const steps: Array<[string, HTMLElement]> = [
      ["{ArrowUp}", about],
      ["{ArrowDown}", account],
      ["{ArrowLeft}", about],
      ["{ArrowRight}", account],
      ["{End}", about],
      ["{Home}", account],
    ];
    account.focus();
    for (const [key, selected] of steps) {
      await userEvent.keyboard(key);
      expect(selected).toHaveFocus();
      expect(selected).toHaveAttribute("aria-selected", "true");
      expect(selected).toHaveAttribute("tabindex", "0");
      expect(screen.getByRole("tabpanel")).toHaveAccessibleName(selected.textContent!);
    }
    await userEvent.keyboard("a");
    expect(account).toHaveFocus();
    await userEvent.click(about);
    expect(screen.getByRole("tabpanel")).toHaveTextContent("About content");
  });

  it("gives each dialog its own ids", () => {
    dialog();
    dialog();
    const ids = [...document.querySelectorAll("[id]")].map((element) => element.id);
    expect(ids).toHaveLength(8);
    expect(new Set(ids).size).toBe(8);
    for (const panel of screen.getAllByRole("tabpanel")) {
      expect(document.getElementById(panel.getAttribute("aria-labelledby")!)).toHaveAttribute("aria-controls", panel.id);
    }
    expect(screen.getAllByRole("dialog", { name: "Settings" })).toHaveLength(2);
  });

  it("shows the account, and only the email when the name is empty", async () => {
    const handlers = dialog({ name: "", busy: true, error: "Something failed." });
    const panel = screen.getByRole("tabpanel");
    expect(panel).toHaveTextContent(/^AccountSigned in asada@example\.comManage your account/);
    expect(within(panel).getByRole("button", { name: "Sign out" })).toBeDisabled();
    expect(within(panel).getByRole("alert")).toHaveTextContent("Something failed.");
    await userEvent.click(within(panel).getByRole("button", { name: "Manage your account" }));
    expect(handlers.onManageAccount).toHaveBeenCalledOnce();
  });

  it.each([
    [{ os: "macos", arch: "x86_64", os_version: "13.6.1", hub_version: "0.2.5" }, "macOS 13.6.1 · x86_64"],
    [{ os: "macos", arch: "aarch64", os_version: "14.2", hub_version: "0.2.5" }, "macOS 14.2 · Apple Silicon"],
    [null, "Computer information unavailable"],
  ])("describes the computer %#", (platform, line) => {
    expect(systemLine(platform)).toBe(line);
  });
});

describe("settings in the hub", () => {
  function signedIn() {
    return new FakeIpc()
      .answer("get_platform", { os: "macos", arch: "x86_64", os_version: "13.6.1", hub_version: "0.2.5" })
      .answer("moonbase_session", ADA)
      .answer("moonbase_library", libraryOf(product("velmora")))
      .answer("moonbase_installation", { installed: false, incomplete: false, version: null, formats: [], missing: [] })
      .answer("check_hub_update", null)
      .answer("moonbase_open", { code: "MOONBASE_BROWSER" }, true)
      .answer("moonbase_sign_out", true);
  }

  it("opens on Account, shows the hub and the computer on About, and clears the error line when closed", async () => {
    const ipc = signedIn();
    render(<HubApp bridge={createDesktopBridge({ __ORVANE_IPC__: ipc })} />);
    await screen.findByRole("heading", { level: 1, name: "Library" });
    // An error from an earlier action.
    await userEvent.click(screen.getByRole("button", { name: "Install VELMORA" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("We could not complete that action. Please try again.");

    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    const settings = screen.getByRole("dialog", { name: "Settings" });
    expect(within(settings).getByRole("tab", { name: "Account" })).toHaveAttribute("aria-selected", "true");
    expect(within(settings).getByRole("alert")).toBeInTheDocument();
    // The account page opens without waiting, and its failure is not shown.
    await userEvent.click(within(settings).getByRole("button", { name: "Manage your account" }));
    expect(ipc.callsOf("moonbase_open")[0].args).toEqual({ destination: "account", productId: null });
    expect(within(settings).getByRole("alert")).not.toHaveTextContent(ERROR_TEXTS.MOONBASE_BROWSER);

    await userEvent.click(within(settings).getByRole("tab", { name: "About" }));
    expect(within(settings).getByText("Orvane Hub 0.2.5")).toBeInTheDocument();
    expect(within(settings).getByText("macOS 13.6.1 · x86_64")).toBeInTheDocument();
    expect(within(settings).getByRole("button", { name: "Check for hub updates" })).toBeEnabled();

    await act(async () => {
      settings.dispatchEvent(new Event("cancel", { cancelable: true }));
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Settings" })).toHaveFocus();
  });

  it("signs out from the Account tab, never losing the focus", async () => {
    const ipc = signedIn().hold("moonbase_sign_out");
    render(<HubApp bridge={createDesktopBridge({ __ORVANE_IPC__: ipc })} />);
    await screen.findByRole("heading", { level: 1, name: "Library" });
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    // The settings button that opened the dialog is disabled while signing out.
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Signing out.");
    expect(screen.getByRole("button", { name: "Settings" })).toBeDisabled();
    expect(document.getElementById("main")).toHaveFocus();

    await waitFor(() => expect(ipc.pending("moonbase_sign_out")).toHaveLength(1));
    ipc.pending("moonbase_sign_out")[0].resolve(true);
    expect(await screen.findByRole("textbox", { name: "Email" })).toHaveFocus();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(ipc.callsOf("moonbase_sign_out")).toHaveLength(1);
  });
});
