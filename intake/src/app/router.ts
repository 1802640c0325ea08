// The main window's routes on the page's history: the current path and search, and navigation.
import { useSyncExternalStore } from "react";

export interface Location {
  pathname: string;
  search: URLSearchParams;
}

const listeners = new Set<() => void>();
let snapshot = read();

function read(): { key: string; location: Location } {
  const { pathname, search } = window.location;
  return { key: pathname + search, location: { pathname, search: new URLSearchParams(search) } };
}

function changed(): void {
  const next = read();
  if (next.key === snapshot.key) return;
  snapshot = next;
  for (const listener of listeners) listener();
}

if (typeof window !== "undefined") window.addEventListener("popstate", changed);

export function navigate(to: string, options: { replace?: boolean } = {}): void {
  if (options.replace) window.history.replaceState(null, "", to);
  else window.history.pushState(null, "", to);
  changed();
}

export function useLocation(): Location {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => snapshot.location,
  );
}

const CHROMELESS_PREFIXES = [
  "/getting-started", "/pro/support", "/pro/walkthrough", "/impersonation", "/pro/try-organizer", "/pro/client-organizer",
];

/** Routes without the desktop chrome (banner, footer, update strip). */
export function isChromelessRoute(pathname: string): boolean {
  return CHROMELESS_PREFIXES.some((prefix) => pathname.startsWith(prefix));
}

/** "/pro/client/$clientId" → the client id, else undefined. */
export function clientIdOfPath(pathname: string): string | undefined {
  const match = /^\/pro\/client\/([^/]+)\/?$/.exec(pathname);
  return match ? decodeURIComponent(match[1]) : undefined;
}
