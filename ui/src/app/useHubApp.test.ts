import { act, fireEvent, renderHook } from "@testing-library/react";
import type { FormEvent } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../bridge/desktopBridge";
import { ERROR_TEXTS } from "../bridge/errors";
import { ADA, installedAt, libraryOf, product } from "../test/fixtures";
import { FakeIpc } from "../test/fakeIpc";
import { LIBRARY_REFRESH_MS, NOTICE_MS, useHubApp } from "./useHubApp";

const PROGRESS = "hub:moonbase-progress";

async function readyHub(ipc: FakeIpc) {
  const bridge = createDesktopBridge({ __ORVANE_IPC__: ipc });
  const hook = renderHook(() => useHubApp(bridge));
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(hook.result.current.phase).toBe("ready");
  return hook;
}

function libraryIpc() {
  return new FakeIpc()
    .answer("get_platform", null)
    .answer("moonbase_session", ADA)
    .answer("moonbase_library", libraryOf(product("velmora")))
    .answer("moonbase_installation", installedAt("2.0.0"));
}

// An operation that runs until the test ends it.
function heldOperation() {
  let finish!: () => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<void>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { run: () => promise, finish, fail };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("runExclusive", () => {
  it("drops a request while another runs, and the periodic and focus refreshes wait for neither", async () => {
    const ipc = libraryIpc();
    const { result } = await readyHub(ipc);
    const first = heldOperation();
    const second = vi.fn(async () => undefined);

    act(() => {
      void result.current.runExclusive(first.run);
      void result.current.runExclusive(second);
    });
    expect(result.current.busy).toBe(true);
    expect(second).not.toHaveBeenCalled();

    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS * 2));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(1);

    await act(async () => first.finish());
    expect(result.current.busy).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);
  });

  it("drops a sign-out pressed while an operation runs, leaving the screen as it was", async () => {
    const ipc = libraryIpc().answer("moonbase_sign_out", true);
    const { result } = await readyHub(ipc);
    const operation = heldOperation();
    act(() => {
      void result.current.runExclusive(operation.run);
      result.current.beginSignOut();
    });
    expect(result.current.phase).toBe("ready");
    await act(async () => operation.finish());
    expect(ipc.callsOf("moonbase_sign_out")).toEqual([]);
    expect(result.current.phase).toBe("ready");
  });

  it("clears the error line and the notice when it starts, and words a failure", async () => {
    const { result } = await readyHub(libraryIpc());
    act(() => result.current.setNotice("Velmora installed. Ready in your DAW."));
    const operation = heldOperation();

    act(() => {
      void result.current.runExclusive(operation.run);
    });
    expect(result.current.notice).toBe("");
    await act(async () => operation.fail({ code: "DOWNLOAD_CANCELLED", message: "native" }));
    expect(result.current.error).toBe(ERROR_TEXTS.DOWNLOAD_CANCELLED);
    expect(result.current.phase).toBe("ready");
  });

  it("ends the session on a signed-out failure and closes what was open", async () => {
    const { result } = await readyHub(libraryIpc());
    act(() => {
      result.current.navigate("updates");
      result.current.openSettings();
      result.current.openDetails("velmora");
    });
    await act(() => result.current.runExclusive(() => Promise.reject({ code: "MOONBASE_SIGNED_OUT" })));

    expect(result.current).toMatchObject({
      phase: "signed_out",
      view: "library",
      customer: null,
      settingsTab: null,
      detailsId: null,
      installations: {},
      library: { products: [], offers: [] },
      error: ERROR_TEXTS.MOONBASE_SIGNED_OUT,
    });
  });
});

describe("settings", () => {
  it("opens on Account and, when closed, takes the error line with it", async () => {
    const { result } = await readyHub(libraryIpc());
    act(() => result.current.openSettings());
    expect(result.current.settingsTab).toBe("Account");
    await act(() => result.current.runExclusive(() => Promise.reject({ code: "MOONBASE_BROWSER" })));
    expect(result.current.error).toBe(ERROR_TEXTS.MOONBASE_BROWSER);

    act(() => result.current.closeSettings());
    expect(result.current.settingsTab).toBeNull();
    expect(result.current.error).toBe("");
  });
});

describe("notice", () => {
  it("lasts 6 seconds, and a second one within them gets its full 6 seconds", async () => {
    const { result } = await readyHub(libraryIpc());
    act(() => result.current.setNotice("first"));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    act(() => result.current.setNotice("second"));

    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS - 1));
    expect(result.current.notice).toBe("second");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.notice).toBe("");
  });

  it("restarts its timer when the same text comes again", async () => {
    const { result } = await readyHub(libraryIpc());
    act(() => result.current.setNotice("same"));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    act(() => result.current.setNotice("same"));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current.notice).toBe("same");
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(result.current.notice).toBe("");
  });
});

