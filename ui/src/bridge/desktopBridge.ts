import type {
  Customer,
  HubLibrary,
  MoonbaseInstallation,
  MoonbaseProgress,
  StoreDestination,
  Target,
} from "./types";

// What the desktop application's web view puts on the global object before the page's script runs.
// `invoke` resolves with the command's JSON answer or rejects with its error value unchanged (an error
// object, or a plain text for a call refused before the command ran).
export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unsubscribe = () => void | Promise<void>;

export interface NativeIpc {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): Promise<Unsubscribe>;
}

export interface IpcHost {
  __ORVANE_IPC__?: NativeIpc;
}

export interface DesktopBridge {
  readonly available: boolean;
  platform(): Promise<Target | null>;
  session(): Promise<Customer | null>;
  signIn(email: string, password: string): Promise<Customer>;
  signOut(): Promise<boolean>;
  library(): Promise<HubLibrary>;
  installation(productId: string, bundles: string[]): Promise<MoonbaseInstallation>;
  install(
    productId: string,
    onProgress: (progress: MoonbaseProgress) => void,
    version?: string | null,
  ): Promise<MoonbaseInstallation>;
  cancel(): Promise<null>;
  open(destination: StoreDestination, productId?: string | null): Promise<null>;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  subscribe<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unsubscribe>;
}

export const MOONBASE_PROGRESS_EVENT = "hub:moonbase-progress";

// The bridge over the marker of one global object. `available` is fixed now; every call looks the
// marker up again, so that outside the application the call itself fails (with an exception that
// carries no code, which the screens word as the general fallback).
export function createDesktopBridge(host: IpcHost): DesktopBridge {
  const available = typeof host.__ORVANE_IPC__ === "object" && host.__ORVANE_IPC__ !== null;

  function nativeIpc(): NativeIpc {
    const ipc = host.__ORVANE_IPC__;
    if (!ipc) throw new Error("The page is not running inside Orvane Hub.");
    return ipc;
  }

  async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return (await nativeIpc().invoke(command, args)) as T;
  }

  async function subscribe<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unsubscribe> {
    return nativeIpc().listen(event, handler as (event: NativeEvent) => void);
  }

  async function install(
    productId: string,
    onProgress: (progress: MoonbaseProgress) => void,
    version?: string | null,
  ): Promise<MoonbaseInstallation> {
    // Registered before the command is sent, so that no progress event of this install is missed.
    let listening = true;
    const unsubscribe = await subscribe<MoonbaseProgress | null>(MOONBASE_PROGRESS_EVENT, (event) => {
      const progress = event.payload;
      if (listening && typeof progress === "object" && progress !== null && progress.product_id === productId) {
        onProgress(progress);
      }
    });
    try {
      return await invoke<MoonbaseInstallation>("moonbase_install", { productId, version: version ?? null });
    } finally {
      // Before the caller hears the outcome: no late event of this install may reach it afterwards.
      listening = false;
      try {
        await unsubscribe();
      } catch {
        // The handler is already muted; a failed unlisten must not replace the install's outcome.
      }
    }
  }

  return {
    available,
    platform: () => (host.__ORVANE_IPC__ ? invoke<Target>("get_platform") : Promise.resolve(null)),
    session: () => invoke<Customer | null>("moonbase_session"),
    signIn: (email, password) => invoke<Customer>("moonbase_sign_in", { email, password }),
    signOut: () => invoke<boolean>("moonbase_sign_out"),
    library: () => invoke<HubLibrary>("moonbase_library"),
    installation: (productId, bundles) =>
      invoke<MoonbaseInstallation>("moonbase_installation", { productId, bundles }),
    install,
    cancel: () => invoke<null>("moonbase_cancel"),
    open: (destination, productId) =>
      invoke<null>("moonbase_open", { destination, productId: productId ?? null }),
    invoke,
    subscribe,
  };
}

export const desktopBridge: DesktopBridge = createDesktopBridge(window as unknown as IpcHost);
