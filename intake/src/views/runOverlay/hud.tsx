// The run overlay's progress views: the HUD (loading, operation and main cards), the takeover card
// shown while Nimbo drives Drake, and the bulk views.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import i18n from "../../i18n";
import { cancelRun, resumeRun } from "../../desktop/runCommands";
import {
  closeRunOverlay, dismissRunOverlay, dismissRunOverlayKeepRun, focusMainWindow, hideRunOverlay,
} from "../../desktop/overlayCommands";
import { openOverlayReview, openOverlayReviewForLastRun } from "../../desktop/overlayReviewCommands";
import type { OverlayRunModel } from "../../desktop/overlayModel";
import { PauseReasonDetails } from "../../desktop/PauseReasonDetails";
import type { BulkRunProgressItem, BulkRunProgressPayload } from "../../desktop/runStatus";
import { RunOutcomeSummary } from "../../desktop/RunOutcomeSummary";
import { countPhrase, valuesPhrase } from "../../desktop/runOutcome";
import {
  footerRow, heading as headingOf, hudFlags, TERMINAL_MARKS, terminalMessage, terminalTone, traceParts, type HudLocal,
} from "./hudLogic";
import { AMBER, BRAND, CARD_WIDTH, DragRegion, GREEN, GradientBar, LINK, Loader, MUTED, ProgressBar, RED, overlayLog, useContentSize } from "./shared";

const card: React.CSSProperties = {
  width: CARD_WIDTH, boxSizing: "border-box", background: "var(--lk-surface)", color: "var(--lk-fg)",
  borderRadius: 14, boxShadow: "var(--lk-shadow-lg)", overflow: "hidden", font: "var(--lk-text-md) var(--lk-font)",
};
const TONE = { green: GREEN, red: RED, amber: AMBER, muted: MUTED };

function resumeErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message.trim().length > 0 ? message : i18n.t("outcome.resumeFailed", { ns: "desktopQuikPass" });
}

/** One flag per button: the command runs at most once at a time. */
export function usePending() {
  const [pending, setPending] = useState<string | null>(null);
  const run = async (name: string, action: () => Promise<unknown>) => {
    if (pending !== null) return;
    setPending(name);
    try {
      await action();
    } catch {
      // The wrappers log every failure; the button becomes usable again.
    } finally {
      setPending(null);
    }
  };
  return { pending, run };
}

/** The resume controls shared by the HUD and the review's run strip. */
export function useResume() {
  const [resumeError, setResumeError] = useState<string | null>(null);
  const resume = async (action: string) => {
    setResumeError(null);
    try {
      await resumeRun(action);
    } catch (error) {
      setResumeError(resumeErrorText(error));
    }
  };
  return { resumeError, resume };
}

function Chips({ forms }: { forms: string[] }) {
  const { t } = useTranslation("desktopQuikPass");
  const box = useRef<HTMLDivElement>(null);
  const [hidden, setHidden] = useState(0);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const chips = [...el.querySelectorAll<HTMLElement>("[data-chip]")];
    chips.forEach((c) => (c.style.display = ""));
    const tops: number[] = [];
    for (const c of chips) if (!tops.some((t) => Math.abs(t - c.offsetTop) <= 4)) tops.push(c.offsetTop);
    const rows = tops.slice(0, 2);
    let count = 0;
    for (const c of chips) {
      if (!rows.some((t) => Math.abs(t - c.offsetTop) <= 4)) {
        c.style.display = "none";
        count += 1;
      }
    }
    setHidden(count);
  }, [forms]);
  return (
    <div ref={box} data-completed-forms style={{ display: "flex", flexWrap: "wrap", gap: 4, maxHeight: 48, overflow: "hidden" }}>
      {forms.map((f, i) => (
        <span key={`${f}-${i}`} data-chip style={{ fontSize: 11, color: GREEN, background: "var(--lk-green-soft)", borderRadius: 10, padding: "2px 7px" }}>✓ {f}</span>
      ))}
      {hidden > 0 && <span data-more>{t("outcome.moreForms", { count: hidden })}</span>}
    </div>
  );
}

