import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import type { DesktopBridge } from "../bridge/desktopBridge";
import { errorCode, errorText } from "../bridge/errors";
import type { Customer, HubLibrary, HubProduct, MoonbaseInstallation, MoonbaseProgress, Target } from "../bridge/types";
import type { View } from "../components/HubShell";
import { productAction } from "../products/productAction";
import { EMPTY_LIBRARY, installationFromAnswer, libraryFromAnswer } from "./libraryAnswer";

export type Phase = "starting" | "ready" | "signed_out" | "unavailable" | "signing_out";

export interface InstallJob {
  productId: string;
  progress: MoonbaseProgress | null;
}

// "session": the operation belongs to the session of its press and ends with it, as far as the
// screen is concerned; "screen": it holds the screen until it ends.
type OperationBinding = "screen" | "session";

export const LIBRARY_REFRESH_MS = 60_000;
export const NOTICE_MS = 6_000;

const SIGNED_OUT = "MOONBASE_SIGNED_OUT";
export const SIGN_OUT_OFFLINE_NOTICE =
  "Signed out on this Mac. Moonbase could not be reached, so the session may still be listed in your store account.";

interface LibraryLoad {
  generation: number;
  // Settles, never rejects, once the load has ended either way: true when its answer was that the
  // session is over.
  ended: Promise<boolean>;
}

interface Notice {
  text: string;
  // Counts every new notice, so that the same text shown twice still gets a timer of its own.
  serial: number;
}

