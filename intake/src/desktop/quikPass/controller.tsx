// The QuikPass banner's controller: the queue, the run it starts and follows, the relays to the run
// overlay and the host, alerts, bulk marking and automatic bulk starts. Everything runs on the page
// thread; double starts are stopped by in-flight marks and the active-run test, repeats of alerts and
// marks by run-id memory.
import { useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import i18n from "../../i18n";
import { navigate } from "../../app/router";
import { commandErrorText, isCommandError, SidecarUnavailableError } from "../commands";
import { listen } from "../host";
import { Logger } from "../logger";
import { showRunOverlay, setBulkProgress, syncRunOverlayPosition } from "../overlayCommands";
import { openOverlayReview } from "../overlayReviewCommands";
import { playRunAlertChime, sendRunNotification } from "../notificationCommands";
import { usePreflightStore } from "../PauseReasonDetails";
import { cancelRun, checkDrakeWindow, resetQuikPassRunState, resumeRun, startClientRun, type DrakeWindowCheck } from "../runCommands";
import { clearQuikPassActivity, setQuikPassEnded, setQuikPassRunning, useQuikPassRunActivity, type QuikPassStep } from "../runActivity";
import { emitRunStatusToOverlay, isTerminalState, type RunStatus } from "../runStatus";
import { subscribeDesktopAutomation, useSidecarRunStatus, type AutomationMessage } from "../useSidecarRunStatus";
import {
  ACTIVE_DISPLAY_STATES, bulkProgressPayload, currentItem, displayState, haltedItem, itemKey, itemsFromActions,
  mergeItems, unfinishedItems, type BulkAction, type DisplayState, type QueueItem,
} from "./queue";
import { RunLogUploader } from "./runLogUpload";

export const log = new Logger("desktopQuikPass");
const t = (key: string, options?: Record<string, unknown>) => i18n.t(`desktopQuikPass:${key}`, options);

export const RUN_IN_PROGRESS = "A run is already in progress";
export const LAUNCH_RELEASE_MS = 20_000;
export const DRAKE_CHECK_RETRY_MS = 2_000;
export const DRAKE_CHECK_ATTEMPTS = 10;
export const DRAKE_PREFLIGHT_KEY = ["drakePreflight"] as const;
export const RUN_DRIVING_ANSWER: DrakeWindowCheck = {
  ready: true, drakeOpen: true, returnOpen: true, setupAvailable: false, processRunning: true,
  message: "A QuikPass run is driving Drake right now.",
};
const ALERT_ENDINGS = new Set(["completed", "completed_with_errors", "failed"]);

export interface RunClient {
  clientId: string;
  clientName: string;
  taxYear: number;
  formCodes?: string[];
}

export type StartError = "sidecar_unavailable" | "unknown";
export type StartAnswer = { ok: true } | { ok: false; error: string };

export interface RunController {
  client: RunClient | null;
  lastStatus: RunStatus | null;
  starting: boolean;
  startError: StartError | null;
  startErrorText: string | null;
  polling: boolean;
  display: DisplayState;
  active: boolean;
  start(item: QueueItem, sequential: boolean): Promise<StartAnswer>;
  execute(): Promise<boolean>;
  stop(): Promise<void>;
  resume(action: string): Promise<void>;
  reset(): void;
  openReview(): Promise<void>;
}

export interface QueueController {
  items: QueueItem[];
  current: QueueItem | null;
  halted: QueueItem | null;
  stopped: boolean;
  retrying: boolean;
  retryError: string | null;
  add(items: QueueItem[]): void;
  skip(): void;
  retry(): Promise<void>;
  exit(): void;
}

export interface QuikPassBannerValue {
  run: RunController;
  queue: QueueController;
}

const BannerContext = createContext<QuikPassBannerValue | null>(null);

export function useQuikPassBanner(): QuikPassBannerValue {
  const value = useContext(BannerContext);
  if (value === null) throw new Error("useQuikPassBanner must be used within QuikPassBannerProvider");
  return value;
}

function startErrorKind(error: unknown): StartError {
  if (error instanceof SidecarUnavailableError) return "sidecar_unavailable";
  if (isCommandError(error) && (error.kind === "Sidecar" || error.kind === "SidecarBusy")) return "sidecar_unavailable";
  return "unknown";
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function alert(title: string, body: string): Promise<void> {
  await Promise.all([
    playRunAlertChime().catch((error) => log.warn("Alert chime failed", error)),
    sendRunNotification(title, body).catch((error) => log.warn("Run notification failed", error)),
  ]);
}

export function QuikPassBannerProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const [items, setItemsState] = useState<QueueItem[]>([]);
  const itemsRef = useRef(items);
  const resetRef = useRef<() => void>(() => {});
  // Every change to a new current item starts it from idle: the run controller is reset right here,
  // before anything can start that item. When the last item finishes there is no new item, and the
  // finished run stays shown (with its rating card) until the queue is emptied or exited.
  const setItems = useCallback((next: QueueItem[] | ((q: QueueItem[]) => QueueItem[])) => {
    const before = currentItem(itemsRef.current);
    itemsRef.current = typeof next === "function" ? next(itemsRef.current) : next;
    const after = currentItem(itemsRef.current);
    if (after !== null && (before ? itemKey(before) : null) !== itemKey(after)) resetRef.current();
    setItemsState(itemsRef.current);
  }, []);
  const [stopped, setStoppedState] = useState(false);
  const stoppedRef = useRef(false);
  const setStopped = (flag: boolean) => {
    stoppedRef.current = flag;
    setStoppedState(flag);
  };
  const [autoStart, setAutoStart] = useState(0);
  const [retrying, setRetrying] = useState(false);
  const [retryError, setRetryError] = useState<string | null>(null);

  const [client, setClient] = useState<RunClient | null>(null);
  const [lastStatus, setLastStatus] = useState<RunStatus | null>(null);
  const [starting, setStartingState] = useState(false);
  const [startError, setStartError] = useState<StartError | null>(null);
  const [startErrorText, setStartErrorText] = useState<string | null>(null);
  const [polling, setPolling] = useState(false);
  const runRef = useRef({ starting: false, display: "idle" as DisplayState, client: null as RunClient | null });
  const setStarting = (flag: boolean) => {
    runRef.current.starting = flag;
    setStartingState(flag);
  };

  const uploader = useMemo(() => new RunLogUploader(), []);
  const inFlight = useRef({ execute: false, start: false, autoStart: false });
  const marked = useRef(new Set<string>());
  const endAlerted = useRef(new Set<string>());
  const pauseAlerted = useRef<string | null>(null);
  const lastWindow = useRef<string | null>(null);

  const display = displayState(startError, starting, lastStatus?.state ?? null);
  const active = ACTIVE_DISPLAY_STATES.has(display);
  runRef.current.display = display;
  runRef.current.client = client;
  const current = currentItem(items);
  const halted = haltedItem(items);
  const isArming = usePreflightStore((s) => s.isArming);

  const reset = useCallback(() => {
    setClient(null);
    setLastStatus(null);
    setStarting(false);
    setStartError(null);
    setStartErrorText(null);
    setPolling(false);
    runRef.current.display = "idle";
    lastWindow.current = null;
    uploader.stop();
  }, [uploader]);
  resetRef.current = reset;

  const start = useCallback(async (item: QueueItem, sequential: boolean): Promise<StartAnswer> => {
    if (ACTIVE_DISPLAY_STATES.has(runRef.current.display) || runRef.current.starting || inFlight.current.start) {
      log.warn(RUN_IN_PROGRESS);
      return { ok: false, error: RUN_IN_PROGRESS };
    }
    inFlight.current.start = true;
    const runClient: RunClient = { clientId: item.clientId, clientName: item.clientName, taxYear: item.taxYear,
      ...(item.formCodes ? { formCodes: item.formCodes } : {}) };
    setClient(runClient);
    setLastStatus(null);
    setStartError(null);
    setStartErrorText(null);
    setStarting(true);
    try {
      await uploader.recordPositions();
      await resetQuikPassRunState(item.clientId, item.taxYear, sequential);
      await startClientRun({ clientId: item.clientId, taxYear: item.taxYear, sequential, clientName: item.clientName,
        formCodes: item.formCodes ?? null });
    } catch (error) {
      log.error("QuikPass start failed", error);
      setStarting(false);
      setStartError(startErrorKind(error));
      const text = commandErrorText(error, "");
      setStartErrorText(text.length > 0 ? text : null);
      return { ok: false, error: text };
    } finally {
      inFlight.current.start = false;
    }
    if (sequential) setItems((q) => q.map((i) => (itemKey(i) === itemKey(item) ? { ...i, status: "running", detail: null } : i)));
    setPolling(true);
    showRunOverlay().catch((error) => log.warn("Run overlay show failed", error));
    return { ok: true };
  }, [setItems, uploader]);

  const execute = useCallback(async (): Promise<boolean> => {
    const item = currentItem(itemsRef.current);
    if (item === null || inFlight.current.execute) return false;
    inFlight.current.execute = true;
    try {
      const answer = await start(item, itemsRef.current.length > 1);
      return answer.ok;
    } finally {
      inFlight.current.execute = false;
    }
  }, [start]);

  const markBulkItem = useCallback((status: RunStatus) => {
    if (status.runId === null || marked.current.has(status.runId) || itemsRef.current.length < 2) return;
    marked.current.add(status.runId);
    const target = itemsRef.current.find((i) => i.status === "running") ?? currentItem(itemsRef.current);
    if (target === null) return;
    const reason = status.failureReason ?? status.errors[0] ?? null;
    let change: Partial<QueueItem>;
    if (status.state === "cancelled") {
      change = { status: "skipped", detail: status.failureReason ?? "Run cancelled" };
      setStopped(true);
    } else if (status.safeToAdvance !== true) {
      change = { status: "halted", detail: reason ?? t("queue.notOnMainScreen"), endedAs: status.state === "failed" || status.state === "sidecar_unreachable" ? "error" : "done" };
    } else if (status.state === "failed" || status.state === "sidecar_unreachable") {
      change = { status: "error", detail: reason };
    } else {
      change = { status: "done", detail: null };
    }
    setItems((q) => q.map((i) => (itemKey(i) === itemKey(target) ? { ...i, ...change } : i)));
    if (change.status === "done" || change.status === "error") setAutoStart((n) => n + 1);
  }, [setItems]);

  const onStatus = useCallback((status: RunStatus) => {
    setLastStatus(status);
    if (runRef.current.starting && status.state !== "idle") setStarting(false);
    // The overlay learns the run's client only from this relay (the host's status does not name it).
    const who = runRef.current.client;
    const client = who ? { clientId: who.clientId, taxYear: who.taxYear, clientName: who.clientName } : null;
    emitRunStatusToOverlay({ ...status, client }).catch((error) => log.warn("Run status relay failed", error));
    uploader.follow(status.runId, status.state);
    const windowKey = status.drakeWindow ? JSON.stringify(status.drakeWindow) : null;
    if (windowKey !== null && windowKey !== lastWindow.current) {
      lastWindow.current = windowKey;
      syncRunOverlayPosition(status.drakeWindow).catch((error) => log.warn("Run overlay placement failed", error));
    }
    const name = runRef.current.client?.clientName ?? "";
    if (status.state === "paused") {
      const key = status.runId ?? "";
      if (pauseAlerted.current !== key) {
        pauseAlerted.current = key;
        void alert(t("alerts.pausedTitle"), t("alerts.pausedBody", { client: name }));
      }
    } else pauseAlerted.current = null;
    if (status.runId !== null && ALERT_ENDINGS.has(status.state) && !endAlerted.current.has(status.runId)) {
      endAlerted.current.add(status.runId);
      const which = status.state === "failed" ? "failed" : status.state === "completed" ? "completed" : "completedWithErrors";
      void alert(t(`alerts.${which}Title`), t(`alerts.${which}Body`, { client: name }));
    }
    if (isTerminalState(status.state)) {
      setPolling(false);
      markBulkItem(status);
      const ended = runRef.current.client;
      if (ended) setQuikPassEnded({ clientId: ended.clientId, taxYear: ended.taxYear, status });
    }
  }, [markBulkItem, uploader]);

  useSidecarRunStatus(polling, onStatus);

  // Bulk progress for the overlay on every change of the queue; a failed relay is retried by the next change.
  const bulkRelay = useRef(false);
  useEffect(() => {
    if (items.length < 2 && !bulkRelay.current) return;
    bulkRelay.current = items.length >= 2;
    setBulkProgress(items.length >= 2 ? bulkProgressPayload(items) : null).catch((error) => log.warn("Bulk progress relay failed", error));
  }, [items]);

  // The next bulk item starts by itself once Drake is back on its main screen.
  useEffect(() => {
    if (autoStart === 0) return;
    void (async () => {
      const q = itemsRef.current;
      const next = q.find((i) => i.status === "pending");
      if (stoppedRef.current || haltedItem(q) !== null || next === undefined || inFlight.current.autoStart) return;
      if (ACTIVE_DISPLAY_STATES.has(runRef.current.display)) return;
      inFlight.current.autoStart = true;
      try {
        let check: DrakeWindowCheck | null = null;
        for (let attempt = 0; attempt < DRAKE_CHECK_ATTEMPTS; attempt += 1) {
          try {
            check = await checkDrakeWindow();
            if (check.setupAvailable) break;
          } catch (error) {
            log.warn("Drake check before the next bulk start failed", error);
          }
          await sleep(DRAKE_CHECK_RETRY_MS);
        }
        if (stoppedRef.current) return;
        if (!check?.setupAvailable) {
          setItems((items) => items.map((i) => (itemKey(i) === itemKey(next) ? { ...i, status: "halted", detail: check?.message || t("queue.notOnMainScreen") } : i)));
          return;
        }
        reset();
        runRef.current.display = "idle";
        await start(next, true);
      } finally {
        inFlight.current.autoStart = false;
      }
    })();
  }, [autoStart, reset, setItems, start]);

  // The routed run requests.
  useEffect(() => subscribeDesktopAutomation((message: AutomationMessage) => {
    if (message.type !== "RUN_BULK_ACTIONS") return;
    const actions = Array.isArray(message.actions) ? (message.actions as BulkAction[]) : [];
    const { items: incoming, ignored } = itemsFromActions(actions);
    if (ignored > 0) log.info(`Ignored ${ignored} non-QuikPass action(s)`);
    if (incoming.length === 0) return;
    if (incoming.length === 1 && message.startImmediately === true) {
      if (ACTIVE_DISPLAY_STATES.has(runRef.current.display) || runRef.current.starting) {
        log.warn(RUN_IN_PROGRESS);
        return;
      }
      setStopped(false);
      setItems(incoming);
      usePreflightStore.getState().armPreflight();
      return;
    }
    setStopped(false);
    setItems((q) => mergeItems(q, incoming));
  }), [setItems]);

  const exit = useCallback(() => {
    setItems([]);
    reset();
    setStopped(false);
    marked.current.clear();
  }, [reset, setItems]);

  const openReview = useCallback(async () => {
    const who = runRef.current.client ?? currentItem(itemsRef.current);
    if (!who) return;
    try {
      await openOverlayReview({ clientId: who.clientId, taxYear: who.taxYear, clientName: who.clientName });
    } catch {
      navigate(`/pro/client/${encodeURIComponent(who.clientId)}?tab=review`);
    }
  }, []);

  // Host events: the overlay was dismissed at the end of the run, or the host has no review target.
  useEffect(() => {
    const stops: (() => void)[] = [];
    let disposed = false;
    const add = (p: Promise<() => void>) => p.then((s) => (disposed ? s() : stops.push(s)), () => {});
    add(listen("bulk-run-finished", () => exit()));
    add(listen("quikpass:review-mode-open", () => {
      void openReview().then(() => {
        if (unfinishedItems(itemsRef.current).length === 0) exit();
      });
    }));
    return () => {
      disposed = true;
      stops.forEach((s) => s());
    };
  }, [exit, openReview]);

  // The activity record the run buttons share.
  const who = client ?? current;
  const holding = isArming || starting || active;
  const step: QuikPassStep = display === "running" || display === "paused" || display === "cancelling" ? display : "starting";
  useEffect(() => {
    if (holding && who) {
      setQuikPassRunning({ clientId: who.clientId, clientName: who.clientName, taxYear: who.taxYear }, step);
      return;
    }
    const record = useQuikPassRunActivity.getState().activity;
    if (record?.phase === "running") clearQuikPassActivity();
    if (record?.phase !== "launching") return;
    const timer = setTimeout(() => {
      log.warn("QuikPass launch never became a run — releasing the CTA");
      clearQuikPassActivity();
    }, LAUNCH_RELEASE_MS);
    return () => clearTimeout(timer);
  }, [holding, step, who?.clientId, who?.clientName, who?.taxYear]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => clearQuikPassActivity(), []);

  // While the run drives Drake, the Drake preflight reads as busy-but-fine; afterwards that answer is
  // dropped, so the next start asks Drake afresh instead of passing on it.
  const driving = display === "running" || display === "paused";
  const wasDriving = useRef(false);
  useEffect(() => {
    if (driving) queryClient.setQueryData(DRAKE_PREFLIGHT_KEY, RUN_DRIVING_ANSWER);
    else if (wasDriving.current) queryClient.removeQueries({ queryKey: DRAKE_PREFLIGHT_KEY });
    wasDriving.current = driving;
  }, [driving, lastStatus, queryClient]);

  useEffect(() => () => uploader.stop(), [uploader]);

  const skip = useCallback(() => {
    const item = currentItem(itemsRef.current);
    if (!item) return;
    setItems((q) => q.map((i) => (itemKey(i) === itemKey(item) ? { ...i, status: "skipped" } : i)));
    reset();
  }, [reset, setItems]);

  const retry = useCallback(async () => {
    setRetrying(true);
    setRetryError(null);
    try {
      const check = await checkDrakeWindow();
      if (!check.setupAvailable) {
        setRetryError(check.message || t("queue.haltHint"));
        return;
      }
      setStopped(false);
      setItems((q) => q.map((i) => (i.status === "halted"
        ? { ...i, status: i.endedAs ?? "pending", detail: i.endedAs === "error" ? i.detail : null, endedAs: undefined } : i)));
      setAutoStart((n) => n + 1);
    } catch (error) {
      setRetryError(commandErrorText(error, t("queue.haltHint")));
    } finally {
      setRetrying(false);
    }
  }, [setItems]);

  const value: QuikPassBannerValue = {
    run: {
      client, lastStatus, starting, startError, startErrorText, polling, display, active, start, execute, reset, openReview,
      stop: () => cancelRun().then(() => undefined, (error) => log.warn("Stop failed", error)),
      resume: (action) => resumeRun(action).then(() => undefined, (error) => log.warn("Resume failed", error)),
    },
    queue: {
      items, current, halted, stopped, retrying, retryError,
      add: (more) => {
        setStopped(false);
        setItems((q) => mergeItems(q, more));
      },
      skip, retry, exit,
    },
  };
  return <BannerContext.Provider value={value}>{children}</BannerContext.Provider>;
}
