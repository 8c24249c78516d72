import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HubApp } from "../app/HubApp";
import { createDesktopBridge, type DesktopBridge } from "../bridge/desktopBridge";
import { ADA, installedAt, libraryOf, product } from "../test/fixtures";
import { FakeIpc } from "../test/fakeIpc";
import { HubUpdatePanel } from "./HubUpdatePanel";
import { CHECK_FAILED_TEXT, hubUpdates, type HubUpdates } from "./hubUpdates";

const OFFER = { id: "hub-update-2", version: "0.3.0", notes: "Line one\nLine two" };

let latest: HubUpdates;

function Harness({ bridge, job, compact }: { bridge: DesktopBridge; job: boolean; compact: boolean }) {
  latest = hubUpdates(bridge, job);
  return <HubUpdatePanel updates={latest} compact={compact} />;
}

function mount(ipc: FakeIpc | null, { job = false, compact = false } = {}) {
  const bridge = createDesktopBridge(ipc ? { __ORVANE_IPC__: ipc } : {});
  const view = render(<Harness bridge={bridge} job={job} compact={compact} />);
  return {
    ...view,
    setJob: (running: boolean) => view.rerender(<Harness bridge={bridge} job={running} compact={compact} />),
  };
}

async function flush() {
  await act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("hubUpdates", () => {
  it("checks once at start and shows an offered update with its notes", async () => {
    const ipc = new FakeIpc().answer("check_hub_update", OFFER);
    mount(ipc);
    await flush();
    expect(ipc.callsOf("check_hub_update").map((call) => call.args)).toEqual([{ reason: "automatic" }]);
    expect(screen.getByRole("heading", { name: "Hub 0.3.0 is available" })).toBeInTheDocument();
    expect(document.querySelector(".update-notes")!.textContent).toBe("Line one\nLine two");
    expect(screen.getByText("The Hub restarts after installation. Your account and plugins are kept.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Install hub update & restart" })).toBeEnabled();
  });

  it("joins a check in flight, and while a plug-in job runs asks only for manual checks", async () => {
    const ipc = new FakeIpc().hold("check_hub_update");
    const hub = mount(ipc, { job: true });
    await flush();
    expect(ipc.callsOf("check_hub_update")).toHaveLength(0);
    await act(async () => {
      void latest.check("automatic");
      void latest.check("online");
    });
    expect(ipc.callsOf("check_hub_update")).toHaveLength(0);

    await act(async () => screen.getByRole("button", { name: "Check for hub updates" }).click());
    expect(screen.getByRole("button", { name: "Checking…" })).toBeDisabled();
    await act(async () => void latest.check("manual"));
    expect(ipc.callsOf("check_hub_update").map((call) => call.args)).toEqual([{ reason: "manual" }]);

    await act(async () => ipc.pending("check_hub_update")[0].resolve(null));
    expect(screen.getByText("You have the latest available Hub version.")).toBeInTheDocument();

    // The end of the job brings one automatic check.
    hub.setJob(false);
    await flush();
    expect(ipc.callsOf("check_hub_update").map((call) => call.args)).toEqual([{ reason: "manual" }, { reason: "automatic" }]);
  });

  it("keeps only the newest answer when an online check overtakes one in flight", async () => {
    const ipc = new FakeIpc().hold("check_hub_update");
    mount(ipc);
    await flush();
    await act(async () => void latest.check("online"));
    const [older, newer] = ipc.pending("check_hub_update");
    await act(async () => newer.resolve(null));
    await act(async () => older.resolve(OFFER));
    expect(screen.getByRole("heading", { name: "Hub updates" })).toBeInTheDocument();
    expect(latest.checking).toBe(false);
  });

  it("words a failed check itself and leaves everything as it was on OPERATIONS_BUSY", async () => {
    const ipc = new FakeIpc().answer("check_hub_update", OFFER);
    mount(ipc, { compact: true });
    await flush();
    ipc.answer("check_hub_update", { code: "OPERATIONS_BUSY", message: "busy" }, true);
    await act(() => latest.check("manual"));
    expect(screen.getByRole("heading", { name: "Hub 0.3.0 is available" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    // The compact form has no check button without an error.
    expect(screen.queryByRole("button", { name: /Try again|Check for hub updates/ })).toBeNull();

    ipc.answer("check_hub_update", { code: "HUB_UPDATE_NETWORK", message: "native words" }, true);
    await act(() => latest.check("manual"));
    expect(screen.getByRole("alert")).toHaveTextContent(CHECK_FAILED_TEXT);
    expect(screen.queryByText(/native words/)).toBeNull();
    expect(screen.getByRole("heading", { name: "Hub updates" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeEnabled();
  });

  it("forgets a stale update after a failed apply until a later check offers it again", async () => {
    const ipc = new FakeIpc().answer("check_hub_update", OFFER).hold("apply_hub_update");
    mount(ipc);
    await flush();
    await act(async () => screen.getByRole("button", { name: "Install hub update & restart" }).click());
    expect(ipc.callsOf("apply_hub_update")[0].args).toEqual({ updateId: "hub-update-2" });
    expect(screen.getByRole("button", { name: "Install hub update & restart" })).toBeDisabled();

    // Events meanwhile move the progress but never the offer.
    act(() => ipc.emit("hub:update", { phase: "downloading", downloaded_bytes: 1_500_000, total_bytes: 2_000_000 }));
    act(() => ipc.emit("hub:updates-checked", { candidate: null, error: null }));
    expect(screen.getByText("Downloading Hub update… 75%")).toBeInTheDocument();
    expect(screen.getByText("1.5 MB / 2.0 MB")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Downloading Hub update" })).toHaveAttribute("value", "1500000");
    expect(screen.queryByRole("button", { name: "Check for hub updates" })).toBeNull();

    await act(async () => ipc.pending("apply_hub_update")[0].reject({ code: "HUB_UPDATE_STALE", message: "stale release" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Check for updates again before installing.");
    expect(screen.queryByText(/stale release/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Install hub update & restart" })).toBeNull();
    expect(screen.queryByRole("progressbar")).toBeNull();

    await act(() => latest.check("manual"));
    expect(screen.getByRole("button", { name: "Install hub update & restart" })).toBeEnabled();
  });

  it.each([
    ["OPERATIONS_BUSY", "Finish the current plugin operation before updating the hub."],
    ["HUB_UPDATE_SIGNATURE", "The update could not be completed. Reopen the hub or check for updates again."],
  ])("words an apply failure with %s", async (code, text) => {
    const ipc = new FakeIpc().answer("check_hub_update", OFFER).answer("apply_hub_update", { code }, true);
    mount(ipc);
    await flush();
    await act(() => latest.install());
    expect(screen.getByRole("alert")).toHaveTextContent(text);
  });

  it("applies the outcome of every check sent as an event", async () => {
    const ipc = new FakeIpc().answer("check_hub_update", null);
    mount(ipc);
    await flush();
    act(() => ipc.emit("hub:updates-checked", { candidate: OFFER, error: null }));
    expect(screen.getByRole("heading", { name: "Hub 0.3.0 is available" })).toBeInTheDocument();
    act(() => ipc.emit("hub:updates-checked", { candidate: null, error: { code: "OPERATIONS_BUSY", message: "x" } }));
    expect(screen.getByRole("heading", { name: "Hub 0.3.0 is available" })).toBeInTheDocument();
    act(() => ipc.emit("hub:updates-checked", { candidate: null, error: { code: "HUB_UPDATE_NETWORK", message: "x" } }));
    expect(screen.getByRole("alert")).toHaveTextContent(CHECK_FAILED_TEXT);
    act(() => ipc.emit("hub:update", { phase: "installing", downloaded_bytes: 10, total_bytes: 10 }));
    expect(screen.getByText("Installing and restarting the Hub…")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Installing Hub update" })).toBeInTheDocument();
  });

  it("undoes its subscriptions when unmounted, and checks nothing outside the desktop application", async () => {
    const ipc = new FakeIpc().answer("check_hub_update", null);
    const view = mount(ipc);
    await flush();
    expect(ipc.listeners("hub:update")).toBe(1);
    view.unmount();
    await flush();
    expect(ipc.listeners("hub:update")).toBe(0);
    expect(ipc.listeners("hub:updates-checked")).toBe(0);

    mount(null);
    await flush();
    expect(screen.getByText("Open the desktop app to check for Hub updates.")).toBeInTheDocument();
    await act(() => latest.check("manual"));
    expect(latest.checking).toBe(false);
  });
});

describe("hub update in the page frame", () => {
  it("shows the notice, the dot and the badge, and leaves the notice out where the full panel is shown", async () => {
    vi.useRealTimers();
    const ipc = new FakeIpc()
      .answer("get_platform", null)
      .answer("moonbase_session", ADA)
      .answer("moonbase_library", libraryOf(product("alpha"), product("beta")))
      .answer("moonbase_installation", installedAt("1.0.0"))
      .answer("check_hub_update", OFFER);
    render(<HubApp bridge={createDesktopBridge({ __ORVANE_IPC__: ipc })} />);
    await screen.findByRole("heading", { level: 1, name: "Library" });

    const notice = await screen.findByRole("region", { name: "Hub application update" });
    expect(notice).toHaveTextContent("Hub 0.3.0 is available");
    // The compact form leaves the notes out.
    expect(notice.querySelector(".update-notes")).toBeNull();
    expect(screen.getByRole("img", { name: "Hub update available" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Updates" })).toHaveTextContent("Updates3");

    await act(async () => screen.getByRole("button", { name: "Updates" }).click());
    expect(screen.queryByRole("region", { name: "Hub application update" })).toBeNull();
    expect(document.querySelector(".update-notes")).toHaveTextContent("Line one");

    await act(async () => screen.getByRole("button", { name: "Library" }).click());
    expect(screen.getByRole("region", { name: "Hub application update" })).toBeInTheDocument();
    await act(async () => screen.getByRole("button", { name: "Settings" }).click());
    expect(screen.queryByRole("region", { name: "Hub application update" })).toBeNull();
  });
});
