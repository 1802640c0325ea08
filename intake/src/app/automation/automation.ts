// The web application's automation messages and where they go in the desktop build: Drake's to the
// host, browser tax software's to the gate dialog, everything else to the browser extension (which
// the host does not have, so those fail with a toast).
import { toast } from "sonner";
import { create } from "zustand";
import { isDesktopHost } from "../../desktop/host";
import { Logger } from "../../desktop/logger";
import { isDesktopPlatform } from "../../desktop/quikPass/queue";
import type { AutomationMessage } from "../../desktop/useSidecarRunStatus";

/** A constant of the served bundle: true in everything the host serves. */
export const IS_DESKTOP_BUILD = true;

export const PLATFORM_NAMES: Record<string, string> = {
  taxslayer: "TaxSlayer", olt: "OLT Pro", drake: "Drake Online", drake_desktop: "Drake Desktop", taxwise: "TaxWise", crosslink: "CrossLink",
};

export type Transport = "desktopSidecar" | "chromeDelegate" | "extension";

const routingLog = new Logger("extensionRouting");

export function messagePlatform(message: AutomationMessage): string | null {
  if (["START_RETURN", "OPEN_AND_TRANSMIT", "SEND_SIGNATURE"].includes(message.type)) {
    return typeof message.platform === "string" ? message.platform : null;
  }
  if (message.type === "RUN_BULK_ACTIONS") {
    const platforms = (Array.isArray(message.actions) ? message.actions : [])
      .map((a) => (a as { payload?: { platform?: unknown } })?.payload?.platform)
      .filter((p): p is string => typeof p === "string");
    return platforms.find(isDesktopPlatform) ?? platforms[0] ?? null;
  }
  return null;
}

export function transportOf(message: AutomationMessage): Transport {
  const platform = messagePlatform(message);
  if (platform === null) return "extension";
  if (isDesktopPlatform(platform)) return "desktopSidecar";
  return IS_DESKTOP_BUILD ? "chromeDelegate" : "extension";
}

interface GateStore {
  target: { platform: string | null } | null;
}
export const useAutomationGate = create<GateStore>(() => ({ target: null }));

// The extension search: "PING" posted to the page up to 10 times, 200 ms apart. A failed search is
// remembered for 5 s; concurrent sends share one search.
export const EXTENSION_PING_ATTEMPTS = 10;
export const EXTENSION_PING_GAP_MS = 200;
export const FAILED_SEARCH_MEMORY_MS = 5_000;
let failedAt: number | null = null;
let searching: Promise<string | null> | null = null;

function searchExtension(): Promise<string | null> {
  if (failedAt !== null && Date.now() - failedAt < FAILED_SEARCH_MEMORY_MS) return Promise.resolve("no_reply");
  searching ??= new Promise<string | null>((resolve) => {
    let attempts = 0;
    let answered = false;
    const onMessage = (event: MessageEvent) => {
      if (event.source === window && (event.data as { type?: unknown })?.type === "PONG") answered = true;
    };
    window.addEventListener("message", onMessage);
    const tick = () => {
      if (answered || attempts >= EXTENSION_PING_ATTEMPTS) {
        window.removeEventListener("message", onMessage);
        if (!answered) failedAt = Date.now();
        searching = null;
        resolve(answered ? null : "no_reply");
        return;
      }
      attempts += 1;
      window.postMessage({ type: "PING" }, window.location.origin);
      setTimeout(tick, EXTENSION_PING_GAP_MS);
    };
    tick();
  });
  return searching;
}

/** For tests: forget a remembered failed search. */
export function resetExtensionSearch(): void {
  failedAt = null;
  searching = null;
}

let lastFailure = "no_reply";

export function showExtensionFailure(reason: string = lastFailure): void {
  if (reason === "no_reply") toast.error("This action needs the Lumenook Chrome Extension, which the desktop app can't reach. Open Lumenook in Chrome to continue.");
  else if (reason === "wrong_environment") toast.error("Your installed Lumenook extension points at a different environment than this app — install or enable the matching extension build.");
  else toast.warning("Couldn't open the extension. Please try again.");
}

/** Hands the message on; true when it was (for the host: always), false when the extension was not reached. */
export async function sendAutomationMessage(message: AutomationMessage): Promise<boolean> {
  const transport = transportOf(message);
  if (transport === "desktopSidecar") {
    const { routeDesktopAutomation } = await import("../../desktop/useSidecarRunStatus");
    return routeDesktopAutomation(message);
  }
  if (transport === "chromeDelegate") {
    const platform = messagePlatform(message);
    routingLog.warn(`Web automation platform "${platform ?? "unknown"}" requested on the desktop runtime — the Chrome extension is unreachable here. Gated (chromeDelegate is not wired yet); the desktop app automates Drake Desktop only.`);
    useAutomationGate.setState({ target: { platform } });
    return true;
  }
  const failure = await searchExtension();
  if (failure === null) {
    window.postMessage(message, window.location.origin);
    return true;
  }
  lastFailure = failure;
  return false;
}

/** Sends the message and, when it was not handed on, shows the extension failure toast. */
export async function sendOrExplain(message: AutomationMessage): Promise<boolean> {
  const sent = await sendAutomationMessage(message);
  if (!sent) showExtensionFailure();
  return sent;
}

// The page-wide dispatch lock: one dispatch at a time, released only by its holder.
interface DispatchLock {
  activeKey: string | null;
}
export const useDispatchLock = create<DispatchLock>(() => ({ activeKey: null }));

export async function withDispatchLock<T>(key: string, work: () => Promise<T>): Promise<T | undefined> {
  if (useDispatchLock.getState().activeKey !== null) return undefined;
  useDispatchLock.setState({ activeKey: key });
  try {
    return await work();
  } finally {
    if (useDispatchLock.getState().activeKey === key) useDispatchLock.setState({ activeKey: null });
  }
}

/**
 * Whether a run for desktop tax software can start from this page: inside the host, which drives Drake
 * itself (off Windows the simulated one), or in a browser on Windows. The client page and the client
 * list follow the same rule.
 */
export function desktopRunsHere(): boolean {
  return isDesktopHost() || isWindowsPlatform();
}

/** The browser's platform text contains "win". */
export function isWindowsPlatform(): boolean {
  const nav = typeof navigator === "undefined" ? undefined : (navigator as Navigator & { userAgentData?: { platform?: string } });
  const text = nav?.userAgentData?.platform || nav?.platform || nav?.userAgent || "";
  return text.toLowerCase().includes("win");
}
