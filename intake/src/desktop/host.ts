// The page side of the desktop host: the global object the host installs in every window of the
// application origin, and the two primitives every wrapper is built on.

export type HostEventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface DesktopHostObject {
  /** The label of the window this page runs in. */
  readonly windowLabel?: string;
  /** The host's own back-end base address, which the page's back-end calls use too. */
  readonly backendBaseUrl?: string;
  /** Calls a host command; resolves with its JSON answer or rejects with the JSON error value. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a host event; resolves with the function that ends the subscription. */
  listen(event: string, handler: HostEventHandler): Promise<Unlisten>;
}

declare global {
  interface Window {
    __LUMENOOK_DESKTOP__?: DesktopHostObject;
  }
}

function hostObject(): DesktopHostObject | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMENOOK_DESKTOP__;
}

/** True exactly when the page runs inside a host window. */
export function isDesktopHost(): boolean {
  return hostObject() !== undefined;
}

/** The label the host gives the current window; undefined outside the host. */
export function currentWindowLabel(): string | undefined {
  const label = hostObject()?.windowLabel;
  return typeof label === "string" && label.length > 0 ? label : undefined;
}

/** The back-end base address the host gives its pages; undefined outside the host or when it gives none. */
export function hostBackendBaseUrl(): string | undefined {
  const base = hostObject()?.backendBaseUrl;
  return typeof base === "string" && base.length > 0 ? base : undefined;
}

/** Calls a command without any guard or logging; callers outside this folder use the wrappers. */
export function invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  const host = hostObject();
  if (host === undefined) {
    return Promise.reject(new Error(`Desktop host is not present for "${command}"`));
  }
  return host.invoke(command, args ?? {});
}

/** Subscribes to a host event; outside the host the subscription and its unsubscribe do nothing. */
export async function listen(event: string, handler: HostEventHandler): Promise<Unlisten> {
  const host = hostObject();
  if (host === undefined) return () => {};
  return host.listen(event, handler);
}

export interface HostBytes {
  bytes: Uint8Array;
  mimeType: string;
}

/**
 * A document's bytes from the host's own scheme, as they are, rather than as a JSON array of numbers
 * over the bridge. Only in the host's pages (the application origin); undefined anywhere else or
 * when the host refuses or fails, and the caller then asks the command, which says why. A request
 * rather than fetch(): the web engine lets fetch() reach only the web's own schemes.
 */
export function fetchHostBytes(path: string, query: [string, string][]): Promise<HostBytes | undefined> {
  if (typeof location === "undefined" || location.protocol !== "lumenook:" || !isDesktopHost()) {
    return Promise.resolve(undefined);
  }
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open("GET", `${location.origin}/host/${path}?${new URLSearchParams(query).toString()}`);
    request.responseType = "arraybuffer";
    request.onload = () => {
      if (request.status !== 200 || !(request.response instanceof ArrayBuffer)) return resolve(undefined);
      const mimeType = request.getResponseHeader("Content-Type") ?? "application/octet-stream";
      resolve({ bytes: new Uint8Array(request.response), mimeType });
    };
    request.onerror = () => resolve(undefined);
    request.onabort = () => resolve(undefined);
    request.send();
  });
}
