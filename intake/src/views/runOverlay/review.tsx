// Review mode of the run overlay: the host's review target, the collapsed pill and the review panel
// with its run strip, estimate summary and profile tabs.
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { backendRequest } from "../../desktop/backendRequest";
import { listen } from "../../desktop/host";
import { dispatchDrakeOpenReturn, RETURN_IDENTITY_MISMATCH_RULE_ID } from "../../desktop/openReturnDispatch";
import { closeRunOverlay, focusMainWindow } from "../../desktop/overlayCommands";
import { closeOverlayReview, getOverlayReviewTarget, setOverlayCollapsed } from "../../desktop/overlayReviewCommands";
import type { OverlayRunModel } from "../../desktop/overlayModel";
import { PauseReasonDetails } from "../../desktop/PauseReasonDetails";
import { currentWindow } from "../../desktop/plugins";
import { cancelRun } from "../../desktop/runCommands";
import { isLiveState } from "../../desktop/runStatus";
import { usePending, useResume } from "./hud";
import { AMBER, BRAND, GREEN, INTERACTIVE, RED, overlayLog, reviewOverlayLog } from "./shared";

const ReviewPanel = lazy(() => import("../../app/review/ReviewPanel"));

export const OVERLAY_REVIEW_TARGET_EVENT = "overlay://review-target";
export const OVERLAY_COLLAPSED_EVENT = "overlay://collapsed";

export interface OverlayReviewTarget {
  clientId: string;
  taxYear: number;
  clientName: string | null;
}

function asTarget(value: unknown): OverlayReviewTarget | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.clientId !== "string") return null;
  return { clientId: v.clientId, taxYear: typeof v.taxYear === "number" ? v.taxYear : 0,
    clientName: typeof v.clientName === "string" ? v.clientName : null };
}

/** The host's review target and collapsed flag, followed once per page. */
export function useOverlayReview() {
  const [target, setTarget] = useState<OverlayReviewTarget | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [resolving, setResolving] = useState(true);
  useEffect(() => {
    let disposed = false;
    const stops: (() => void)[] = [];
    void (async () => {
      try {
        const initial = await getOverlayReviewTarget();
        if (!disposed) setTarget(asTarget(initial));
      } catch (error) {
        overlayLog.warn("failed to read the initial review target", error);
      }
      if (disposed) return;
      setResolving(false);
      stops.push(await listen(OVERLAY_REVIEW_TARGET_EVENT, (payload) => setTarget(asTarget(payload))));
      stops.push(await listen(OVERLAY_COLLAPSED_EVENT, (payload) => {
        const flag = (payload as { collapsed?: unknown } | null)?.collapsed;
        if (typeof flag === "boolean") setCollapsed(flag);
      }));
      if (disposed) stops.forEach((s) => s());
    })();
    return () => {
      disposed = true;
      stops.forEach((s) => s());
    };
  }, []);
  const toggleCollapsed = () => {
    const next = !collapsed;
    setCollapsed(next);
    setOverlayCollapsed(next).catch((error) => overlayLog.warn("failed to set the collapsed state", error));
  };
  return { target, collapsed, resolving, toggleCollapsed };
}

export function ReviewPill({ target, onToggle }: { target: OverlayReviewTarget; onToggle: () => void }) {
  const { t } = useTranslation("reviewMode");
  return (
    <div data-review-overlay-scope style={{ position: "fixed", inset: 8, display: "flex", alignItems: "center", gap: 8,
      border: `2px solid ${BRAND}`, borderRadius: 14, background: "var(--lk-surface, #fff)", padding: 8, font: "13px system-ui, sans-serif" }}>
      <span aria-hidden data-drag-region onPointerDown={(e) => {
        if (e.button === 0) currentWindow.startDragging().catch((error) => reviewOverlayLog.warn("Review overlay drag failed", error));
      }} style={{ cursor: "grab" }}>⋮⋮</span>
      <button type="button" data-pill aria-label={t("pill.expand", { name: target.clientName ?? "" })} onClick={onToggle}>
        {target.clientName ?? t("pill.fallback")} ⤢
      </button>
    </div>
  );
}

