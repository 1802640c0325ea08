// Review mode of the run overlay: the host's review target, the collapsed pill and the review panel
// with its run strip, estimate summary and profile tabs.
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ProfileSectionCard } from "../../app/profile/ProfileSectionCard";
import { fetchReviewSummary, usd, useProfileSections } from "../../app/profile/profileSections";
import { listen } from "../../desktop/host";
import { dispatchDrakeOpenReturn, RETURN_IDENTITY_MISMATCH_RULE_ID } from "../../desktop/openReturnDispatch";
import { closeRunOverlay, focusMainWindow } from "../../desktop/overlayCommands";
import { closeOverlayReview, getOverlayReviewTarget, setOverlayCollapsed } from "../../desktop/overlayReviewCommands";
import type { OverlayRunModel } from "../../desktop/overlayModel";
import { PauseReasonDetails } from "../../desktop/PauseReasonDetails";
import { RatingMood, RatingWidget, useRatingCard } from "../../desktop/quikPass/ratingCard";
import { currentWindow } from "../../desktop/plugins";
import { cancelRun } from "../../desktop/runCommands";
import { isLiveState } from "../../desktop/runStatus";
import { usePending, useResume } from "./hud";
import { AMBER, BRAND, GREEN, INTERACTIVE, LINK, MUTED, RED, overlayLog, reviewOverlayLog } from "./shared";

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
    <div data-review-overlay-scope data-glow style={{ position: "fixed", inset: 8, display: "flex", alignItems: "center", gap: 8,
      border: `2px solid ${BRAND}`, borderRadius: 14, background: "var(--lk-surface)", color: "var(--lk-fg)", padding: 8, font: "var(--lk-text-md) var(--lk-font)" }}>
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

