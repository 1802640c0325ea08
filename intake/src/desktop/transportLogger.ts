// Log forwarding: every logger line of this window becomes one `log_frontend` command, so the page's
// lines land in the host's front-end log.
import { invoke, isDesktopHost } from "./host";
import { setLogSink, type LogLine } from "./logger";

/** One extra value as text: errors with name, message and stack; texts unchanged; the rest as JSON. */
export function formatExtra(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head} — ${value.stack}` : head;
  }
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

/** The message as forwarded: the text, then each extra value after one space. */
export function formatForwardedMessage(message: string, extras: unknown[]): string {
  return extras.reduce<string>((text, extra) => `${text} ${formatExtra(extra)}`, message);
}

/** Sends one line to the host's front-end log; not awaited, failures ignored. */
export function logToHost(level: string, scope: string | undefined, message: string): void {
  if (!isDesktopHost()) return;
  invoke("log_frontend", { level, scope: scope ?? "app", message }).catch(() => {});
}

/** Installs the forwarding sink for this window; does nothing outside the host. */
export function registerDesktopLogForwarding(): void {
  if (!isDesktopHost()) return;
  setLogSink((line: LogLine) => {
    logToHost(line.level, line.module, formatForwardedMessage(line.message, line.extras));
  });
}
