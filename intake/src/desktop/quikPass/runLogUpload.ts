// Uploading the log lines written during a QuikPass run to the back end, grouped by the run's
// timesteps. Positions are taken just before a start so that older lines stay behind.
import { backendRequest } from "../backendRequest";
import { readSidecarLogSince, type LogSource, type SidecarLogChunk } from "../logCommands";
import { Logger } from "../logger";
import { isTerminalState } from "../runStatus";

const log = new Logger("desktopQuikPass");

export const LOG_SOURCES: readonly LogSource[] = ["sidecar", "process", "host", "frontend"];
export const FLUSH_PERIOD_MS = 30_000;
const MARKER = "[timestep-boundary] id=";

export type Positions = Partial<Record<LogSource, number>>;

export interface LogEntry {
  timestamp: string;
  level: string;
  message: string;
  origin: LogSource;
}

export interface LogGroup {
  timestepId: string | null;
  entries: LogEntry[];
}

const STAMPED =
  /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?(Z|[+-]\d{2}(?::?\d{2})?)?\s+(?:\S+\s+)?(TRACE|DEBUG|INFO|WARNING|WARN|ERROR|CRITICAL)\b/;
const LEVEL_WORD = /\b(CRITICAL|ERROR|WARNING|WARN|DEBUG|INFO)\b/;
const LEVEL_NAME: Record<string, string> = { TRACE: "DEBUG", WARN: "WARNING", CRITICAL: "ERROR" };

function utcText(date: string, time: string, fraction: string | undefined, zone: string | undefined): string | null {
  const millis = (fraction ?? ".0").slice(1).padEnd(3, "0").slice(0, 3);
  let offset = zone ?? "";
  if (/^[+-]\d{2}$/.test(offset)) offset += ":00";
  else if (/^[+-]\d{4}$/.test(offset)) offset = `${offset.slice(0, 3)}:${offset.slice(3)}`;
  const parsed = new Date(`${date}T${time}.${millis}${offset}`);
  return Number.isNaN(parsed.getTime()) ? null : parsed.toISOString();
}

/** One log line as an entry; lines without a leading time take the flush time. */
export function parseLogLine(line: string, origin: LogSource, flushTime: string): LogEntry {
  const stamped = STAMPED.exec(line);
  if (stamped) {
    const [, date, time, fraction, zone, level] = stamped;
    return { timestamp: utcText(date, time, fraction, zone) ?? flushTime, level: LEVEL_NAME[level] ?? level, message: line, origin };
  }
  const word = LEVEL_WORD.exec(line.toUpperCase())?.[1];
  return { timestamp: flushTime, level: word ? LEVEL_NAME[word] ?? word : "INFO", message: line, origin };
}

function markerToken(message: string): string | null | undefined {
  const at = message.indexOf(MARKER);
  if (at < 0) return undefined;
  const token = /^\S*/.exec(message.slice(at + MARKER.length))?.[0] ?? "";
  return token === "none" ? null : token;
}

/** Entries sorted by time and split at timestep markers; the marker line opens its own group. */
export function groupByTimestep(entries: LogEntry[], startTimestep: string | null): { groups: LogGroup[]; lastTimestep: string | null } {
  const sorted = [...entries].sort((a, b) => (a.timestamp < b.timestamp ? -1 : a.timestamp > b.timestamp ? 1 : 0));
  const groups: LogGroup[] = [];
  let current: LogGroup = { timestepId: startTimestep, entries: [] };
  for (const entry of sorted) {
    const token = markerToken(entry.message);
    if (token !== undefined && token !== current.timestepId) {
      if (current.entries.length > 0) groups.push(current);
      current = { timestepId: token, entries: [] };
    }
    current.entries.push(entry);
  }
  if (current.entries.length > 0) groups.push(current);
  return { groups, lastTimestep: current.timestepId };
}

// A group's identity across flushes of the same lines; stamps taken from the flush time are left out.
const groupSignature = (group: LogGroup) =>
  JSON.stringify([group.timestepId, group.entries.map((e) => [e.origin, e.message])]);

