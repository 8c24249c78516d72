import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../bridge/desktopBridge";
import { ERROR_TEXTS } from "../bridge/errors";
import { ADA, installedAt, libraryOf, product } from "../test/fixtures";
import { FakeIpc } from "../test/fakeIpc";
import { refreshOnFocus } from "../test/refreshOnFocus";
import { HubApp } from "./HubApp";

const PROGRESS = "hub:moonbase-progress";

// Signed in with two products: "tamsel" at 1.0.0 below its current 2.0.0, "velmora" not installed.
function ipcWithProducts() {
  return new FakeIpc()
    .answer("get_platform", null)
    .answer("moonbase_session", ADA)
    .answer("check_hub_update", null)
    .answer("moonbase_library", libraryOf(product("tamsel", { name: "Tamsel" }), product("velmora", { name: "Velmora" })))
    .answerWith("moonbase_installation", (args) =>
      args.productId === "tamsel" ? installedAt("1.0.0") : { installed: false, incomplete: false, version: null, formats: [], missing: [] },
    )
    .hold("moonbase_install")
    .answer("moonbase_cancel", null);
}

async function startHub(ipc: FakeIpc) {
  render(<HubApp bridge={createDesktopBridge({ __ORVANE_IPC__: ipc })} />);
  await screen.findByRole("heading", { level: 1, name: "Library" });
}

function card(name: string): HTMLElement {
  return screen.getByRole("heading", { level: 2, name }).closest("article")!;
}

// Lets the bridge register its progress listener and send the command.
async function settle() {
  await act(async () => {
    for (let round = 0; round < 5; round += 1) await Promise.resolve();
  });
}