// The state of `HubApp`: the session, the library and every piece of state that more than one
// screen needs, with the operations that change it.
export function useHubApp(bridge: DesktopBridge) {
  const [phase, setPhase] = useState<Phase>("starting");
  const [view, setView] = useState<View>("library");
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [library, setLibrary] = useState<HubLibrary>(EMPTY_LIBRARY);
  const [installations, setInstallations] = useState<Record<string, MoonbaseInstallation>>({});
  const [job, setJob] = useState<InstallJob | null>(null);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [notice, setNoticeState] = useState<Notice>({ text: "", serial: 0 });
  const [libraryStale, setLibraryStale] = useState(false);
  const [platform, setPlatform] = useState<Target | null>(null);
  const [settingsTab, setSettingsTab] = useState<"Account" | null>(null);
  const [detailsId, setDetailsId] = useState<string | null>(null);

  // Read and written without waiting for a render. The operation that holds the screen, by number;
  // an install is bound to the session of its press and lets go of the screen when that session ends.
  const operation = useRef<{ serial: number; binding: OperationBinding } | null>(null);
  const operationCount = useRef(0);
  const mounted = useRef(false);
  // Every load remembers the value it started with; an answer that finds another value is stale
  // (a sign-out, a newer start or the unmount came in between) and is dropped.
  const sessionGeneration = useRef(0);
  // The library loads on their way. A load holds native work that other commands wait for, and one
  // whose store probes hang outlasts the refresh period: a session's loads must not pile up.
  const libraryLoads = useRef(new Set<LibraryLoad>());
  // The installation state of a product may be read by a refresh and again after an install; the read
  // started last holds what the disk holds now, so each product keeps the number of its latest read.
  const installationReads = useRef(new Map<string, number>());
  const readCount = useRef(0);

  const setNotice = useCallback((text: string) => {
    setNoticeState((current) => ({ text, serial: current.serial + 1 }));
  }, []);

  const showSignedOut = useCallback((text = "") => {
    sessionGeneration.current += 1;
    // The native install may still run, but nothing of it reaches the next session: the sign-in
    // form must not wait behind it (a second install then meets the native gate's own refusal).
    if (operation.current?.binding === "session") {
      operation.current = null;
      setBusy(false);
    }
    setCustomer(null);
    setLibrary(EMPTY_LIBRARY);
    setInstallations({});
    setJob(null);
    setSettingsTab(null);
    setDetailsId(null);
    setView("library");
    setPhase("signed_out");
    setError(text);
  }, []);

  const reportError = useCallback(
    (failure: unknown) => {
      if (!mounted.current) return;
      if (errorCode(failure) === SIGNED_OUT) showSignedOut(errorText(failure));
      else setError(errorText(failure));
    },
    [showSignedOut],
  );

  // Marks a new reading of the product's state; earlier reads that answer later no longer count.
  const newInstallationRead = useCallback((id: string) => {
    readCount.current += 1;
    installationReads.current.set(id, readCount.current);
    return readCount.current;
  }, []);

  const loadInstallation = useCallback(
    async (product: HubProduct, generation: number = sessionGeneration.current) => {
      if (!product.owned) return;
      const read = newInstallationRead(product.id);
      const answer = installationFromAnswer(await bridge.installation(product.id, product.bundles));
      if (sessionGeneration.current === generation && installationReads.current.get(product.id) === read) {
        setInstallations((current) => ({ ...current, [product.id]: answer }));
      }
    },
    [bridge, newInstallationRead],
  );

  const loadLibrary = useCallback(
    async (generation: number) => {
      const answer = await bridge.library();
      if (sessionGeneration.current !== generation) return;
      const next = libraryFromAnswer(answer);
      setLibrary(next);
      setLibraryStale(false);
      // A product that left the library takes its details dialog with it, so that it does not open
      // again by itself when a later answer brings the product back.
      setDetailsId((id) => (id === null || [...next.products, ...next.offers].some((item) => item.id === id) ? id : null));
      // All at once; a product whose state fails keeps its earlier entry.
      await Promise.all(next.products.map((product) => loadInstallation(product, generation).catch(() => undefined)));
    },
    [bridge, loadInstallation],
  );

  // One load per session at a time: a request while one runs waits for it and then loads afresh,
  // since the running load began before the request. A load of an ended session is not waited for:
  // its answers are dropped, and it must not hold up the next session.
  const refreshLibrary = useCallback(async () => {
    const generation = sessionGeneration.current;
    for (;;) {
      const running = [...libraryLoads.current].find((load) => load.generation === generation);
      if (running === undefined) break;
      // A load that found the session over ends it only where its failure is caught, which may come
      // after this goes on.
      const sessionOver = await running.ended;
      if (sessionOver || sessionGeneration.current !== generation) return;
    }
    const loading = loadLibrary(generation);
    const leave = (sessionOver: boolean) => {
      libraryLoads.current.delete(load);
      return sessionOver;
    };
    // Gone from the set before anyone waiting on `ended` goes on.
    const load: LibraryLoad = {
      generation,
      ended: loading.then(
        () => leave(false),
        (failure: unknown) => leave(errorCode(failure) === SIGNED_OUT),
      ),
    };
    libraryLoads.current.add(load);
    await loading;
  }, [loadLibrary]);

  const startSession = useCallback(async () => {
    sessionGeneration.current += 1;
    const generation = sessionGeneration.current;
    const current = () => mounted.current && sessionGeneration.current === generation;
    try {
      const session = await bridge.session();
      if (!current()) return;
      if (session === null || typeof session !== "object") {
        showSignedOut();
        return;
      }
      setCustomer(session);
      await refreshLibrary();
      if (current()) setPhase("ready");
    } catch (failure) {
      if (!current()) return;
      if (errorCode(failure) === SIGNED_OUT) {
        showSignedOut(errorText(failure));
      } else {
        setError(errorText(failure));
        setPhase("unavailable");
      }
    }
  }, [bridge, refreshLibrary, showSignedOut]);

  // One user operation at a time: a request while one runs is dropped, not queued.
  const runExclusive = useCallback(
    async (body: () => Promise<void>, binding: OperationBinding = "screen") => {
      if (operation.current !== null) return;
      operationCount.current += 1;
      const serial = operationCount.current;
      operation.current = { serial, binding };
      setBusy(true);
      setError("");
      setNotice("");
      try {
        await body();
      } catch (failure) {
        reportError(failure);
      } finally {
        // A session-bound operation may have let go already, and another may hold the screen now.
        if (operation.current?.serial === serial) {
          operation.current = null;
          if (mounted.current) setBusy(false);
        }
      }
    },
    [reportError, setNotice],
  );

  useEffect(() => {
    mounted.current = true;
    bridge.platform().then(
      (answer) => {
        if (mounted.current) setPlatform(answer);
      },
      () => undefined,
    );
    void startSession();
    return () => {
      mounted.current = false;
      sessionGeneration.current += 1;
    };
  }, [bridge, startSession]);

  // While signed in the library is kept fresh, but never behind a running operation's back, never
  // for a window nobody sees, and never on top of a load of this session still on its way.
  useEffect(() => {
    if (phase !== "ready") return undefined;
    const refresh = () => {
      if (operation.current !== null || document.hidden) return;
      const generation = sessionGeneration.current;
      if ([...libraryLoads.current].some((load) => load.generation === generation)) return;
      refreshLibrary().catch((failure: unknown) => {
        if (!mounted.current || sessionGeneration.current !== generation) return;
        if (errorCode(failure) === SIGNED_OUT) reportError(failure);
        else setLibraryStale(true);
      });
    };
    const timer = window.setInterval(refresh, LIBRARY_REFRESH_MS);
    window.addEventListener("focus", refresh);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", refresh);
    };
  }, [phase, refreshLibrary, reportError]);

  useEffect(() => {
    if (notice.text === "") return undefined;
    const timer = window.setTimeout(() => {
      setNoticeState((current) => (current.serial === notice.serial ? { text: "", serial: current.serial } : current));
    }, NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  const submitSignIn = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const trimmed = email.trim();
    if (trimmed === "" || password === "") {
      setError("Enter your email and password.");
      return;
    }
    void runExclusive(async () => {
      let signedIn: Customer;
      try {
        signedIn = await bridge.signIn(trimmed, password);
      } finally {
        if (mounted.current) setPassword("");
      }
      setCustomer(signedIn);
      setPhase("starting");
      await startSession();
    });
  };

  const beginSignOut = () => {
    // Dropped like any request during an operation, and without leaving the screen half signed out.
    if (operation.current !== null) return;
    setPhase("signing_out");
    void runExclusive(async () => {
      let answer: unknown = false;
      try {
        answer = await bridge.signOut();
      } catch {
        answer = false;
      }
      showSignedOut();
      if (answer !== true) setNotice(SIGN_OUT_OFFLINE_NOTICE);
    });
  };

  const retry = () => {
    void runExclusive(startSession);
  };

  // Install, update and repair are one command; only the wording differs.
  const installProduct = (product: HubProduct) => {
    const installation = Object.prototype.hasOwnProperty.call(installations, product.id) ? installations[product.id] : undefined;
    const updating = productAction(product, installation) === "update";
    // The install belongs to the session of the press: once that has ended (a sign-out, or a refresh
    // that found the session over) its progress and its outcome are dropped like every late answer.
    const generation = sessionGeneration.current;
    const current = () => mounted.current && sessionGeneration.current === generation;
    void runExclusive(async () => {
      setJob({ productId: product.id, progress: null });
      try {
        const version = product.prerelease ? product.current_version : null;
        let answer: MoonbaseInstallation;
        try {
          answer = installationFromAnswer(
            await bridge.install(
              product.id,
              (progress) => {
                if (current()) setJob({ productId: product.id, progress });
              },
              version,
            ),
          );
        } catch (failure) {
          if (current()) throw failure;
          return;
        }
        if (!current()) return;
        // Newer than any read of the state still on its way.
        newInstallationRead(product.id);
        setInstallations((existing) => ({ ...existing, [product.id]: answer }));
        // What the disk holds now; a failed reload keeps what the install answered.
        await loadInstallation(product, generation).catch(() => undefined);
        if (current() && answer.installed) {
          setNotice(`${product.name} ${updating ? "updated" : "installed"}. Ready in your DAW.`);
        }
      } finally {
        // An ended session took the job with it; a later one may have a job of its own.
        if (current()) setJob(null);
      }
    }, "session");
  };

  // Not exclusive: the job itself holds the operation. The job ends when the install answers,
  // which after the last cancellation point is a normal success.
  const cancelInstall = () => {
    bridge.cancel().catch(() => undefined);
  };

  const openBuyPage = (product: HubProduct) => {
    void runExclusive(async () => {
      await bridge.open("buy", product.id);
    });
  };

  const navigate = (next: View) => {
    setError("");
    setNotice("");
    setView(next);
  };

  const openStorePage = (destination: "forgot_password" | "sign_up") => {
    bridge.open(destination).catch(() => undefined);
  };

  return {
    phase,
    view,
    customer,
    library,
    installations,
    job,
    email,
    password,
    busy,
    error,
    notice: notice.text,
    libraryStale,
    platform,
    settingsTab,
    detailsId,
    setEmail,
    setPassword,
    setNotice,
    setJob,
    setInstallations,
    startSession,
    refreshLibrary,
    loadInstallation,
    showSignedOut,
    reportError,
    runExclusive,
    submitSignIn,
    beginSignOut,
    retry,
    navigate,
    openStorePage,
    installProduct,
    cancelInstall,
    openBuyPage,
    manageAccount: () => {
      bridge.open("account").catch(() => undefined);
    },
    openSettings: () => setSettingsTab("Account"),
    closeSettings: () => {
      setSettingsTab(null);
      setError("");
    },
    openDetails: (id: string) => setDetailsId(id),
    closeDetails: () => setDetailsId(null),
    refresh: () => runExclusive(refreshLibrary),
  };
}