export interface RunLogDeps {
  read(source: LogSource, cursor: number | null): Promise<SidecarLogChunk>;
  post(runId: string, group: LogGroup): Promise<unknown>;
  now(): Date;
}

export const defaultRunLogDeps: RunLogDeps = {
  read: (source, cursor) => readSidecarLogSince(source, cursor),
  post: (runId, group) =>
    backendRequest(`api/desktop/runs/${encodeURIComponent(runId)}/logs/`, { method: "POST", json: { logs: group.entries, timestepId: group.timestepId } }),
  now: () => new Date(),
};

interface FollowedRun {
  runId: string;
  positions: Positions;
  lastTimestep: string | null;
  posted: Set<string>;
}

export class RunLogUploader {
  private recorded: Positions | null = null;
  private run: FollowedRun | null = null;
  private state: string | null = null;
  private finalFlushed = false;
  private timer: ReturnType<typeof setInterval> | undefined;
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly deps: RunLogDeps = defaultRunLogDeps) {}

  /**
   * Takes each source's current end (one read without a cursor answers it) as the recorded
   * positions for the next run. A source that cannot be read starts at 0.
   */
  async recordPositions(): Promise<void> {
    const ends = await Promise.all(LOG_SOURCES.map(async (source) => {
      try {
        const chunk = await this.deps.read(source, null);
        return [source, chunk.exists ? chunk.cursor : 0] as const;
      } catch (error) {
        log.warn(`run-log seek(${source}) failed`, error);
        return [source, 0] as const;
      }
    }));
    this.recorded = Object.fromEntries(ends);
  }

  /** Fed with every status the banner reads (or null, null when it resets). */
  follow(runId: string | null, state: string | null): void {
    if (runId !== (this.run?.runId ?? null)) {
      this.stopTimer();
      this.state = null;
      this.run = null;
      if (runId !== null) {
        this.finalFlushed = false;
        this.run = { runId, positions: { ...(this.recorded ?? {}) }, lastTimestep: null, posted: new Set() };
        this.recorded = null;
      }
    }
    const run = this.run;
    if (run === null || state === null || state === this.state) return;
    this.state = state;
    this.stopTimer();
    if (isTerminalState(state)) {
      if (!this.finalFlushed) {
        this.finalFlushed = true;
        this.queueFlush(run);
      }
      return;
    }
    this.timer = setInterval(() => this.queueFlush(run), FLUSH_PERIOD_MS);
  }

  stop(): void {
    this.follow(null, null);
  }

  /** Resolves when every queued flush has finished. */
  idle(): Promise<void> {
    return this.chain;
  }

  private stopTimer(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  // Flushes run one after another; one queued for an earlier run still completes for that run.
  private queueFlush(run: FollowedRun): void {
    this.chain = this.chain.then(() => this.flush(run)).catch((error) => log.warn("run-log flush failed", error));
  }

  private async flush(run: FollowedRun): Promise<void> {
    const flushTime = this.deps.now().toISOString();
    const next: Positions = { ...run.positions };
    const entries: LogEntry[] = [];
    for (const source of LOG_SOURCES) {
      try {
        const chunk = await this.deps.read(source, run.positions[source] ?? 0);
        if (!chunk.exists) continue;
        for (const line of chunk.text.split("\n")) {
          const trimmed = line.replace(/\r$/, "");
          if (trimmed.length > 0) entries.push(parseLogLine(trimmed, source, flushTime));
        }
        next[source] = chunk.cursor;
      } catch (error) {
        log.warn(`run-log read(${source}) failed`, error);
      }
    }
    if (entries.length === 0) {
      run.positions = next;
      return;
    }
    const { groups, lastTimestep } = groupByTimestep(entries, run.lastTimestep);
    // Positions stay put until every group is posted, so a failed flush reads the same lines again;
    // the groups it did post are remembered and not sent twice.
    for (const group of groups) {
      const signature = groupSignature(group);
      if (run.posted.has(signature)) continue;
      await this.deps.post(run.runId, group);
      run.posted.add(signature);
    }
    run.lastTimestep = lastTimestep;
    run.positions = next;
  }
}