export interface ReviewSummary {
  estimatedRefund: number;
  taxComputed: boolean;
  taxYear: number;
  totalIncome: number;
  taxableIncome: number;
  totalTax: number;
  totalPayments: number;
  incomeByDocument: { extractionId: string; code: string; name: string; source?: string | null; amount: number; withholding: number }[];
}

export const usd = (n: number) => new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", maximumFractionDigits: 0, minimumFractionDigits: 0 }).format(n);

export function SummaryCard({ clientId, taxYear }: { clientId: string; taxYear: number }) {
  const { t } = useTranslation("reviewMode");
  const summary = useQuery({
    queryKey: ["clientReviewSummary", clientId, taxYear],
    queryFn: () => backendRequest<ReviewSummary | null>(`api/ext/review/mode/summary/${encodeURIComponent(clientId)}/${taxYear}/`),
    enabled: clientId.length > 0 && taxYear > 0,
    retry: false,
  });
  const [explain, setExplain] = useState<string | null>(null);
  if (summary.isLoading) return <p>{t("complete.summaryLoading")}</p>;
  const s = summary.data;
  if (!s || summary.isError) return <p data-summary-empty>{t("complete.estimateUnavailable")}</p>;
  const refund = s.estimatedRefund >= 0;
  const cards: [string, number, string][] = [
    ["totalIncome", s.totalIncome, "explainTotalIncome"], ["taxableIncome", s.taxableIncome, "explainTaxableIncome"],
    ["totalTax", s.totalTax, "explainTotalTax"], ["totalPayments", s.totalPayments, "explainTotalPayments"],
  ];
  return (
    <div data-summary style={{ display: "grid", gap: 10 }}>
      {s.taxComputed && (
        <>
          <div data-hero style={{ color: refund ? GREEN : RED }}>
            <div>{t(refund ? "complete.refund" : "complete.balanceDue")}</div>
            <div data-amount style={{ fontSize: 26, fontWeight: 700 }}>{usd(Math.abs(s.estimatedRefund))}</div>
            <div style={{ color: "inherit", opacity: 0.7 }}>{t("complete.refundMeta", { year: s.taxYear })}</div>
          </div>
          <div data-grid style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 6 }}>
            {cards.map(([key, value, explainKey]) => (
              <div key={key} style={{ border: "1px solid #e5e7eb", borderRadius: 8, padding: 6 }}>
                <div style={{ display: "flex", justifyContent: "space-between" }}>
                  <span>{t(`complete.${key}`)}</span>
                  <button type="button" aria-label={`${t(`complete.${key}`)}: what this means`}
                    onClick={() => setExplain(explain === key ? null : key)}>i</button>
                </div>
                <strong>{usd(value)}</strong>
                {explain === key && <p style={{ fontSize: 11 }}>{t(`complete.${explainKey}`)}</p>}
              </div>
            ))}
          </div>
        </>
      )}
      {s.incomeByDocument.length > 0 && (
        <div data-income-list>
          <strong>{t("complete.incomeByDocument")}</strong>
          {s.incomeByDocument.map((doc) => (
            <div key={doc.extractionId} data-income-row style={{ display: "flex", justifyContent: "space-between", gap: 6 }}>
              <span><span style={{ border: "1px solid #ccc", borderRadius: 4, padding: "0 4px" }}>{doc.code}</span> {doc.name}
                {doc.source && <span style={{ display: "block", fontSize: 11, opacity: 0.7 }}>{doc.source}</span>}</span>
              <span style={{ textAlign: "right" }}>{usd(doc.amount)}
                {doc.withholding > 0 && <span data-withheld style={{ display: "block", fontSize: 11 }}>{t("complete.withheldShort", { amount: usd(doc.withholding) })}</span>}</span>
            </div>
          ))}
          <div data-total-row style={{ display: "flex", justifyContent: "space-between" }}><span>{t("complete.totalIncome")}</span><span>{usd(s.totalIncome)}</span></div>
          <div data-total-row style={{ display: "flex", justifyContent: "space-between" }}><span>{t("complete.totalPaymentsWithholding")}</span><span>{usd(s.totalPayments)}</span></div>
        </div>
      )}
    </div>
  );
}

