// The run preflight: five checks decide whether a run may start now. When all pass the run starts
// without a dialog; otherwise the dialog explains what to fix and offers a retry.
import { useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { fetchClientList } from "../../app/pages/clientList";
import { navigate } from "../../app/router";
import { probeDesktopConnection, useDesktopConnectionStore } from "../connection";
import { isDesktopHost } from "../host";
import { usePreflightStore } from "../PauseReasonDetails";
import { checkDrakeWindow, type DrakeWindowCheck } from "../runCommands";
import { DRAKE_PREFLIGHT_KEY, log, useQuikPassBanner } from "./controller";
import { isSettled, type QueueItem } from "./queue";
import { Icon } from "../../ui/Icon";

export const DRAKE_PREFLIGHT_TIMEOUT_MS = 12_000;
export const DRAKE_PREFLIGHT_INTERVAL_MS = 3_000;
export const READINESS_FRESH_MS = 30_000;
export const TIMED_OUT_ANSWER: DrakeWindowCheck = {
  ready: false, drakeOpen: false, returnOpen: false, setupAvailable: false, processRunning: false,
  message: "Drake preflight timed out. Close any Drake dialogs and try again.",
};
const SOFTWARE_LABEL: Record<string, string> = { drake_desktop: "Drake Desktop" };

export interface PreflightCheck {
  id: "clientData" | "drake" | "noActiveRun" | "backend" | "sidecar";
  label: string;
  problemTitle: string;
  remedy: string;
  ready: boolean;
  loading: boolean;
  detail?: string;
}

export interface PreflightSummary {
  status: "passed" | "checking" | "blocked";
  progressPercent: number;
  blockers: PreflightCheck[];
}

export function summarizeChecks(checks: PreflightCheck[]): PreflightSummary {
  if (checks.length === 0) return { status: "passed", progressPercent: 100, blockers: [] };
  const blockers = checks.filter((c) => !c.loading && !c.ready);
  const progressPercent = Math.round((checks.filter((c) => !c.loading).length / checks.length) * 100);
  const status = blockers.length > 0 ? "blocked" : checks.some((c) => c.loading) ? "checking" : "passed";
  return { status, progressPercent, blockers };
}

/** `check_drake_window` raced against 12 s: the timer's answer wins when Drake takes longer. */
export async function readDrakePreflight(): Promise<DrakeWindowCheck> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<DrakeWindowCheck>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT_ANSWER), DRAKE_PREFLIGHT_TIMEOUT_MS);
  });
  try {
    return await Promise.race([checkDrakeWindow(), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

interface Readiness {
  ready: boolean;
  missing: string[];
  blockers: { fieldKey?: string }[];
}

function useReadiness(items: QueueItem[]) {
  const years = [...new Set(items.filter((i) => i.clientId && i.taxYear !== 0).map((i) => i.taxYear))];
  const results = useQueries({
    queries: years.map((year) => {
      const ids = [...new Set(items.filter((i) => i.taxYear === year).map((i) => i.clientId))].sort();
      return {
        queryKey: ["clientList", "readiness", ids.join(","), year],
        queryFn: () => fetchClientList({ clientIds: ids, taxYear: year, page: 1, limit: 200 }),
        staleTime: READINESS_FRESH_MS,
      };
    }),
  });
  const byKey = new Map<string, Readiness>();
  results.forEach((r, index) => {
    for (const c of r.data?.clients ?? []) {
      if (typeof c.quikPassReady !== "boolean") continue;
      byKey.set(`${c.id}:${years[index]}`, { ready: c.quikPassReady, missing: c.quikPassMissing ?? [], blockers: c.quikPassBlockers ?? [] });
    }
  });
  return { byKey, loading: results.some((r) => r.isPending && r.fetchStatus !== "idle") };
}

export function usePreflight() {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  const queryClient = useQueryClient();
  const { isOpen, isArming } = usePreflightStore();
  const connectionStatus = useDesktopConnectionStore((s) => s.connectionStatus);
  const sidecarHealthy = useDesktopConnectionStore((s) => s.sidecar.healthy);
  const [retrying, setRetrying] = useState(false);
  const wanted = isOpen || isArming;
  const drake = useQuery({
    queryKey: DRAKE_PREFLIGHT_KEY,
    queryFn: readDrakePreflight,
    enabled: wanted && sidecarHealthy,
    refetchInterval: DRAKE_PREFLIGHT_INTERVAL_MS,
    staleTime: 0,
    retry: 1,
    retryDelay: 0,
  });
  const unfinished = queue.items.filter((i) => !isSettled(i));
  const readiness = useReadiness(unfinished);
  const blocking = unfinished
    .map((item) => ({ item, readiness: readiness.byKey.get(`${item.clientId}:${item.taxYear}`) }))
    .filter((b): b is { item: QueueItem; readiness: Readiness } => b.readiness !== undefined && !b.readiness.ready);

  const text = (id: PreflightCheck["id"]) => ({
    label: t(`preflight.checks.${id}.label`), problemTitle: t(`preflight.checks.${id}.problem`), remedy: t(`preflight.checks.${id}.remedy`),
  });
  const drakeReady = drake.data?.ready === true;
  // Loading until the first answer: a repeated read after a not-ready answer keeps showing that answer,
  // so the dialog does not flicker between blocked and checking every 3 s.
  const drakeLoading = sidecarHealthy && !drakeReady && drake.isFetching && drake.data === undefined;
  const firstMissing = blocking[0]?.readiness.missing ?? [];
  const checks: PreflightCheck[] = [
    { id: "clientData", ...text("clientData"), ready: !readiness.loading && blocking.length === 0, loading: readiness.loading,
      ...(!readiness.loading && firstMissing.length > 0 ? { detail: t("preflight.checks.clientData.detail", { fields: firstMissing.join(", ") }) } : {}) },
    { id: "drake", ...text("drake"), ready: drakeReady, loading: drakeLoading,
      ...(!drakeReady && !drakeLoading ? { detail: (drake.error instanceof Error ? drake.error.message : (drake.error as { message?: string } | null)?.message) || drake.data?.message || undefined } : {}) },
    { id: "noActiveRun", ...text("noActiveRun"), ready: !run.active, loading: false },
    { id: "backend", ...text("backend"), ready: connectionStatus === "connected", loading: false },
    { id: "sidecar", ...text("sidecar"), ready: sidecarHealthy, loading: false },
  ];
  const summary = summarizeChecks(checks);

  // The arming decision: one run per start request at most.
  const { armToken, disarmPreflight, openPreflight } = usePreflightStore();
  const startedToken = useRef(0);
  useEffect(() => {
    if (!isArming || summary.status === "checking") return;
    if (summary.status === "blocked") {
      openPreflight();
      return;
    }
    if (startedToken.current === armToken) return;
    startedToken.current = armToken;
    disarmPreflight();
    void run.execute();
  });

  const retry = async () => {
    setRetrying(true);
    try {
      void queryClient.refetchQueries({ queryKey: DRAKE_PREFLIGHT_KEY });
      void queryClient.invalidateQueries({ queryKey: ["clientList"] });
      if (isDesktopHost()) {
        const probe = await probeDesktopConnection();
        const store = useDesktopConnectionStore.getState();
        store.setConnectionStatus(probe.backendReachable ? "connected" : "disconnected");
        store.setSidecar(probe.sidecar);
      }
    } catch (error) {
      log.warn("Preflight retry failed", error);
    } finally {
      setRetrying(false);
    }
  };
  return { checks, summary, blocking, retrying, retry, unfinished };
}

export function PreflightDialog() {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  const { isOpen, closePreflight } = usePreflightStore();
  const { checks, summary, blocking, retrying, retry, unfinished } = usePreflight();
  const [expanded, setExpanded] = useState(false);
  const [startingHere, setStartingHere] = useState(false);
  if (!isOpen) return null;
  const item = queue.current;
  const software = item ? SOFTWARE_LABEL[item.platform] : undefined;
  const blocked = summary.status === "blocked";
  const many = unfinished.length > 1;
  const title = blocked ? t("preflight.summary.blockedTitle", { count: summary.blockers.length })
    : many ? t("preflight.title", { count: unfinished.length, client: item?.clientName ?? "" }) : t("preflight.title", { count: 1, client: item?.clientName ?? "" });
  const subtitle = blocked ? t("preflight.summary.blockedSubtitle", { count: summary.blockers.length })
    : software ? t("preflight.subtitle", { software }) : t("preflight.subtitleGeneric");
  const busy = run.starting || startingHere;
  const first = summary.blockers[0];
  const tone = summary.status === "passed" ? "var(--lk-green-soft)" : blocked ? "var(--lk-amber-soft)" : "var(--lk-subtle)";
  const start = async () => {
    setStartingHere(true);
    try {
      if (await run.execute()) closePreflight();
    } finally {
      setStartingHere(false);
    }
  };
  return (
    <div role="presentation" onClick={(e) => e.target === e.currentTarget && closePreflight()}
      onKeyDown={(e) => e.key === "Escape" && closePreflight()}
      style={{ position: "fixed", inset: 0, background: "var(--lk-scrim)", display: "grid", placeItems: "center", zIndex: 80 }}>
      <div role="dialog" aria-modal="true" aria-labelledby="lk-preflight-title" data-preflight
        style={{ width: "min(480px, 94vw)", maxHeight: "85vh", display: "flex", flexDirection: "column", background: "var(--lk-surface)",
          color: "var(--lk-fg)", borderRadius: 14, overflow: "hidden", boxShadow: "var(--lk-shadow-lg)" }}>
        <header style={{ padding: 16 }}>
          <h2 id="lk-preflight-title" style={{ margin: 0, fontSize: 18 }}>{title}</h2>
          <p style={{ margin: "4px 0 0" }}>{subtitle}</p>
        </header>
        <div style={{ overflowY: "auto", padding: "0 16px 16px", display: "grid", gap: 10 }}>
          {item && (
            <div style={{ display: "flex", justifyContent: "space-between", border: "1px solid var(--lk-border)", borderRadius: 10, padding: 10 }}>
              <div>
                <strong>{many ? t("preflight.card.clients", { count: unfinished.length }) : item.clientName}</strong>
                <div>{software ? t("preflight.card.meta", { taxYear: item.taxYear, software }) : item.taxYear}</div>
              </div>
              <span data-badge={summary.status} className="lk-badge" data-tone={summary.status === "passed" ? "green" : blocked ? "amber" : undefined}>{t(`preflight.badge.${summary.status}`)}</span>
            </div>
          )}
          <div data-checks-panel style={{ border: "1px solid var(--lk-border)", borderRadius: 10, padding: 10, transition: "background 0.5s",
            background: `linear-gradient(90deg, ${tone} ${summary.progressPercent}%, transparent ${summary.progressPercent}%)` }}>
            <div aria-live="polite" aria-busy={summary.status === "checking"} data-headline>
              <Icon name={summary.status === "passed" ? "check" : blocked ? "warning" : "refresh"} size={14} className={summary.status === "checking" ? "lk-spin" : undefined} />{" "}
              {summary.status === "passed" ? t("preflight.panel.passed") : blocked ? first.problemTitle : t("preflight.panel.checking")}
            </div>
            {blocked && <div data-remedy>{first.remedy}</div>}
            <button type="button" onClick={() => setExpanded(!expanded)}>{expanded ? t("preflight.panel.hide") : t("preflight.panel.show")}</button>
            {expanded && (
              <ul style={{ listStyle: "none", padding: 0, margin: 0 }}>
                {checks.map((c) => (
                  <li key={c.id} data-check={c.id} data-ready={c.ready} data-loading={c.loading}>
                    <Icon name={c.loading ? "refresh" : c.ready ? "check" : "warning"} size={14} /> <span style={{ color: c.loading ? "var(--lk-muted)" : undefined, fontWeight: c.ready || c.loading ? 400 : 600 }}>{c.label}</span>
                    {c.detail && <div style={{ fontSize: 12 }}>{c.detail}</div>}
                  </li>
                ))}
              </ul>
            )}
          </div>
          {blocking.length > 0 && (
            <div data-blocking style={{ border: "1px solid var(--lk-amber)", background: "var(--lk-amber-soft)", borderRadius: 10, padding: 10 }}>
              <strong>{t("preflight.blockedTitle", { count: blocking.length })}</strong>
              <p>{t("preflight.blockedBody")}</p>
              {blocking.map(({ item: c, readiness }) => (
                <button key={c.clientId} type="button" aria-label={t("preflight.blockedOpenProfile", { client: c.clientName })}
                  onClick={() => {
                    closePreflight();
                    const field = readiness.blockers[0]?.fieldKey;
                    navigate(`/pro/client/${encodeURIComponent(c.clientId)}?tab=intake${field ? `&field=${encodeURIComponent(field)}` : ""}`);
                  }}>
                  {c.clientName}{readiness.missing.length > 0 ? ` — ${t("preflight.blockedMissing", { fields: readiness.missing.join(", ") })}` : ""}
                </button>
              ))}
            </div>
          )}
        </div>
        <footer style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: 12, borderTop: "1px solid var(--lk-border)" }}>
          <button type="button" onClick={closePreflight}>{t("preflight.actions.cancel")}</button>
          {busy ? <button type="button" className="lk-primary" disabled>{t("preflight.actions.starting")}</button>
            : blocked ? <button type="button" disabled={retrying} onClick={() => void retry()}>⟳ {retrying ? t("preflight.actions.retrying") : t("preflight.actions.retry")}</button>
              : <button type="button" className="lk-primary" disabled={summary.status !== "passed"} onClick={() => void start()}>★ {t("preflight.actions.start")}</button>}
        </footer>
      </div>
    </div>
  );
}