function BulkProgressCard({ bulk }: { bulk: BulkRunProgressPayload }) {
  const { t } = useTranslation("desktopQuikPass");
  const pct = bulk.totalCount === 0 ? 0 : Math.round((bulk.completedCount / bulk.totalCount) * 100);
  return (
    <div data-bulk-progress style={{ display: "grid", gap: 4, border: "1px solid var(--lk-border)", borderRadius: 10, padding: 8 }}>
      <strong>{t("overlay.bulkProgress.title")}</strong>
      <span>{t("overlay.bulkProgress.returnsComplete", { completed: bulk.completedCount, total: bulk.totalCount })}</span>
      <ProgressBar pct={pct} height={5} />
      {bulk.currentClientName && <span>{t("overlay.bulkProgress.workingOn")} {bulk.currentClientName}</span>}
      {bulk.nextClientName && <span>{t("overlay.bulkProgress.next")} {bulk.nextClientName}</span>}
    </div>
  );
}

const STATUS_LOOK: Record<string, { mark: string; color: string }> = {
  done: { mark: "✓", color: GREEN }, error: { mark: "✕", color: RED }, halted: { mark: "✕", color: RED },
  skipped: { mark: "↷", color: MUTED }, pending: { mark: "◌", color: MUTED }, running: { mark: "◌", color: LINK },
  paused: { mark: "‖", color: AMBER },
};