export function SummaryCard({ clientId, taxYear }: { clientId: string; taxYear: number }) {
  const { t } = useTranslation("reviewMode");
  const summary = useQuery({
    queryKey: ["clientReviewSummary", clientId, taxYear],
    queryFn: () => fetchReviewSummary<ReviewSummary>(clientId, taxYear),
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
            <div style={{ color: MUTED }}>{t("complete.refundMeta", { year: s.taxYear })}</div>
          </div>
          <div data-grid style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 6 }}>
            {cards.map(([key, value, explainKey]) => (
              <div key={key} style={{ border: "1px solid var(--lk-border)", borderRadius: 8, padding: 6 }}>
                <div style={{ display: "flex", justifyContent: "space-between" }}>
                  <span>{t(`complete.${key}`)}</span>
                  <button type="button" aria-label={t("complete.explain", { label: t(`complete.${key}`) })}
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
              <span><span style={{ border: "1px solid var(--lk-border-strong)", borderRadius: 4, padding: "0 4px" }}>{doc.code}</span> {doc.name}
                {doc.source && <span style={{ display: "block", fontSize: 11, color: MUTED }}>{doc.source}</span>}</span>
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

/** Profile sections that get no tab of their own in the overlay. */
export const SECTIONS_WITHOUT_TAB = new Set(["tax-situations.income-situations", "tax-situations.tax-situations", "household.household", "unattributed-documents"]);

export interface ProfileTab {
  id: string;
  title: string;
}

/** Summary first, then a tab per profile section the overlay shows. */
export function profileTabs(summaryTitle: string, sections: { id: string; title: string }[]): ProfileTab[] {
  return [{ id: SUMMARY_TAB, title: summaryTitle }, ...sections.filter((s) => !SECTIONS_WITHOUT_TAB.has(s.id)).map(({ id, title }) => ({ id, title }))];
}

/** The tab a key moves to (arrows wrap, Home and End go to the ends), or null for any other key. */
export function tabAfterKey(key: string, index: number, count: number): number | null {
  if (key === "ArrowRight") return (index + 1) % count;
  if (key === "ArrowLeft") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

function ProfileTabs({ target }: { target: OverlayReviewTarget }) {
  const { t } = useTranslation("desktopQuikPass");
  const { t: tp } = useTranslation("clientProfile");
  const sections = useProfileSections(target.clientId, target.taxYear);
  const [selected, setSelected] = useState(SUMMARY_TAB);
  const strip = useRef<HTMLDivElement>(null);
  const ids = useId();
  if (!target.taxYear) return <p style={{ textAlign: "center" }} data-profile-fallback>{tp("tabs.profile")}</p>;
  const tabs = profileTabs(t("overlay.summaryTab"), sections);
  // A section that went away (its answers gone) gives its place back to the Summary tab.
  const shown = tabs.some((tab) => tab.id === selected) ? selected : SUMMARY_TAB;
  const section = sections.find((s) => s.id === shown);
  const tabId = (id: string) => `${ids}-tab-${id}`;
  const onKeyDown = (event: React.KeyboardEvent) => {
    const next = tabAfterKey(event.key, tabs.findIndex((tab) => tab.id === shown), tabs.length);
    if (next === null) return;
    event.preventDefault();
    setSelected(tabs[next].id);
    strip.current?.querySelectorAll<HTMLElement>("[role='tab']")[next]?.focus();
  };
  return (
    <div data-profile-tabs style={{ display: "grid", gap: 8 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 6 }}>
        <div ref={strip} role="tablist" aria-label={t("overlay.profileTabs")} onKeyDown={onKeyDown}
          style={{ display: "flex", gap: 2, overflowX: "auto", minWidth: 0, borderBottom: "1px solid var(--lk-border)" }}>
          {tabs.map((tab) => {
            const on = tab.id === shown;
            return (
              <button key={tab.id} id={tabId(tab.id)} type="button" role="tab" data-tab-id={tab.id} aria-selected={on}
                aria-controls={`${ids}-panel`} tabIndex={on ? 0 : -1} onClick={() => setSelected(tab.id)}
                style={{ flex: "none", background: on ? "var(--lk-brand-soft)" : "transparent", color: on ? LINK : "inherit",
                  fontWeight: on ? 600 : 400, border: 0, borderBottom: `2px solid ${on ? BRAND : "transparent"}`,
                  borderRadius: "6px 6px 0 0", padding: "4px 8px", font: "inherit", cursor: "pointer", whiteSpace: "nowrap" }}>
                {tab.title}
              </button>
            );
          })}
        </div>
        <button type="button" title={t("overlay.editInApp")} aria-label={t("overlay.editInApp")}
          onClick={() => void focusMainWindow().catch(() => {})}>✎</button>
      </div>
      <div id={`${ids}-panel`} role="tabpanel" aria-labelledby={tabId(shown)} data-tab-panel={shown}>
        {section ? <ProfileSectionCard section={section} /> : <SummaryCard clientId={target.clientId} taxYear={target.taxYear} />}
      </div>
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
    <div data-run-strip style={{ background: paused ? "var(--lk-amber-soft)" : "var(--lk-subtle)", padding: 8, display: "grid", gap: 6 }}>
      <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
        <span className={paused ? undefined : "lk-pulse"} style={{ color: paused ? AMBER : BRAND }}>●</span>
        <strong style={{ flex: 1 }}>{paused ? t("outcome.paused")
          : `${t(capturing ? "form1040Capture.openingHeading" : "reviewNavigate.openingHeading")}${model.workingDots}`}</strong>
        <span>{t("outcome.filled", { count: model.formsDone })}</span>
      </div>
      {!paused && model.currentForm && <span>{model.currentForm}</span>}
      {identity && <span>{dialog?.userAction || t("outcome.fixInDrakeReview")}</span>}
      {paused && !identity && (
        <PauseReasonDetails label={dialog?.label} message={dialog?.messagePreview}
          steps={[dialog?.userAction || t("outcome.fixThenDismiss"), t("outcome.clickResume")]} drakeSaysLabel={t("pause.drakeSays")} doThisLabel={t("pause.doThis")} />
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

/**
 * The rating card rates a finished run: it shows once the overlay's run has ended, for the return
 * under review (a run that names another client or year is not this return's).
 */
export function rateable(target: OverlayReviewTarget, model: Pick<OverlayRunModel, "runState" | "outcome" | "client">): boolean {
  if (target.taxYear <= 0 || isLiveState(model.runState) || model.outcome === null) return false;
  return model.client === null || (model.client.clientId === target.clientId && model.client.taxYear === target.taxYear);
}

export function ReviewPanelView({ target, model, onToggle }: { target: OverlayReviewTarget; model: OverlayRunModel; onToggle: () => void }) {
  const { t } = useTranslation("reviewMode");
  const { t: tq } = useTranslation("desktopQuikPass");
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
  const rating = useRatingCard(target.clientId, target.taxYear);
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
    <div data-review-overlay-scope style={{ position: "fixed", inset: 8, font: "var(--lk-text-md) var(--lk-font)" }}>
      {EDGES.map(([direction, style]) => (
        <div key={direction} data-resize={direction} style={{ position: "absolute", zIndex: 2, ...style }} onPointerDown={(e) => {
          if (e.button === 0) currentWindow.startResizeDragging(direction).catch((error) => reviewOverlayLog.warn("Review overlay resize failed", error));
        }} />
      ))}
      <div data-review-panel data-glow style={{ position: "absolute", inset: 0, border: `2px solid ${BRAND}`, borderRadius: 14,
        background: "var(--lk-surface)", color: "var(--lk-fg)", display: "flex", flexDirection: "column", overflow: "hidden" }}>
        <header onPointerDown={(e) => {
          if (e.button !== 0 || (e.target as Element).closest?.(INTERACTIVE)) return;
          currentWindow.startDragging().catch((error) => reviewOverlayLog.warn("Review overlay drag failed", error));
        }} style={{ display: "flex", alignItems: "center", gap: 6, padding: 8, borderBottom: "1px solid var(--lk-border)" }}>
          <span aria-hidden>◆</span>
          <div id="review-overlay-toolbar-left" ref={toolbarLeft} style={{ flex: 1, display: "flex" }} />
          {!leftFilled && <span data-review-label style={{ position: "absolute", left: 34 }}>{t("pill.fallback")} · {target.taxYear}</span>}
          <button type="button" disabled={opening} title={opening ? t("header.openingReturn") : t("header.openReturn")}
            aria-label={opening ? t("header.openingReturn") : t("header.openReturn")} onClick={() => void openReturn()}>{opening ? "…" : "⎋"}</button>
          <button type="button" aria-label={t("header.minimize")} onClick={onToggle}>–</button>
          <button type="button" aria-label={tq("review.close")} onClick={() => void close()}>×</button>
        </header>
        <div id="review-overlay-toolbar-actions" />
        {strip && <RunStrip model={model} />}
        <div style={{ flex: 1, overflowY: "auto", position: "relative", padding: 8 }}>
          <Suspense fallback={null}>
            <ReviewPanel clientId={target.clientId} taxYear={target.taxYear || null} clientName={target.clientName}
              runLive={live} runPaused={model.runState === "paused"} profileSlot={<ProfileTabs target={target} />}
              {...(rateable(target, model) ? { ratingSlot: <RatingWidget card={rating} flat />, moodSlot: <RatingMood rating={rating.rating} /> } : {})} />
          </Suspense>
          <div id="review-overlay-surface" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />
        </div>
      </div>
    </div>
  );
}
