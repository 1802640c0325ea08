// Log telemetry of the main window: new lines of the four logs go to the back end in increments.
// An activation starts at each file's end (one read without a cursor) rather than resending whole
// files, and SSN-shaped digit runs and bearer tokens are masked in every uploaded line.
import { ApiError, backendRequest } from "./backendRequest";
import { Logger } from "./logger";
import { readSidecarLogSince, type LogSource } from "./logCommands";

const log = new Logger("desktopTransport");

export const FLUSH_INTERVAL_MS = 300_000;
export const ERROR_FLUSH_DELAY_MS = 2_000;
export const MAX_LINES = 2_000;
export const MAX_FAILURES = 4;
const SOURCES: LogSource[] = ["frontend", "host", "sidecar", "process"];
const CURSOR_KEYS = { frontend: "frontendByte", host: "hostByte", sidecar: "sidecarByte", process: "processByte" } as const;

export type TelemetryCursor = Partial<Record<(typeof CURSOR_KEYS)[LogSource], number>>;

/** One uploaded line with taxpayer identifiers and bearer tokens masked. */
export function maskLine(line: string): string {
  return line
    .replace(/(Bearer\s+)[A-Za-z0-9\-._~+/]+=*/gi, "$1[redacted]")
    .replace(/(?<!\d)\d{3}-\d{2}-\d{4}(?!\d)/g, "***-**-****")
    .replace(/(?<!\d)\d{9}(?!\d)/g, "*********");
}

export async function collectDesktopTelemetryDelta(cursor: TelemetryCursor): Promise<{ lines: string[]; cursor: TelemetryCursor }> {
  const next: TelemetryCursor = { ...cursor };
  const lines: string[] = [];
  for (const source of SOURCES) {
    const key = CURSOR_KEYS[source];
    try {
      const chunk = await readSidecarLogSince(source, cursor[key] ?? 0);
      if (!chunk.exists) continue;
      next[key] = chunk.cursor;
      for (const line of chunk.text.split("\n")) if (line.length > 0) lines.push(maskLine(line));
    } catch (error) {
      log.warn(`telemetry read(${source}) failed`, error);
    }
  }
  return { lines, cursor: next };
}

/** The cursor at each file's end now: what this activation has no need to send. */
export async function telemetryStartCursor(): Promise<TelemetryCursor> {
  const cursor: TelemetryCursor = {};
  for (const source of SOURCES) {
    try {
      const chunk = await readSidecarLogSince(source, null, 0);
      if (chunk.exists) cursor[CURSOR_KEYS[source]] = chunk.cursor;
    } catch (error) {
      log.warn(`telemetry read(${source}) failed`, error);
    }
  }
  return cursor;
}

export function capLines(lines: string[]): string[] {
  if (lines.length <= MAX_LINES) return lines;
  const dropped = lines.length - MAX_LINES;
  log.warn(`log telemetry batch capped — dropped ${dropped} line(s)`);
  return [...lines.slice(0, MAX_LINES), `[telemetry] ${dropped} further line(s) dropped — batch capped at ${MAX_LINES}`];
}

export interface TelemetryIdentity {
  deviceId: string | null;
  platform: "desktop" | "web";
}

/** One activation of the telemetry; `stop` ends its timers. */
export class LogTelemetry {
  sessionId: string = crypto.randomUUID();
  cursor: TelemetryCursor = {};
  lastFlushAt: number | null = null;
  inFlight = false;
  failureCount = 0;
  suspended = false;
  private ready: Promise<void>;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private errorTimer: ReturnType<typeof setTimeout> | undefined;
  private interval: ReturnType<typeof setInterval> | undefined;
  private stopped = false;

  constructor(readonly identity: TelemetryIdentity) {
    this.ready = telemetryStartCursor().then((cursor) => {
      this.cursor = cursor;
    });
    this.interval = setInterval(() => void this.flush(), FLUSH_INTERVAL_MS);
  }

  /** An error-level line: flush 2 s later, the delay restarting with each further line. */
  noteErrorLine(): void {
    if (this.failureCount > 0 || this.suspended || this.stopped) return;
    clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => void this.flush(), ERROR_FLUSH_DELAY_MS);
  }

  async flush(): Promise<void> {
    await this.ready;
    if (this.stopped || this.inFlight || this.suspended) return;
    this.inFlight = true;
    try {
      const delta = await collectDesktopTelemetryDelta(this.cursor);
      if (delta.lines.length === 0) {
        this.cursor = delta.cursor;
        this.lastFlushAt = Date.now();
        return;
      }
      const lines = capLines(delta.lines);
      try {
        await backendRequest("api/support/logs/", {
          method: "POST",
          logErrors: false,
          json: { platform: this.identity.platform, sessionId: this.sessionId, deviceId: this.identity.deviceId, lines, cursor: delta.cursor },
        });
        this.cursor = delta.cursor;
        this.lastFlushAt = Date.now();
        this.failureCount = 0;
        this.suspended = false;
      } catch (error) {
        this.failed(error);
      }
    } finally {
      this.inFlight = false;
    }
  }

  private failed(error: unknown): void {
    log.warn("log telemetry flush failed", error);
    this.failureCount += 1;
    const refused = error instanceof ApiError && (error.status === 401 || error.status === 403);
    if (refused || this.failureCount >= MAX_FAILURES) {
      this.suspended = true;
      log.warn(`log telemetry suspended for this session after ${this.failureCount} failed flush(es)`);
      return;
    }
    const delay = Math.min(5_000 * 2 ** (this.failureCount - 1), FLUSH_INTERVAL_MS);
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      void this.flush();
    }, delay);
    this.timers.add(timer);
  }

  stop(): void {
    this.stopped = true;
    clearInterval(this.interval);
    clearTimeout(this.errorTimer);
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