function BulkSummary({ bulk }: { bulk: BulkRunProgressPayload }) {
  const { t } = useTranslation("desktopQuikPass");
  const [opening, setOpening] = useState<number | null>(null);
  const open = async (item: BulkRunProgressItem, index: number) => {
    if (opening !== null) return;
    setOpening(index);
    try {
      await openOverlayReview({ clientId: item.clientId, taxYear: item.taxYear, clientName: item.clientName });
    } catch (error) {
      overlayLog.error("Failed to open the review for a bulk client", error);
      setOpening(null);
    }
  };
  return (
    <div data-bulk-summary style={{ display: "grid", gap: 6 }}>
      <span>{t("overlay.bulkSummary.title", { done: bulk.completedCount, total: bulk.totalCount })}</span>
      <div style={{ display: "grid", gap: 4, maxHeight: 220, overflowY: "auto" }}>
        {bulk.items.map((item, i) => {
          const look = STATUS_LOOK[item.status] ?? STATUS_LOOK.pending;
          const label = t(`overlay.status.${item.status}`, { defaultValue: item.status });
          return (
            <button key={`${item.clientId}:${item.taxYear}`} type="button" data-bulk-item={item.clientId}
              aria-label={t("overlay.bulkSummary.openClient", { name: item.clientName, status: label })}
              disabled={opening !== null && opening !== i} onClick={() => void open(item, i)}
              style={{ display: "grid", textAlign: "left", opacity: opening !== null && opening !== i ? 0.5 : 1 }}>
              <span style={{ display: "flex", justifyContent: "space-between", gap: 6 }}>
                <span style={{ color: look.color }}>{look.mark} {item.clientName}</span>
                <span>{opening === i ? t("overlay.bulkSummary.opening") : label}</span>
              </span>
              {item.detail && <span style={{ color: RED, fontSize: 11 }}>{item.detail}</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function TakeoverCard({ model }: { model: OverlayRunModel }) {
  const { t } = useTranslation("desktopQuikPass");
  const ref = useContentSize<HTMLDivElement>();
  const { pending, run } = usePending();
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [model.formsDone]);
  const d = model.detailProgress;
  return (
    <div ref={ref} data-card="takeover" data-glow className="lk-rise" style={card}>
      <GradientBar />
      <div style={{ padding: 14, display: "grid", gap: 10 }}>
        <DragRegion style={{ display: "grid", justifyItems: "center", gap: 6, textAlign: "center" }}>
          <Loader size={92} />
          <strong style={{ fontSize: 16 }}>{t("takeover.title")}</strong>
          <span>{t("takeover.handsOff")}</span>
        </DragRegion>
        <div style={{ border: "1px solid var(--lk-border)", borderRadius: 10, padding: 8, display: "grid", gap: 4 }}>
          <span><span className="lk-pulse" style={{ color: BRAND }}>●</span> {t("takeover.currently")}
            {model.totalForms !== null && (
              <span data-form-position> · {t("takeover.formPosition", { current: Math.min(model.formsDone + 1, model.totalForms), total: model.totalForms })}</span>
            )}
          </span>
          <strong data-step-line>{model.currentForm ?? t("takeover.working")}</strong>
          {d && d.total > 1 && <span>{t("takeover.recordProgress", { label: d.label, done: d.done, total: d.total })}</span>}
          <ProgressBar pct={model.progressPct} height={3} />
        </div>
        {model.formsDone > 0 && (
          <div>
            <span>{t("takeover.doneSoFar")} · {t("takeover.formsFilled", { count: model.formsDone })}</span>
            <div ref={list} style={{ maxHeight: 188, overflowY: "auto" }}>
              {model.completedForms.map((f, i) => <div key={`${f}-${i}`} style={{ color: GREEN }}>✓ {f}</div>)}
            </div>
          </div>
        )}
        <button type="button" disabled={pending !== null} onClick={() => void run("cancel", cancelRun)}>{t("takeover.stop")}</button>
        <span style={{ fontSize: 11, color: MUTED }}>{t("takeover.pausesItself")}</span>
      </div>
    </div>
  );
}

function OperationCard({ model }: { model: OverlayRunModel }) {
  const { t } = useTranslation("desktopQuikPass");
  const ref = useContentSize<HTMLDivElement>();
  const { pending, run } = usePending();
  const capturing = model.runState === "capturing";
  return (
    <div ref={ref} data-card="operation" data-glow className="lk-rise" style={card}>
      <DragRegion style={{ padding: 14, display: "grid", gap: 6, justifyItems: "center", textAlign: "center" }}>
        <Loader />
        <strong>{t(capturing ? "form1040Capture.openingHeading" : "reviewNavigate.openingHeading")}{model.workingDots}</strong>
        <span>{model.currentForm ?? t(capturing ? "form1040Capture.formLabel" : "reviewNavigate.openingFallbackForm")}</span>
        <span style={{ fontSize: 11, color: MUTED }}>{t("reviewNavigate.requiresDrake")}</span>
        <button type="button" disabled={pending !== null}
          onClick={() => void run("cancel", () => Promise.all([cancelRun(), dismissRunOverlay()]))}>{t("reviewNavigate.cancel")}</button>
      </DragRegion>
    </div>
  );
}

export function Hud({ model, bulk, canHide, handedOver }: {
  model: OverlayRunModel; bulk: BulkRunProgressPayload | null; canHide: boolean; handedOver: Set<string>;
}) {
  const { t } = useTranslation("desktopQuikPass");
  const [local, setLocal] = useState<HudLocal>({ dismissedRunId: null, cancelledRunId: null });
  const { pending, run } = usePending();
  const { resumeError, resume } = useResume();
  const ref = useContentSize<HTMLDivElement>();
  const flags = hudFlags(model, bulk, local);
  const title = headingOf(model, flags);
  const over = flags.terminal || flags.bulkComplete;
  const { message, detail } = traceParts(model);
  const visible = !flags.hidden && !model.isLoading;

  // One info line whenever what the preparer sees changes.
  const trace = `overlay: visible=${visible} state=${model.runState} heading=${visible ? JSON.stringify(title) : "(none)"}` +
    ` message=${message === null ? "(none)" : JSON.stringify(message)} detail=${detail === null ? "(none)" : JSON.stringify(detail)}` +
    ` run=${model.runId ?? "(none)"}`;
  useEffect(() => overlayLog.info(trace), [trace]);

  const hideNow = flags.hidden && canHide;
  useEffect(() => {
    if (!hideNow) return;
    hideRunOverlay().catch((error) => overlayLog.warn("Failed to hide idle run overlay", error));
  }, [hideNow]);

  // A paused run is handed to review, once per run id. A finished run is not: its last card tells how
  // it went, and "Review return" opens the review from there.
  useEffect(() => {
    const id = model.runId;
    if (id === null || handedOver.has(id) || model.runState !== "paused") return;
    handedOver.add(id);
    openOverlayReviewForLastRun().catch((error) => overlayLog.warn("Failed to open the review for a paused run", error));
  }, [model.runId, model.runState, handedOver]);

  if (flags.hidden) return null;
  if (model.isLoading) {
    return (
      <div ref={ref} data-card="loading" data-glow style={card}>
        <DragRegion style={{ padding: 14, display: "grid", gap: 6, justifyItems: "center" }}>
          <Loader />
          <strong>{t("outcome.startingRun")}{model.workingDots}</strong>
          <span>{t("outcome.connectingToStatus")}</span>
        </DragRegion>
      </div>
    );
  }
  if (model.runState === "navigating" || model.runState === "capturing") return <OperationCard model={model} />;

  const dismiss = (id: string | null) => setLocal((l) => ({ ...l, dismissedRunId: id }));
  const close = () => run("close", async () => {
    dismiss(model.runId);
    await closeRunOverlay();
  });
  const goBack = () => run("dismiss", async () => {
    dismiss(model.runId);
    await dismissRunOverlay();
  });
  const cancel = () => run("cancel", async () => {
    await cancelRun();
    setLocal((l) => ({ ...l, cancelledRunId: model.runId }));
  });
  const tone = terminalTone(model, flags);
  const toneColor = TONE[tone];
  const headingColor = over ? toneColor : flags.cancelling || flags.paused ? AMBER : LINK;
  const mark = over ? <span data-mark={tone} style={{ color: toneColor }}>{TERMINAL_MARKS[tone]}</span>
    : flags.paused ? <span style={{ color: AMBER }}>●</span>
      : <span className="lk-pulse" style={{ color: flags.cancelling ? AMBER : BRAND }}>●</span>;
  const row = footerRow(flags);
  const d = model.detailProgress;
  const dialog = model.blockingDialog;
  const columnFooter = row === "identity" || (flags.success && model.elapsedSeconds < 300);

  return (
    <div ref={ref} data-card="main" data-glow data-state={model.runState} className="lk-rise" style={card}>
      <GradientBar />
      <div style={{ padding: 12, display: "grid", gap: 10 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <DragRegion style={{ flex: 1, display: "flex", alignItems: "center", gap: 8 }}>
            {!flags.terminal ? <Loader size={22} /> : tone === "green" && <span aria-hidden style={{ fontSize: 22 }}>★</span>}
            {mark}
            <strong data-heading style={{ color: headingColor }}>{title}{!over && !flags.paused ? model.workingDots : ""}</strong>
          </DragRegion>
          {!over && (
            <button type="button" title={t("outcome.documentsAndProfile")} aria-label={t("outcome.documentsAndProfile")}
              onClick={() => void run("review", openOverlayReviewForLastRun)}>▤</button>
          )}
          <button type="button" title={t("outcome.bringToFront")} aria-label={t("outcome.bringToFront")} onClick={() => void focusMainWindow().catch(() => {})}>⇱</button>
          {over && !flags.bulkInProgress && <button type="button" aria-label={t("outcome.closeOverlay")} onClick={() => void close()}>×</button>}
        </div>
        {flags.bulkInProgress && bulk && <BulkProgressCard bulk={bulk} />}
        {flags.bulkComplete && bulk && <BulkSummary bulk={bulk} />}
        {!flags.bulkComplete && !flags.terminal && (
          flags.paused || flags.cancelling ? (
            <div data-pause>
              {flags.cancelling ? <span>{t("outcome.finishingThenStopping", { form: model.currentForm ?? t("outcome.currentForm") })}</span>
                : flags.identityPause ? (
                  <div>
                    <div>{dialog?.userAction || t("outcome.fixInDrake")}</div>
                    {dialog?.messagePreview && <div style={{ color: MUTED }}>{dialog.messagePreview}</div>}
                  </div>
                ) : (
                  <PauseReasonDetails label={dialog?.label} message={dialog?.messagePreview}
                    steps={[dialog?.userAction || t("outcome.fixThenDismiss"), t("pause.resumeStep")]}
                    drakeSaysLabel={t("pause.drakeSays")} doThisLabel={t("pause.doThis")} />
                )}
              {flags.paused && resumeError && <div role="alert" style={{ color: RED }}>{resumeError}</div>}
              {flags.cancelling && (
                <div style={{ border: `1px solid ${AMBER}`, borderRadius: 8, padding: 6, marginTop: 6 }}>
                  <strong>{t("outcome.stopRequested")}</strong> <span>{model.currentForm ?? t("outcome.currentForm")}</span>
                </div>
              )}
            </div>
          ) : (
            <div data-now-entering style={{ border: "1px solid var(--lk-border)", borderRadius: 10, padding: 8, display: "grid", gap: 4 }}>
              <span style={{ fontSize: 11, color: MUTED }}>{t("outcome.nowEntering")}</span>
              <strong>{model.currentForm ?? t("takeover.working")}</strong>
              {d && d.total > 1 && (
                <>
                  <span>{t("takeover.recordProgress", { label: d.label, done: d.done, total: d.total })}</span>
                  <ProgressBar pct={Math.round((d.done / d.total) * 100)} height={5} />
                </>
              )}
            </div>
          )
        )}
        {!flags.bulkComplete && flags.terminal && model.runState === "failed" && (
          <div data-terminal-message style={{ border: `1px solid ${RED}`, borderRadius: 8, padding: 8, color: RED }}>
            {model.failedForm && <div>{t("outcome.stoppedOn", { form: model.failedForm })}</div>}
            <div>{terminalMessage(model, flags)}</div>
            {model.formsDone > 0 && <div>{t("outcome.beforeItStopped", { forms: countPhrase(model.formsDone) })}</div>}
          </div>
        )}
        {!flags.bulkComplete && flags.terminal && model.runState !== "failed" && <div data-terminal-message>{terminalMessage(model, flags)}</div>}
        {!flags.bulkComplete && flags.terminal && model.outcome && (
          <RunOutcomeSummary outcome={model.outcome} client={model.client} afterwards={model.lastStatus} counts={false} />
        )}
        {!flags.bulkComplete && (!flags.terminal || flags.success) && (
          <div style={{ display: "grid", gap: 4 }}>
            <span data-count-phrase>{countPhrase(model.formsDone)}{flags.success && model.outcome ? ` · ${valuesPhrase(model.outcome.valuesWritten)}` : ""}</span>
            <ProgressBar pct={flags.success ? 100 : model.progressPct} height={7} color={flags.success ? toneColor : undefined} />
          </div>
        )}
        {!flags.bulkComplete && model.completedForms.length > 0 && <Chips forms={model.completedForms} />}
        <div data-footer={row} style={{ display: "flex", flexDirection: columnFooter ? "column" : "row", gap: 6,
          justifyContent: "flex-end", alignItems: columnFooter ? "stretch" : "center" }}>
          {row === "identity" && (
            <>
              <button type="button" disabled={pending !== null} onClick={() => void run("switch", () => resume("switch_return"))}>
                {pending === "switch" ? t("controls.working") : t("controls.switchReturn")}</button>
              <button type="button" disabled={pending !== null} onClick={() => void run("use", () => resume("use_current_return"))}>
                {pending === "use" ? t("controls.working") : t("controls.useCurrentReturn")}</button>
              <button type="button" style={{ alignSelf: "flex-end" }} disabled={!flags.cancellable || pending !== null} onClick={() => void cancel()}>{t("controls.cancel")}</button>
            </>
          )}
          {row === "done" && (
            <button type="button" disabled={pending !== null} onClick={() => {
              if (flags.success) {
                void run("dismiss", async () => {
                  dismiss(model.runId);
                  await dismissRunOverlayKeepRun(null);
                });
              } else void goBack();
            }}>{t("controls.done")}</button>
          )}
          {row === "review" && <button type="button" disabled={pending !== null} onClick={() => void run("review", openOverlayReviewForLastRun)}>{t("outcome.reviewReturn")}</button>}
          {row === "goBack" && <button type="button" disabled={pending !== null} onClick={() => void goBack()}>{t("controls.goBack")}</button>}
          {row === "paused" && (
            <>
              <button type="button" disabled={pending !== null} onClick={() => void run("resume", () => resume("resume"))}>
                {pending === "resume" ? t("controls.resuming") : t("controls.resume")}</button>
              {model.canSkip && (
                <button type="button" data-skip title={t("controls.skipHint")} disabled={pending !== null}
                  onClick={() => void run("skip", () => resume("skip"))}>{pending === "skip" ? t("controls.skipping") : t("controls.skipForm")}</button>
              )}
              <button type="button" disabled={pending !== null} onClick={() => void cancel()}>{t("controls.cancel")}</button>
            </>
          )}
          {row === "cancel" && (
            <button type="button" disabled={!flags.cancellable || pending !== null} onClick={() => void cancel()}>
              {flags.cancelling ? t("controls.cancelling") : t("controls.cancel")}</button>
          )}
          {row === "close" && <button type="button" disabled={pending !== null} onClick={() => void close()}>{t("controls.close")}</button>}
        </div>
      </div>
    </div>
  );
}