const SUMMARY_TAB = "__summary__";

function ProfileTabs({ target }: { target: OverlayReviewTarget }) {
  const { t } = useTranslation("desktopQuikPass");
  const { t: tp } = useTranslation("clientProfile");
  const [selected] = useState(SUMMARY_TAB);
  if (!target.taxYear) return <p style={{ textAlign: "center" }} data-profile-fallback>{tp("tabs.profile")}</p>;
  return (
    <div>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <div role="tablist" aria-label={t("overlay.profileTabs")}>
          <button type="button" role="tab" aria-selected={selected === SUMMARY_TAB}>{t("overlay.summaryTab")}</button>
        </div>
        <button type="button" title={t("overlay.editInApp")} aria-label={t("overlay.editInApp")}
          onClick={() => void focusMainWindow().catch(() => {})}>✎</button>
      </div>
      <SummaryCard clientId={target.clientId} taxYear={target.taxYear} />
    </div>
  );
}

function RunStrip({ model }: { model: OverlayRunModel }) {
  const { t } = useTranslation("desktopQuikPass");
  const { pending, run } = usePending();
  const cancel = usePending();
  const { resumeError, resume } = useResume();
  const paused = model.runState === "paused";
  const dialog = model.blockingDialog;
  const identity = paused && dialog?.ruleId === RETURN_IDENTITY_MISMATCH_RULE_ID;
  const capturing = model.runState === "capturing";
  return (
    <div data-run-strip style={{ background: paused ? "#fef3c7" : "#f3f4f6", padding: 8, display: "grid", gap: 6 }}>
      <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
        <span className={paused ? undefined : "lk-pulse"} style={{ color: paused ? AMBER : BRAND }}>●</span>
        <strong style={{ flex: 1 }}>{paused ? "Paused — needs a quick fix in Drake"
          : `${t(capturing ? "form1040Capture.openingHeading" : "reviewNavigate.openingHeading")}${model.workingDots}`}</strong>
        <span>{model.formsDone} filled</span>
      </div>
      {!paused && model.currentForm && <span>{model.currentForm}</span>}
      {identity && <span>{dialog?.userAction || "Fix the issue in Drake, dismiss the dialog, then Resume."}</span>}
      {paused && !identity && (
        <PauseReasonDetails label={dialog?.label} message={dialog?.messagePreview}
          steps={[dialog?.userAction || "Fix the issue in Drake, then dismiss the dialog.", "Click Resume."]} drakeSaysLabel="Drake says:" doThisLabel="Do this" />
      )}
      {paused && resumeError && <span role="alert" style={{ color: RED }}>{resumeError}</span>}
      {paused && (
        <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
          {identity ? (
            <>
              <button type="button" disabled={pending !== null} onClick={() => void run("switch", () => resume("switch_return"))}>{pending === "switch" ? t("controls.working") : t("controls.switchReturn")}</button>
              <button type="button" disabled={pending !== null} onClick={() => void run("use", () => resume("use_current_return"))}>{pending === "use" ? t("controls.working") : t("controls.useCurrentReturn")}</button>
            </>
          ) : (
            <button type="button" disabled={pending !== null} onClick={() => void run("resume", () => resume("resume"))}>{pending === "resume" ? t("controls.resuming") : t("controls.resume")}</button>
          )}
          {model.canSkip && <button type="button" data-skip disabled={pending !== null} onClick={() => void run("skip", () => resume("skip"))}>{pending === "skip" ? t("controls.skipping") : t("controls.skipForm")}</button>}
          <button type="button" disabled={cancel.pending !== null} onClick={() => void cancel.run("cancel", cancelRun)}>Cancel</button>
        </div>
      )}
      {paused && model.canSkip && <span style={{ fontSize: 11 }}>{t("controls.skipHint")}</span>}
    </div>
  );
}