// The hub of `ipcWithProducts` with Velmora's install on its way.
async function installingVelmora() {
  const ipc = ipcWithProducts();
  await startHub(ipc);
  await userEvent.click(screen.getByRole("button", { name: "Install Velmora" }));
  await settle();
  return ipc;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("install job", () => {
  it("runs from the press to the notice, showing only this product's progress", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "Update Tamsel" }));
    await settle();

    expect(ipc.pending("moonbase_install")[0].args).toEqual({ productId: "tamsel", version: null });
    const transfer = () => card("Tamsel").querySelector(".transfer")!;
    expect(transfer()).toHaveTextContent("Downloading…");
    // Before the first event the bar has no value.
    expect(within(card("Tamsel")).getByRole("progressbar", { name: "Downloading Tamsel" })).not.toHaveAttribute("value");
    expect(screen.getByRole("button", { name: "Install Velmora" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Downloads" })).toHaveTextContent("Downloads1");

    act(() => ipc.emit(PROGRESS, { product_id: "velmora", phase: "downloading", downloaded_bytes: 90, total_bytes: 100 }));
    expect(transfer()).toHaveTextContent("Downloading…");
    act(() => ipc.emit(PROGRESS, { product_id: "tamsel", phase: "downloading", downloaded_bytes: 33, total_bytes: 100 }));
    expect(transfer()).toHaveTextContent("Downloading… 33%");
    const bar = within(card("Tamsel")).getByRole("progressbar", { name: "Downloading Tamsel" });
    expect(bar).toHaveAttribute("value", "33");
    expect(bar).toHaveAttribute("max", "100");
    act(() => ipc.emit(PROGRESS, { product_id: "tamsel", phase: "installing", downloaded_bytes: 100, total_bytes: 100 }));
    expect(transfer()).toHaveTextContent(/^Installing…Cancel installation$/);
    expect(within(card("Tamsel")).getByRole("progressbar", { name: "Installing Tamsel" })).not.toHaveAttribute("value");

    // The downloads view lists the job's product.
    await userEvent.click(screen.getByRole("button", { name: "Downloads" }));
    expect(screen.getAllByRole("article")).toHaveLength(1);

    const installationsBefore = ipc.callsOf("moonbase_installation").length;
    await act(async () => ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0")));
    expect(await screen.findByRole("status")).toHaveTextContent("Tamsel updated. Ready in your DAW.");
    // The state was read again after the install.
    expect(ipc.callsOf("moonbase_installation")).toHaveLength(installationsBefore + 1);
    expect(screen.getByText("Nothing in the queue.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Downloads" })).toHaveTextContent(/^Downloads$/);
  });

  it("installs from the details dialog, and the notice comes before the open dialog in the page", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "View details for Velmora" }));
    const dialog = screen.getByRole("dialog", { name: "Velmora" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Install Velmora" }));
    await settle();
    await act(async () => ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0")));

    const toast = (await screen.findByText("Velmora installed. Ready in your DAW.")).closest(".success-toast")!;
    expect(toast.compareDocumentPosition(dialog) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("installs a prerelease at its version and says installed", async () => {
    const ipc = ipcWithProducts().answer(
      "moonbase_library",
      libraryOf(product("velmora", { name: "Velmora", prerelease: true, current_version: "2.1.0-beta.1" })),
    );
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "Install Velmora" }));
    await settle();
    expect(ipc.pending("moonbase_install")[0].args).toEqual({ productId: "velmora", version: "2.1.0-beta.1" });
    await act(async () => ipc.pending("moonbase_install")[0].resolve(installedAt("2.1.0-beta.1")));
    expect(await screen.findByRole("status")).toHaveTextContent("Velmora installed. Ready in your DAW.");
  });

  it("ends a cancelled install with its text and a usable page", async () => {
    const ipc = await installingVelmora();
    await userEvent.click(screen.getByRole("button", { name: "Cancel installation" }));
    expect(ipc.callsOf("moonbase_cancel")).toHaveLength(1);
    // The job lasts until the install answers.
    expect(card("Velmora").querySelector(".transfer")).not.toBeNull();

    await act(async () => ipc.pending("moonbase_install")[0].reject({ code: "DOWNLOAD_CANCELLED" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(ERROR_TEXTS.DOWNLOAD_CANCELLED);
    expect(screen.getByRole("button", { name: "Install Velmora" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Update Tamsel" })).toBeEnabled();
    expect(screen.queryByText("Nothing in the queue.")).toBeNull();
  });

  it("ends as a success when the cancel came after the last cancellation point", async () => {
    const ipc = await installingVelmora();
    await userEvent.click(screen.getByRole("button", { name: "Cancel installation" }));
    await act(async () => ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0")));
    expect(await screen.findByRole("status")).toHaveTextContent("Velmora installed. Ready in your DAW.");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["INSTALL_HOST_RUNNING", ERROR_TEXTS.INSTALL_HOST_RUNNING],
    ["INSTALL_FAILED", "We could not complete that action. Please try again."],
  ])("words a failure with %s and keeps the page usable", async (code, text) => {
    const ipc = await installingVelmora();
    await act(async () => ipc.pending("moonbase_install")[0].reject({ code, message: "native detail" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByText("native detail")).toBeNull();
    expect(screen.getByRole("button", { name: "Install Velmora" })).toBeEnabled();
  });

  it("shows no notice when the install answers not installed, and keeps that answer when the reload fails", async () => {
    const ipc = await installingVelmora();
    ipc.answer("moonbase_installation", { code: "INSTALL_FAILED" }, true);
    await act(async () =>
      ipc.pending("moonbase_install")[0].resolve({ installed: false, incomplete: true, version: null, formats: [], missing: ["Velmora.vst3"] }),
    );
    expect(await screen.findByRole("button", { name: "Repair Velmora" })).toBeEnabled();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("returns to the sign-in form when the install meets a signed-out store", async () => {
    const ipc = await installingVelmora();
    await act(async () => ipc.pending("moonbase_install")[0].reject({ code: "MOONBASE_SIGNED_OUT" }));
    expect(await screen.findByRole("textbox", { name: "Email" })).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(ERROR_TEXTS.MOONBASE_SIGNED_OUT);
  });

  it("keeps the state read after the install over a read that began before it and answers last", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    // A refresh reads the states; Tamsel's answer is still on its way when its update is pressed.
    ipc.hold("moonbase_installation");
    await refreshOnFocus(() => expect(ipc.pending("moonbase_installation")).toHaveLength(2));
    await userEvent.click(screen.getByRole("button", { name: "Update Tamsel" }));
    await settle();
    await act(async () => ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0")));
    await waitFor(() => expect(ipc.pending("moonbase_installation")).toHaveLength(3));
    await act(async () => ipc.pending("moonbase_installation")[2].resolve(installedAt("2.0.0")));
    expect(await screen.findByRole("status")).toHaveTextContent("Tamsel updated. Ready in your DAW.");

    await act(async () => ipc.pending("moonbase_installation")[0].resolve(installedAt("1.0.0")));
    expect(within(card("Tamsel")).getByRole("button", { name: "Installed" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Update Tamsel" })).toBeNull();
  });

  it.each([
    ["is cancelled", (ipc: FakeIpc) => ipc.pending("moonbase_install")[0].reject({ code: "DOWNLOAD_CANCELLED" }), "Install Velmora"],
    [
      "succeeds",
      (ipc: FakeIpc) => {
        ipc.answer("moonbase_installation", installedAt("2.0.0"));
        ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0"));
      },
      null,
    ],
  ])("keeps the keyboard focus on the card's action when the install is pressed and when it %s", async (_name, end, action) => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    screen.getByRole("button", { name: "Install Velmora" }).focus();
    await userEvent.keyboard("{Enter}");
    await settle();
    expect(within(card("Velmora")).getByRole("button", { name: "Cancel installation" })).toHaveFocus();

    await userEvent.keyboard("{Enter}");
    expect(ipc.callsOf("moonbase_cancel")).toHaveLength(1);
    await act(async () => end(ipc));
    // The "Installed" button that follows a success cannot take the focus; its block does.
    if (action) expect(within(card("Velmora")).getByRole("button", { name: action })).toHaveFocus();
    else expect(card("Velmora").querySelector(".download-action")).toHaveFocus();
  });

  it("moves the focus only from the action that held it", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "View details for Velmora" }));
    const dialog = screen.getByRole("dialog", { name: "Velmora" });
    within(dialog).getByRole("button", { name: "Install Velmora" }).focus();
    await userEvent.keyboard("{Enter}");
    await settle();
    // The dialog's action held the focus, not the card's behind it.
    expect(within(dialog).getByRole("button", { name: "Cancel installation" })).toHaveFocus();

    const close = within(dialog).getByRole("button", { name: "Close product details" });
    close.focus();
    await act(async () => ipc.pending("moonbase_install")[0].reject({ code: "DOWNLOAD_CANCELLED" }));
    expect(within(dialog).getByRole("button", { name: "Install Velmora" })).toBeEnabled();
    expect(close).toHaveFocus();
  });

  it("opens the buy page exclusively and words a browser failure", async () => {
    const ipc = ipcWithProducts()
      .answer("moonbase_library", { products: [], offers: [product("quillet", { name: "Quillet", owned: false, price: "€59" })] })
      .answer("moonbase_open", { code: "MOONBASE_BROWSER" }, true);
    await startHub(ipc);
    const nav = screen.getByRole("navigation", { name: "Library navigation" });
    await userEvent.click(within(nav).getByRole("button", { name: "Explore products" }));
    await userEvent.click(screen.getByRole("button", { name: "Buy · €59" }));
    expect(ipc.callsOf("moonbase_open")[0].args).toEqual({ destination: "buy", productId: "quillet" });
    expect(await screen.findByRole("alert")).toHaveTextContent(ERROR_TEXTS.MOONBASE_BROWSER);
  });
});

describe("workspace views", () => {
  it("shows the empty library with a way to explore, and the discover view without a refresh button", async () => {
    const ipc = ipcWithProducts().answer("moonbase_library", { products: [], offers: [] });
    await startHub(ipc);
    expect(screen.getByRole("heading", { level: 2, name: "No products yet." })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh library" })).toBeInTheDocument();
    const empty = document.querySelector<HTMLElement>(".empty-state")!;
    await userEvent.click(within(empty).getByRole("button", { name: "Explore products" }));
    expect(screen.getByRole("heading", { level: 1, name: "Explore" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 2, name: "More tools are on the way." })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Refresh library" })).toBeNull();
  });

  it("lists the products with updates under the hub's own update panel", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "Updates" }));
    expect(screen.getByRole("heading", { level: 3, name: "Hub updates" })).toBeInTheDocument();
    expect(screen.getAllByRole("article").map((article) => within(article).getByRole("heading").textContent)).toEqual(["Tamsel"]);
  });

  it("closes the details dialog of a product that left the library, and does not open it again by itself", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    await userEvent.click(screen.getByRole("button", { name: "View details for Velmora" }));
    expect(screen.getByRole("dialog", { name: "Velmora" })).toBeInTheDocument();

    ipc.answer("moonbase_library", libraryOf(product("tamsel", { name: "Tamsel" })));
    await refreshOnFocus(() => expect(ipc.callsOf("moonbase_library")).toHaveLength(2));
    await waitFor(() => expect(screen.queryByRole("heading", { level: 2, name: "Velmora" })).toBeNull());
    expect(screen.queryByRole("dialog")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Updates" }));
    ipc.answer("moonbase_library", libraryOf(product("tamsel", { name: "Tamsel" }), product("velmora", { name: "Velmora" })));
    await refreshOnFocus(() => expect(ipc.callsOf("moonbase_library")).toHaveLength(3));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Library" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 2, name: "Velmora" })).toBeInTheDocument();
  });

  it("closes the details dialog through Escape and gives the focus back to the card", async () => {
    const ipc = ipcWithProducts();
    await startHub(ipc);
    const more = screen.getByRole("button", { name: "View details for Velmora" });
    await userEvent.click(more);
    const dialog = screen.getByRole("dialog", { name: "Velmora" });
    expect(within(dialog).getByRole("button", { name: "Close product details" })).toHaveFocus();
    dialog.dispatchEvent(new Event("cancel", { cancelable: true }));
    await act(async () => undefined);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(more).toHaveFocus();
  });
});
