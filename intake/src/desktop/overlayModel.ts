// `OverlayRunModel`: what the run overlay's progress views derive from the status stream, and the
// hook that feeds it (one read at mount, pushed statuses, a slow backstop poll until the run ends).
import { useEffect, useRef, useState } from "react";
import { Logger } from "./logger";
import { SKIPPABLE_PAUSE_RULE_IDS } from "./openReturnDispatch";
import { getRunStatus } from "./runCommands";
import { completedForms, runOutcome, type RunOutcome } from "./runOutcome";
import {
  isSuccessState, isTerminalState, normalizeRunStatus, onRunStatusUpdated, type BlockingDialog, type DetailProgress,
  type RunClientRef, type RunStatus,
} from "./runStatus";

const log = new Logger("desktopOverlay");

export const BACKSTOP_POLL_MS = 7_000;
export const TICK_MS = 450;
export const PROGRESS_CAP = 99;

export interface OverlayRunModel {
  runId: string | null;
  isLoading: boolean;
  runState: string;
  currentForm: string | null;
  completedForms: string[];
  formsDone: number;
  totalForms: number | null;
  progressPct: number | null;
  lastForm: string | null;
  detailProgress: DetailProgress | null;
  elapsedSeconds: number;
  workingDots: string;
  blockingDialog: BlockingDialog | null;
  canSkip: boolean;
  supportsSkip: boolean;
  failureReason: string | null;
  failedForm: string | null;
  /** How the run ended, once it has. */
  outcome: RunOutcome | null;
  /** The run's client, when the main window named it. */
  client: RunClientRef | null;
  /** The last status applied, naming the client when known. */
  lastStatus: RunStatus | null;
}

const DOTS = ["", ".", "..", "..."];

/** One run's record across statuses: clock, pause time, the bar's high-water mark. */
export class OverlayRunTracker {
  private status: RunStatus | null = null;
  private runId: string | null | undefined = undefined;
  private startedAt = 0;
  private pausedAt: number | null = null;
  private terminalElapsed: number | null = null;
  private highWater = 0;
  private warned = false;
  private client: RunClientRef | null = null;

  apply(raw: unknown, now: number): void {
    const status = normalizeRunStatus(raw);
    if (status.runId !== this.runId) {
      this.runId = status.runId;
      this.startedAt = now;
      this.pausedAt = null;
      this.terminalElapsed = null;
      this.highWater = 0;
      this.warned = false;
      this.client = null;
    }
    // Only the main window's relay names the client; a polled status keeps the one it named.
    if (status.client) this.client = status.client;
    const terminal = isTerminalState(status.state);
    if (terminal && !this.warned && status.errors.length > 0) {
      this.warned = true;
      log.warn(`Run ${status.runId} finished ${status.state} with ${status.errors.length} error(s):`, status.errors);
    }
    if (status.state === "paused" && this.pausedAt === null) this.pausedAt = now;
    else if (status.state !== "paused" && this.pausedAt !== null) {
      this.startedAt += now - this.pausedAt;
      this.pausedAt = null;
    }
    if (terminal && this.terminalElapsed === null) this.terminalElapsed = this.elapsed(now);
    if (!isSuccessState(status.state) && status.totalForms !== null && status.totalForms > 0) {
      const done = completedForms(status).length;
      const pct = Math.min(PROGRESS_CAP, Math.round((done / Math.max(status.totalForms, done)) * 100));
      this.highWater = Math.max(this.highWater, pct);
    }
    this.status = status;
  }

  private elapsed(now: number): number {
    const until = this.pausedAt ?? now;
    return Math.max(0, Math.floor((until - this.startedAt) / 1000));
  }

  get lastStatus(): RunStatus | null {
    return this.status;
  }

  model(now: number, tick = 0): OverlayRunModel {
    const status = this.status;
    const workingDots = DOTS[tick % DOTS.length];
    if (status === null) {
      return {
        runId: null, isLoading: true, runState: "idle", currentForm: null, completedForms: [], formsDone: 0, totalForms: null,
        progressPct: null, lastForm: null, detailProgress: null, elapsedSeconds: 0, workingDots, blockingDialog: null,
        canSkip: false, supportsSkip: false, failureReason: null, failedForm: null, outcome: null, client: null,
        lastStatus: null,
      };
    }
    const terminal = isTerminalState(status.state);
    const completed = completedForms(status).map((g) => g.label);
    let progressPct: number | null = null;
    if (isSuccessState(status.state)) progressPct = 100;
    else if (status.totalForms !== null && status.totalForms > 0) progressPct = this.highWater;
    const ruleId = status.blockingDialog?.ruleId ?? null;
    return {
      runId: status.runId,
      isLoading: false,
      runState: status.state,
      currentForm: status.currentFormLabel ?? status.currentForm ?? null,
      completedForms: completed,
      formsDone: completed.length,
      totalForms: status.totalForms,
      progressPct,
      lastForm: completed.length > 0 ? completed[completed.length - 1] : null,
      detailProgress: terminal ? null : status.detailProgress,
      elapsedSeconds: this.terminalElapsed ?? this.elapsed(now),
      workingDots,
      blockingDialog: status.blockingDialog,
      canSkip: status.state === "paused" && status.supportsSkip && ruleId !== null && SKIPPABLE_PAUSE_RULE_IDS.has(ruleId),
      supportsSkip: status.supportsSkip,
      failureReason: status.failureReason,
      failedForm: status.failedForm,
      outcome: runOutcome(status),
      client: this.client,
      lastStatus: { ...status, client: this.client },
    };
  }
}

/** The overlay's status stream as a model; re-renders on every status and every 450 ms tick. */
export function useOverlayRunModel(): OverlayRunModel {
  const tracker = useRef(new OverlayRunTracker());
  const [, setVersion] = useState(0);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let disposed = false;
    let poll: ReturnType<typeof setInterval> | undefined;
    const stopPoll = () => {
      if (poll !== undefined) clearInterval(poll);
      poll = undefined;
    };
    const apply = (status: unknown) => {
      if (disposed) return;
      tracker.current.apply(status, Date.now());
      if (isTerminalState(tracker.current.lastStatus?.state)) stopPoll();
      setVersion((v) => v + 1);
    };
    const startPoll = () => {
      if (disposed || poll !== undefined || isTerminalState(tracker.current.lastStatus?.state)) return;
      poll = setInterval(() => {
        getRunStatus().then(apply, (error) => log.warn("Overlay backstop status poll failed", error));
      }, BACKSTOP_POLL_MS);
    };
    let unlisten: (() => void) | undefined;
    onRunStatusUpdated(apply).then(
      (stop) => (disposed ? stop() : (unlisten = stop)),
      (error) => log.error("Overlay status listener setup failed", error),
    );
    getRunStatus().then(
      (status) => {
        apply(status);
        startPoll();
      },
      (error) => {
        log.error("Overlay status bootstrap failed", error);
        startPoll();
      },
    );
    const ticker = setInterval(() => setTick((n) => n + 1), TICK_MS);
    return () => {
      disposed = true;
      stopPoll();
      clearInterval(ticker);
      unlisten?.();
    };
  }, []);
  return tracker.current.model(Date.now(), tick);
}
