import { describe, expect, it, vi } from "vitest";
import { FakeIpc } from "../test/fakeIpc";
import { createDesktopBridge, MOONBASE_PROGRESS_EVENT } from "./desktopBridge";
import { errorText, FALLBACK_ERROR_TEXT } from "./errors";

const installed = { installed: true, incomplete: false, version: "1.0.0", formats: ["vst3"], missing: [] };

function bridgeOver(ipc: FakeIpc) {
  return createDesktopBridge({ __ORVANE_IPC__: ipc });
}

describe("desktopBridge", () => {
  it("sends each command with its exact argument object", async () => {
    const ipc = new FakeIpc();
    for (const command of [
      "get_platform",
      "moonbase_session",
      "moonbase_sign_in",
      "moonbase_sign_out",
      "moonbase_library",
      "moonbase_installation",
      "moonbase_cancel",
      "moonbase_open",
    ]) {
      ipc.answer(command, null);
    }
    const bridge = bridgeOver(ipc);
    expect(bridge.available).toBe(true);

    await bridge.platform();
    await bridge.session();
    await bridge.signIn("ada@example.com", "secret");
    await bridge.signOut();
    await bridge.library();
    await bridge.installation("velmora", ["Velmora.vst3", "Velmora.component"]);
    await bridge.cancel();
    await bridge.open("sign_up");
    await bridge.open("buy", "tamsel");

    expect(ipc.calls).toEqual([
      { command: "get_platform", args: {} },
      { command: "moonbase_session", args: {} },
      { command: "moonbase_sign_in", args: { email: "ada@example.com", password: "secret" } },
      { command: "moonbase_sign_out", args: {} },
      { command: "moonbase_library", args: {} },
      { command: "moonbase_installation", args: { productId: "velmora", bundles: ["Velmora.vst3", "Velmora.component"] } },
      { command: "moonbase_cancel", args: {} },
      { command: "moonbase_open", args: { destination: "sign_up", productId: null } },
      { command: "moonbase_open", args: { destination: "buy", productId: "tamsel" } },
    ]);
  });

  it("passes answers and error values through unchanged", async () => {
    const ipc = new FakeIpc();
    const customer = { id: "c1", name: "Ada", email: "ada@example.com", offline: false };
    const failure = { code: "MOONBASE_LOCKED" };
    ipc.answer("moonbase_session", customer).answer("moonbase_sign_in", failure, true).answer("moonbase_library", "Command moonbase_library: missing key", true);
    const bridge = bridgeOver(ipc);

    await expect(bridge.session()).resolves.toBe(customer);
    await expect(bridge.signIn("a", "b")).rejects.toBe(failure);
    await expect(bridge.library()).rejects.toBe("Command moonbase_library: missing key");
  });

  it("outside the application is not available and every command fails without a code", async () => {
    const bridge = createDesktopBridge({});
    expect(bridge.available).toBe(false);
    await expect(bridge.platform()).resolves.toBeNull();
    for (const call of [bridge.session(), bridge.library(), bridge.signIn("a", "b"), bridge.open("discord")]) {
      const failure = await call.then(
        () => "answered",
        (error: unknown) => error,
      );
      expect(failure).toBeInstanceOf(Error);
      expect(errorText(failure)).toBe(FALLBACK_ERROR_TEXT);
    }
  });

  describe("install", () => {
    it("subscribes first, passes only its product's progress, and unsubscribes before it settles", async () => {
      const ipc = new FakeIpc().hold("moonbase_install");
      const bridge = bridgeOver(ipc);
      const onProgress = vi.fn();

      const result = bridge.install("p", onProgress);
      await vi.waitFor(() => expect(ipc.pending("moonbase_install")).toHaveLength(1));
      expect(ipc.callsOf("moonbase_install")[0].args).toEqual({ productId: "p", version: null });
      expect(ipc.listeners(MOONBASE_PROGRESS_EVENT)).toBe(1);

      const mine = { product_id: "p", phase: "downloading", downloaded_bytes: 10, total_bytes: 100 };
      ipc.emit(MOONBASE_PROGRESS_EVENT, { product_id: "other", phase: "downloading", downloaded_bytes: 1, total_bytes: 2 });
      ipc.emit(MOONBASE_PROGRESS_EVENT, mine);
      ipc.emit(MOONBASE_PROGRESS_EVENT, null);
      expect(onProgress.mock.calls).toEqual([[mine]]);

      let settledWith: unknown;
      void result.then((value) => {
        settledWith = value;
        expect(ipc.listeners(MOONBASE_PROGRESS_EVENT)).toBe(0);
      });
      ipc.pending("moonbase_install")[0].resolve(installed);
      await expect(result).resolves.toEqual(installed);
      expect(settledWith).toEqual(installed);

      ipc.emit(MOONBASE_PROGRESS_EVENT, mine);
      expect(onProgress).toHaveBeenCalledTimes(1);
    });

    it("sends the version when given and unsubscribes after a failure too", async () => {
      const failure = { code: "DOWNLOAD_CANCELLED" };
      const ipc = new FakeIpc().answer("moonbase_install", failure, true);
      const bridge = bridgeOver(ipc);

      await expect(bridge.install("p", vi.fn(), "2.0.0")).rejects.toBe(failure);
      expect(ipc.calls).toEqual([{ command: "moonbase_install", args: { productId: "p", version: "2.0.0" } }]);
      expect(ipc.listeners(MOONBASE_PROGRESS_EVENT)).toBe(0);
    });

    it("stops a late event that the native side delivers while the unlisten is on its way", async () => {
      const ipc = new FakeIpc().answer("moonbase_install", installed);
      let handler: ((event: { event: string; payload: unknown }) => void) | undefined;
      let unlistened = false;
      ipc.listen = async (_event, h) => {
        handler = h;
        return () => {
          unlistened = true;
          return new Promise<void>(() => undefined);
        };
      };
      const onProgress = vi.fn();
      const bridge = bridgeOver(ipc);
      void bridge.install("p", onProgress);
      await vi.waitFor(() => expect(unlistened).toBe(true));
      handler!({ event: MOONBASE_PROGRESS_EVENT, payload: { product_id: "p", phase: "installing", downloaded_bytes: 1, total_bytes: 1 } });
      expect(onProgress).not.toHaveBeenCalled();
    });

    it("fails without sending the command when the subscription fails", async () => {
      const ipc = new FakeIpc().answer("moonbase_install", installed);
      ipc.listen = () => Promise.reject("listen refused");
      const bridge = bridgeOver(ipc);

      await expect(bridge.install("p", vi.fn())).rejects.toBe("listen refused");
      expect(ipc.calls).toEqual([]);
    });
  });
});
