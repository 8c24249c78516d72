import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../bridge/desktopBridge";
import { ERROR_TEXTS, FALLBACK_ERROR_TEXT } from "../bridge/errors";
import { storeHost } from "../settings";
import { ADA, installedAt, libraryOf, product } from "../test/fixtures";
import { FakeIpc } from "../test/fakeIpc";
import { refreshOnFocus } from "../test/refreshOnFocus";
import { HubApp } from "./HubApp";
import { LIBRARY_REFRESH_MS, SIGN_OUT_OFFLINE_NOTICE } from "./useHubApp";

function start(ipc: FakeIpc | null) {
  // Every start asks for a hub-update check; unless a test says otherwise, none is offered.
  if (ipc && !ipc.handles("check_hub_update")) ipc.answer("check_hub_update", null);
  const bridge = createDesktopBridge(ipc ? { __ORVANE_IPC__: ipc } : {});
  return render(<HubApp bridge={bridge} />);
}

// A hub that signs in and loads a library of one product installed at 2.0.0.
function signedInIpc() {
  return new FakeIpc()
    .answer("get_platform", { os: "macos", arch: "x86_64", os_version: "13.4", hub_version: "0.2.5" })
    .answer("moonbase_session", ADA)
    .answer("moonbase_library", libraryOf(product("velmora")))
    .answer("moonbase_installation", installedAt("2.0.0"));
}

function heading() {
  return screen.getByRole("heading", { level: 1 });
}

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
}

afterEach(() => {
  vi.useRealTimers();
  delete (document as { hidden?: boolean }).hidden;
});

describe("HubApp start-up", () => {
  it("asks for the platform and the session at once, then the library, then every installation state together", async () => {
    const ipc = new FakeIpc()
      .hold("get_platform")
      .answer("moonbase_session", ADA)
      .answer("moonbase_library", libraryOf(product("alpha"), product("beta"), product("offer", { owned: false })))
      .hold("moonbase_installation");
    start(ipc);

    await waitFor(() => expect(ipc.pending("moonbase_installation")).toHaveLength(2));
    expect(ipc.calls.map((call) => call.command).filter((command) => command !== "check_hub_update")).toEqual([
      "get_platform",
      "moonbase_session",
      "moonbase_library",
      "moonbase_installation",
      "moonbase_installation",
    ]);
    expect(ipc.pending("moonbase_installation").map((p) => p.args.productId)).toEqual(["alpha", "beta"]);
    // Loaded means every state has answered or failed.
    ipc.pending("moonbase_installation")[0].resolve(installedAt("1.0.0"));
    await act(async () => undefined);
    expect(heading()).toHaveTextContent("Opening your hub.");
    expect(screen.getByRole("status")).toHaveTextContent("Checking your account…");

    ipc.pending("moonbase_installation")[1].reject({ code: "INSTALL_FAILED" });
    expect(await screen.findByRole("heading", { level: 1, name: "Library" })).toBeInTheDocument();
    // alpha is installed below the current version: one update in the badge.
    expect(screen.getByRole("button", { name: "Updates" })).toHaveTextContent("Updates1");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the sign-in form without an error line when no one is signed in", async () => {
    const ipc = new FakeIpc().answer("get_platform", null).answer("moonbase_session", null);
    start(ipc);

    const email = await screen.findByRole("textbox", { name: "Email" });
    expect(heading()).toHaveTextContent("Good to have you here.");
    expect(email).toHaveFocus();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: /Sign in/ })).toBeEnabled();
    expect(screen.queryByText("Open the installed Mac app to sign in.")).toBeNull();
    expect(ipc.callsOf("moonbase_library")).toEqual([]);
    expect(
      screen.getByText(
        `Sign in with your Orvane store account (the one you use at ${storeHost}) to find your plugins, all in one place.`,
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("Your sign-in is kept in this Mac’s keychain.")).toBeInTheDocument();
  });

  it("shows the velmora feature beside every welcome phase", async () => {
    start(new FakeIpc().hold("moonbase_session"));
    const feature = document.querySelector(".welcome-feature") as HTMLElement;
    expect(within(feature).getByRole("heading", { level: 2 })).toHaveTextContent("VELMORA");
    for (const text of ["MADE FOR THE WAY YOU CREATE", "001", "INSTRUMENT", "A new home for your creative tools."]) {
      expect(within(feature).getByText(text)).toBeInTheDocument();
    }
    const picture = feature.querySelector(".velmora-art img")!;
    expect(picture).toHaveAttribute("src", "/products/velmora/quillet-overview-640.webp");
    expect(picture).toHaveAttribute(
      "srcset",
      "/products/velmora/quillet-overview-640.webp 640w, /products/velmora/quillet-overview-1600.webp 1600w",
    );
    expect(picture).toHaveAttribute("sizes", "(max-width:1050px) 340px, 480px");
    expect(heading()).toHaveTextContent("Opening your hub.");
  });

  it.each([
    ["an offline session whose library fails", { ...ADA, offline: true }, { code: "MOONBASE_UNAVAILABLE" }, ERROR_TEXTS.MOONBASE_UNAVAILABLE],
    ["a library failing with a plain-text rejection", ADA, "Command moonbase_library not found", FALLBACK_ERROR_TEXT],
  ])("ends on the reconnect screen for %s", async (_name, session, failure, text) => {
    const ipc = new FakeIpc().answer("moonbase_session", session).answer("moonbase_library", failure, true);
    start(ipc);

    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(heading()).toHaveTextContent("Let’s reconnect.");
    expect(screen.getByText("Your library could not be loaded. Check your connection and try again.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeEnabled();
  });

  it("shows the sign-in form with its text when the session has ended", async () => {
    start(new FakeIpc().answer("moonbase_session", { code: "MOONBASE_SIGNED_OUT" }, true));
    expect(await screen.findByRole("alert")).toHaveTextContent(ERROR_TEXTS.MOONBASE_SIGNED_OUT);
    expect(screen.getByRole("textbox", { name: "Email" })).toBeInTheDocument();
  });

  it("outside the desktop application ends unavailable, and its sign-in form cannot be sent", async () => {
    start(null);
    expect(await screen.findByRole("alert")).toHaveTextContent(FALLBACK_ERROR_TEXT);
    expect(heading()).toHaveTextContent("Let’s reconnect.");

    // Signing out still ends on the form, with the notice that the store was not reached.
    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("button", { name: /Sign in/ })).toBeDisabled();
    expect(screen.getByText("Open the installed Mac app to sign in.")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent(SIGN_OUT_OFFLINE_NOTICE);
  });

  it("retries from the reconnect screen and stays there, its buttons disabled, until the session settles", async () => {
    const ipc = new FakeIpc().answer("moonbase_session", { code: "MOONBASE_UNAVAILABLE" }, true);
    start(ipc);
    const retry = await screen.findByRole("button", { name: "Try again" });

    ipc.hold("moonbase_session").answer("moonbase_library", libraryOf()).answer("get_platform", null);
    await userEvent.click(retry);
    await waitFor(() => expect(ipc.pending("moonbase_session")).toHaveLength(1));
    expect(heading()).toHaveTextContent("Let’s reconnect.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Sign out" })).toBeDisabled();
    // The retry cleared the old error line.
    expect(screen.queryByRole("alert")).toBeNull();

    ipc.pending("moonbase_session")[0].resolve(ADA);
    expect(await screen.findByRole("heading", { level: 1, name: "Library" })).toBeInTheDocument();
  });
});