const EDGES: [string, React.CSSProperties][] = [
  ["North", { top: 0, left: 8, right: 8, height: 8 }], ["South", { bottom: 0, left: 8, right: 8, height: 8 }],
  ["West", { left: 0, top: 8, bottom: 8, width: 8 }], ["East", { right: 0, top: 8, bottom: 8, width: 8 }],
  ["NorthWest", { top: 0, left: 0, width: 12, height: 12 }], ["NorthEast", { top: 0, right: 0, width: 12, height: 12 }],
  ["SouthWest", { bottom: 0, left: 0, width: 12, height: 12 }], ["SouthEast", { bottom: 0, right: 0, width: 12, height: 12 }],
];

export function ReviewPanelView({ target, model, onToggle }: { target: OverlayReviewTarget; model: OverlayRunModel; onToggle: () => void }) {
  const toolbarLeft = useRef<HTMLDivElement>(null);
  const [opening, setOpening] = useState(false);
  const [leftFilled, setLeftFilled] = useState(false);
  useEffect(() => {
    const el = toolbarLeft.current;
    if (!el || typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver(() => setLeftFilled(el.childElementCount > 0));
    observer.observe(el, { childList: true });
    return () => observer.disconnect();
  }, []);
  const live = isLiveState(model.runState);
  const strip = live && ["paused", "navigating", "capturing"].includes(model.runState);
  const openReturn = async () => {
    if (opening) return;
    setOpening(true);
    try {
      await dispatchDrakeOpenReturn(target.clientId, target.taxYear);
    } finally {
      setOpening(false);
    }
  };
  const close = async () => {
    try {
      if (!live) await closeRunOverlay();
      await closeOverlayReview();
    } catch (error) {
      overlayLog.warn("Failed to leave the review phase", error);
    }
  };
  return (
    <div data-review-overlay-scope style={{ position: "fixed", inset: 8, font: "13px system-ui, sans-serif" }}>
      {EDGES.map(([direction, style]) => (
        <div key={direction} data-resize={direction} style={{ position: "absolute", zIndex: 2, ...style }} onPointerDown={(e) => {
          if (e.button === 0) currentWindow.startResizeDragging(direction).catch((error) => reviewOverlayLog.warn("Review overlay resize failed", error));
        }} />
      ))}
      <div data-review-panel style={{ position: "absolute", inset: 0, border: `2px solid ${BRAND}`, borderRadius: 14,
        background: "var(--lk-surface, #fff)", display: "flex", flexDirection: "column", overflow: "hidden" }}>
        <header onPointerDown={(e) => {
          if (e.button !== 0 || (e.target as Element).closest?.(INTERACTIVE)) return;
          currentWindow.startDragging().catch((error) => reviewOverlayLog.warn("Review overlay drag failed", error));
        }} style={{ display: "flex", alignItems: "center", gap: 6, padding: 8, borderBottom: "1px solid #e5e7eb" }}>
          <span aria-hidden>◆</span>
          <div id="review-overlay-toolbar-left" ref={toolbarLeft} style={{ flex: 1, display: "flex" }} />
          {!leftFilled && <span data-review-label style={{ position: "absolute", left: 34 }}>Review · {target.taxYear}</span>}
          <button type="button" disabled={opening} title={opening ? "Opening the return in Drake…" : "Open this return in Drake"}
            aria-label={opening ? "Opening the return in Drake…" : "Open this return in Drake"} onClick={() => void openReturn()}>{opening ? "…" : "⎋"}</button>
          <button type="button" aria-label="Minimize review" onClick={onToggle}>–</button>
          <button type="button" aria-label="Close review" onClick={() => void close()}>×</button>
        </header>
        <div id="review-overlay-toolbar-actions" />
        {strip && <RunStrip model={model} />}
        <div style={{ flex: 1, overflowY: "auto", position: "relative", padding: 8 }}>
          <Suspense fallback={null}>
            <ReviewPanel clientId={target.clientId} taxYear={target.taxYear || null} clientName={target.clientName}
              runLive={live} runPaused={model.runState === "paused"} profileSlot={<ProfileTabs target={target} />} />
          </Suspense>
          <div id="review-overlay-surface" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />
        </div>
      </div>
    </div>
  );
}