describe("unmount", () => {
  it("drops answers that arrive afterwards", async () => {
    const ipc = libraryIpc().hold("moonbase_session");
    const bridge = createDesktopBridge({ __ORVANE_IPC__: ipc });
    const hook = renderHook(() => useHubApp(bridge));
    await act(() => vi.advanceTimersByTimeAsync(0));
    hook.unmount();
    ipc.pending("moonbase_session")[0].resolve(ADA);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf("moonbase_library")).toEqual([]);
  });
});

describe("library loads", () => {
  it("start no load while one runs, and a manual refresh waits for it, then loads afresh", async () => {
    const ipc = libraryIpc();
    const { result } = await readyHub(ipc);
    ipc.hold("moonbase_library");
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);

    // The load outlasts further ticks and a focus: none of them starts another.
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS * 2));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);

    let refreshed = false;
    act(() => {
      void result.current.refresh().then(() => {
        refreshed = true;
      });
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);
    expect(result.current.busy).toBe(true);

    // The press came after the running load began: one more load follows it, and the refresh ends
    // with that one.
    await act(async () => ipc.pending("moonbase_library")[0].resolve(libraryOf(product("velmora"))));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(3);
    expect(refreshed).toBe(false);
    await act(async () => ipc.pending("moonbase_library")[1].resolve(libraryOf(product("velmora"), product("tamsel"))));
    expect(refreshed).toBe(true);
    expect(result.current.busy).toBe(false);
    expect(result.current.library.products.map((item) => item.id)).toEqual(["velmora", "tamsel"]);
  });

  it("end a manual refresh that waited for a load which found the session over, without loading again", async () => {
    const ipc = libraryIpc();
    const { result } = await readyHub(ipc);
    ipc.hold("moonbase_library");
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);

    let refreshed = false;
    act(() => {
      void result.current.refresh().then(() => {
        refreshed = true;
      });
    });
    await act(async () => ipc.pending("moonbase_library")[0].reject({ code: "MOONBASE_SIGNED_OUT" }));
    await act(() => vi.advanceTimersByTimeAsync(0));

    expect(ipc.callsOf("moonbase_library")).toHaveLength(2);
    expect(refreshed).toBe(true);
    expect(result.current).toMatchObject({ phase: "signed_out", busy: false, error: ERROR_TEXTS.MOONBASE_SIGNED_OUT });
  });

  it("of an ended session do not hold back the next session's focus and timed refreshes", async () => {
    const ipc = libraryIpc().answer("moonbase_sign_out", true).answer("moonbase_sign_in", ADA);
    const { result } = await readyHub(ipc);
    ipc.hold("moonbase_library");
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(async () => result.current.beginSignOut());
    expect(result.current.phase).toBe("signed_out");

    ipc.answer("moonbase_library", libraryOf(product("velmora")));
    act(() => {
      result.current.setEmail("ada@example.com");
      result.current.setPassword("secret");
    });
    act(() => result.current.submitSignIn({ preventDefault: () => undefined } as FormEvent<HTMLFormElement>));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.phase).toBe("ready");
    expect(ipc.callsOf("moonbase_library")).toHaveLength(3);
    // The load of the ended session is still on its way.
    expect(ipc.pending("moonbase_library")).toHaveLength(1);

    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(LIBRARY_REFRESH_MS));
    expect(ipc.callsOf("moonbase_library")).toHaveLength(5);
  });
});

describe("install after the session ended", () => {
  it.each([
    ["answers installed", (ipc: FakeIpc) => ipc.pending("moonbase_install")[0].resolve(installedAt("2.0.0"))],
    ["fails", (ipc: FakeIpc) => ipc.pending("moonbase_install")[0].reject({ code: "INSTALL_FAILED" })],
  ])("drops its progress and its outcome when it %s", async (_name, settle) => {
    const ipc = libraryIpc().answer("moonbase_installation", installedAt("1.0.0")).hold("moonbase_install");
    const { result } = await readyHub(ipc);
    // A refresh on its way when the install is pressed, which then finds the session ended.
    ipc.hold("moonbase_library");
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => result.current.installProduct(result.current.library.products[0]));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ipc.pending("moonbase_install")).toHaveLength(1);
    await act(async () => ipc.pending("moonbase_library")[0].reject({ code: "MOONBASE_SIGNED_OUT" }));
    expect(result.current.phase).toBe("signed_out");
    // The sign-in form does not wait behind the install of the ended session.
    expect(result.current.busy).toBe(false);

    act(() => ipc.emit(PROGRESS, { product_id: "velmora", phase: "downloading", downloaded_bytes: 10, total_bytes: 100 }));
    expect(result.current.job).toBeNull();

    const installationCalls = ipc.callsOf("moonbase_installation").length;
    await act(async () => settle(ipc));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toMatchObject({
      phase: "signed_out",
      job: null,
      notice: "",
      busy: false,
      error: ERROR_TEXTS.MOONBASE_SIGNED_OUT,
    });
    expect(result.current.installations).toEqual({});
    expect(ipc.callsOf("moonbase_installation")).toHaveLength(installationCalls);
  });
});