describe("HubApp sign-in", () => {
  async function signInForm() {
    const ipc = new FakeIpc().answer("get_platform", null).answer("moonbase_session", null);
    start(ipc);
    await screen.findByRole("textbox", { name: "Email" });
    return ipc;
  }

  it.each([
    ["an email of blanks", "   ", "secret"],
    ["an empty password", "ada@example.com", ""],
  ])("refuses %s without asking the store", async (_name, email, password) => {
    const ipc = await signInForm();
    if (email) await userEvent.type(screen.getByRole("textbox", { name: "Email" }), email);
    if (password) await userEvent.type(screen.getByLabelText("Password"), password);
    await userEvent.click(screen.getByRole("button", { name: /Sign in/ }));

    expect(screen.getByRole("alert")).toHaveTextContent("Enter your email and password.");
    expect(ipc.callsOf("moonbase_sign_in")).toEqual([]);
  });

  it("sends the trimmed email, and after a failure keeps the email and clears the password", async () => {
    const ipc = await signInForm();
    ipc.answer("moonbase_sign_in", { code: "MOONBASE_CREDENTIALS", message: "native words" }, true);
    const email = screen.getByRole("textbox", { name: "Email" });
    const password = screen.getByLabelText("Password");
    await userEvent.type(email, "  ada@example.com ");
    await userEvent.type(password, "secret");
    await userEvent.click(screen.getByRole("button", { name: /Sign in/ }));

    expect(await screen.findByRole("alert")).toHaveTextContent(ERROR_TEXTS.MOONBASE_CREDENTIALS);
    expect(ipc.callsOf("moonbase_sign_in")[0].args).toEqual({ email: "ada@example.com", password: "secret" });
    // An email field reports its value without surrounding blanks; the text stays as typed.
    expect(email).toHaveValue("ada@example.com");
    expect(password).toHaveValue("");
    expect(heading()).toHaveTextContent("Good to have you here.");
    expect(screen.queryByText("native words")).toBeNull();
  });

  it("ignores a second press while the first sign-in runs, then opens the workspace", async () => {
    const ipc = await signInForm();
    ipc.hold("moonbase_sign_in");
    await userEvent.type(screen.getByRole("textbox", { name: "Email" }), "ada@example.com");
    await userEvent.type(screen.getByLabelText("Password"), "secret");
    const form = screen.getByRole("button", { name: /Sign in/ }).closest("form")!;
    fireEvent.submit(form);
    fireEvent.submit(form);
    await waitFor(() => expect(ipc.pending("moonbase_sign_in")).toHaveLength(1));
    expect(screen.getByRole("button", { name: /Signing in…/ })).toBeDisabled();
    expect(screen.getByRole("textbox", { name: "Email" })).toBeDisabled();

    ipc.answer("moonbase_session", ADA).answer("moonbase_library", libraryOf());
    ipc.pending("moonbase_sign_in")[0].resolve(ADA);
    expect(await screen.findByRole("heading", { level: 1, name: "Library" })).toBeInTheDocument();
    expect(ipc.callsOf("moonbase_sign_in")).toHaveLength(1);
  });

  it("opens the store's pages straight through, ignoring their failures", async () => {
    const ipc = await signInForm();
    ipc.answer("moonbase_open", { code: "MOONBASE_BROWSER" }, true);
    await userEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    await userEvent.click(screen.getByRole("button", { name: "Create an account" }));
    await userEvent.click(screen.getByRole("button", { name: "Join the Orvane Discord" }));

    expect(ipc.callsOf("moonbase_open").map((call) => call.args)).toEqual([
      { destination: "forgot_password", productId: null },
      { destination: "sign_up", productId: null },
      { destination: "discord", productId: null },
    ]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("HubApp sign-out", () => {
  it.each([
    ["the store confirms", { value: true, fails: false }, false],
    ["the store answers false", { value: false, fails: false }, true],
    ["the command fails", { value: { code: "MOONBASE_UNAVAILABLE" }, fails: true }, true],
    ["the session already ended", { value: { code: "MOONBASE_SIGNED_OUT" }, fails: true }, true],
  ])("ends on the sign-in form when %s", async (_name, answer, noticeShown) => {
    const ipc = new FakeIpc().answer("moonbase_session", { code: "MOONBASE_UNAVAILABLE" }, true).hold("moonbase_sign_out");
    start(ipc);
    await userEvent.click(await screen.findByRole("button", { name: "Sign out" }));

    expect(heading()).toHaveTextContent("Signing out.");
    expect(screen.getByRole("status")).toHaveTextContent("Ending your session on this Mac…");
    await waitFor(() => expect(ipc.pending("moonbase_sign_out")).toHaveLength(1));
    if (answer.fails) ipc.pending("moonbase_sign_out")[0].reject(answer.value);
    else ipc.pending("moonbase_sign_out")[0].resolve(answer.value);

    expect(await screen.findByRole("textbox", { name: "Email" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    if (noticeShown) expect(screen.getByRole("status")).toHaveTextContent(SIGN_OUT_OFFLINE_NOTICE);
    else expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("HubApp while signed in", () => {
  // Ends the session from the settings dialog while a refresh is still on its way.
  async function signOutFromSettings(ipc: FakeIpc) {
    ipc.answer("moonbase_sign_out", true);
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByRole("textbox", { name: "Email" });
  }

  it("drops a library answer that arrives after the session ended", async () => {
    const ipc = signedInIpc();
    start(ipc);
    await screen.findByRole("heading", { level: 1, name: "Library" });

    ipc.hold("moonbase_library");
    await refreshOnFocus(() => expect(ipc.pending("moonbase_library")).toHaveLength(1));
    const installationCalls = ipc.callsOf("moonbase_installation").length;
    await signOutFromSettings(ipc);

    ipc.pending("moonbase_library")[0].resolve(libraryOf(product("late")));
    await act(async () => undefined);
    expect(screen.getByRole("textbox", { name: "Email" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Sign in/ })).toBeEnabled();
    expect(ipc.callsOf("moonbase_installation")).toHaveLength(installationCalls);
  });

  it("drops installation states of an ended session after signing in again", async () => {
    const ipc = signedInIpc();
    start(ipc);
    await screen.findByRole("heading", { level: 1, name: "Library" });

    // A refresh whose installation state is still on its way when the session ends. The new
    // session's load does not wait for it.
    ipc.hold("moonbase_installation");
    await refreshOnFocus(() => expect(ipc.pending("moonbase_installation")).toHaveLength(1));
    await signOutFromSettings(ipc);

    ipc.answer("moonbase_sign_in", ADA).answer("moonbase_library", libraryOf(product("velmora"))).answer("moonbase_installation", installedAt("2.0.0"));
    await userEvent.type(screen.getByRole("textbox", { name: "Email" }), "ada@example.com");
    await userEvent.type(screen.getByLabelText("Password"), "secret");
    await userEvent.click(screen.getByRole("button", { name: /Sign in/ }));
    await screen.findByRole("heading", { level: 1, name: "Library" });

    // The old answer says 1.0.0 (an update); the new session's says 2.0.0 and must stand.
    ipc.pending("moonbase_installation")[0].resolve(installedAt("1.0.0"));
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Updates" })).toHaveTextContent(/^Updates$/);
  });

  it("shows the offline banner, and navigation clears the error line", async () => {
    const ipc = signedInIpc().answer("moonbase_session", { ...ADA, offline: true });
    start(ipc);
    await screen.findByRole("heading", { level: 1, name: "Library" });
    expect(screen.getByText("Moonbase could not be reached. Showing what is on this Mac.")).toHaveClass(
      "feedback",
      "connection-warning",
    );

    // A failed refresh from the button leaves an error line; moving to another view clears it.
    ipc.answer("moonbase_library", { code: "MOONBASE_UNAVAILABLE" }, true);
    await userEvent.click(screen.getByRole("button", { name: "Refresh library" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(ERROR_TEXTS.MOONBASE_UNAVAILABLE);
    await userEvent.click(screen.getByRole("button", { name: "Explore products" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(heading()).toHaveTextContent("Explore");
    expect(screen.getByRole("button", { name: "Explore products" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Library" })).not.toHaveAttribute("aria-current");
  });

  it("marks settings, not a view, as current while the settings dialog is open", async () => {
    start(signedInIpc());
    await screen.findByRole("heading", { level: 1, name: "Library" });
    const settings = screen.getByRole("button", { name: "Settings" });
    await userEvent.click(settings);

    expect(settings).toHaveClass("active");
    expect(screen.getByRole("button", { name: "Close settings" })).toHaveFocus();
    const nav = screen.getByRole("navigation", { name: "Library navigation" });
    for (const button of within(nav).getAllByRole("button")) expect(button).not.toHaveClass("active");

    // Closing gives the focus back to the button that opened the dialog.
    await userEvent.click(screen.getByRole("button", { name: "Close settings" }));
    expect(settings).toHaveFocus();
    expect(settings).not.toHaveClass("active");
  });
});

describe("HubApp timers", () => {
  async function readyWithFakeTimers(ipc: FakeIpc) {
    vi.useFakeTimers();
    start(ipc);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(heading()).toHaveTextContent("Library");
  }

  it("refreshes every 60 seconds and on focus, but not while the window is hidden", async () => {
    const ipc = signedInIpc();
    await readyWithFakeTimers(ipc);
    expect(ipc.callsOf("moonbase_library")).toHaveLength(1);

    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS - 1));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);
    expect(ipc.callsOf("moonbase_installation")).toHaveLength(2);

    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(3);

    setHidden(true);
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS * 2));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(3);
  });

  it("keeps the last library after a failed refresh and shows the stale line until one succeeds", async () => {
    const ipc = signedInIpc();
    await readyWithFakeTimers(ipc);

    ipc.answer("moonbase_library", { code: "MOONBASE_UNAVAILABLE" }, true);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));
    const stale = "Showing your last loaded library. We could not refresh it right now.";
    expect(screen.getByText(stale)).toBeInTheDocument();
    // A refresh shows no error line of its own.
    expect(screen.queryByRole("alert")).toBeNull();

    ipc.answer("moonbase_library", libraryOf(product("velmora")));
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));
    expect(screen.queryByText(stale)).toBeNull();
  });

  it("ends the session when a refresh meets a signed-out store", async () => {
    const ipc = signedInIpc();
    await readyWithFakeTimers(ipc);
    ipc.answer("moonbase_library", { code: "MOONBASE_SIGNED_OUT" }, true);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));

    expect(screen.getByRole("alert")).toHaveTextContent("Your sign-in has ended. Sign in again to continue.");
    expect(screen.getByRole("textbox", { name: "Email" })).toBeInTheDocument();
    // The timer went with the workspace.
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS * 3));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);
  });
});
