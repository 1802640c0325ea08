// Slot `quikPassBanner`: the main window's controller of QuikPass runs (provider), its bar for bulk
// queues, and the preflight dialog.
import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { fetchDecisions, type Decision } from "../app/decisions/decisions";
import { groupProgressEvents } from "../desktop/runOutcome";
import { PauseReasonDetails } from "../desktop/PauseReasonDetails";
import { RETURN_IDENTITY_MISMATCH_RULE_ID } from "../desktop/openReturnDispatch";
import { log, QuikPassBannerProvider, useQuikPassBanner } from "../desktop/quikPass/controller";
import { PreflightDialog } from "../desktop/quikPass/preflight";
import { RatingCard } from "../desktop/quikPass/ratingCard";
import { isDesktopPlatform, itemKey, unfinishedItems, type QueueItem } from "../desktop/quikPass/queue";
import { usePreflightStore } from "../desktop/PauseReasonDetails";

export { QuikPassBannerProvider, useQuikPassBanner };

const DAY_MS = 24 * 60 * 60 * 1000;

/** Decisions of the last day for desktop start-return requests that are not yet queued. */
export function availableDecisions(decisions: Decision[], queue: QueueItem[], since: number): Decision[] {
  const queued = new Set(queue.map(itemKey));
  return decisions.filter((d) => d.clientId && Date.parse(d.createdAt) >= since - DAY_MS
    && !queued.has(`${d.clientId}:${d.taxYear ?? 0}`) && d.actionType === "start_return" && isDesktopPlatform(d.platform));
}

export function decisionItems(decisions: Decision[]): QueueItem[] {
  const kept = decisions.filter((d) => d.actionType === "start_return" && isDesktopPlatform(d.platform));
  if (kept.length < decisions.length) log.warn(`Queue-more ignored ${decisions.length - kept.length} non-QuikPass decision(s)`);
  return kept.map((d) => ({
    id: d.id, clientId: d.clientId || d.id, clientName: d.clientName || d.actionText, taxYear: d.taxYear ?? 0,
    platform: d.platform as string, actionLabel: d.actionText, status: "pending", detail: null,
  }));
}

function QueueMore({ mountedAt }: { mountedAt: number }) {
  const { t } = useTranslation("desktopQuikPass");
  const { queue } = useQuikPassBanner();
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const decisions = useQuery({ queryKey: ["homeBriefingDecisions"], queryFn: fetchDecisions, enabled: open, staleTime: 60_000 });
  const available = availableDecisions(decisions.data ?? [], queue.items, mountedAt);
  const groups = new Map<string, Decision[]>();
  for (const d of available) {
    const key = d.pipelineStage || d.platform ? `${d.pipelineStage ?? ""} · ${d.platform ?? ""}` : "Other";
    groups.set(key, [...(groups.get(key) ?? []), d]);
  }
  return (
    <span style={{ position: "relative" }}>
      <button type="button" onClick={() => setOpen(!open)}>{t("controls.queueMore")}</button>
      {open && (
        <div role="dialog" aria-label={t("queue.availableTitle")} style={{ position: "absolute", bottom: "100%", right: 0, width: 320,
          background: "var(--lk-surface)", color: "var(--lk-fg)", border: "1px solid var(--lk-border)", boxShadow: "var(--lk-shadow-lg)", borderRadius: 10, padding: 10, zIndex: 10 }}>
          <strong>{t("queue.availableTitle")}</strong>
          {available.length === 0 ? <p>{t("queue.noneAvailable")}</p> : [...groups.entries()].map(([name, list], index) => {
            const chosen = list.filter((d) => selected.has(d.id)).length;
            return (
              <details key={name} open={index === 0}>
                <summary>{name} ({list.length}){chosen > 0 ? ` · ${t("queue.selected", { count: chosen })}` : ""}</summary>
                {list.map((d) => (
                  <label key={d.id} style={{ display: "block" }}>
                    <input type="checkbox" checked={selected.has(d.id)} onChange={() => {
                      const next = new Set(selected);
                      if (next.has(d.id)) next.delete(d.id);
                      else next.add(d.id);
                      setSelected(next);
                    }} /> {d.actionText}
                  </label>
                ))}
              </details>
            );
          })}
          <button type="button" disabled={selected.size === 0} onClick={() => {
            queue.add(decisionItems(available.filter((d) => selected.has(d.id))));
            setSelected(new Set());
          }}>{t("controls.addToQueue")}</button>
        </div>
      )}
    </span>
  );
}

function PauseAndError() {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  const status = run.lastStatus;
  const dialog = status?.blockingDialog ?? null;
  const paused = run.display === "paused";
  const identity = paused && dialog?.ruleId === RETURN_IDENTITY_MISMATCH_RULE_ID;
  let body;
  if (paused && !identity) {
    body = (
      <PauseReasonDetails variant="compact" label={dialog?.label || dialog?.title || t("pause.title")} message={dialog?.messagePreview}
        steps={[dialog?.userAction ?? "", t("pause.resumeStep")].filter((s) => s.length > 0)}
        drakeSaysLabel={t("pause.drakeSays")} doThisLabel={t("pause.doThis")} />
    );
  } else {
    let line: string;
    if (paused) line = dialog?.title || t("pause.title");
    else if (run.display === "cancelled") line = t("pause.stopped");
    else if (run.startError === "sidecar_unavailable") line = t("error.sidecarUnavailable");
    else if (run.startError !== null) line = run.startErrorText || t("error.failed");
    else line = status?.failureReason || status?.errors[0] || queue.halted?.detail || queue.current?.detail || t("error.failed");
    body = (
      <div data-error-view>
        <div style={{ display: "-webkit-box", WebkitLineClamp: 3, WebkitBoxOrient: "vertical", overflow: "hidden" }}>{line}</div>
        {paused && dialog?.userAction && <div>{dialog.userAction}</div>}
        {queue.halted && !paused && <div>{queue.retryError || t("queue.haltHint")}</div>}
      </div>
    );
  }
  return (
    <span style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
      {body}
      {queue.halted && (
        <button type="button" disabled={queue.retrying} onClick={() => void queue.retry()}>{queue.retrying ? t("queue.retrying") : t("queue.retry")}</button>
      )}
      {identity && (
        <>
          <button type="button" onClick={() => void run.resume("switch_return")}>{t("controls.switchReturn")}</button>
          <button type="button" onClick={() => void run.resume("use_current_return")}>{t("controls.useCurrentReturn")}</button>
        </>
      )}
      {paused && !identity && <button type="button" onClick={() => void run.resume("resume")}>{t("controls.resume")}</button>}
      {paused && <button type="button" aria-label={t("controls.stop")} onClick={() => void run.stop()}>{t("controls.stop")}</button>}
    </span>
  );
}

function StateArea() {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  const { isArming, armPreflight } = usePreflightStore();
  if (queue.halted) return <PauseAndError />;
  const d = run.display;
  if (d === "starting" || d === "running" || d === "cancelling") {
    const form = run.lastStatus?.currentFormLabel ?? run.lastStatus?.currentForm;
    const text = d === "starting" ? t("loader.starting") : d === "cancelling" ? t("loader.cancelling")
      : form ? t("loader.fillingForm", { form }) : t("loader.running");
    return <span aria-live="polite" data-loader-text>⟳ {text}</span>;
  }
  if (d === "paused" || d === "error" || d === "cancelled") return <PauseAndError />;
  if (d === "complete") {
    const clean = run.lastStatus?.state === "completed" && run.lastStatus.errors.length === 0;
    return (
      <span style={{ display: "flex", alignItems: "center", gap: 8 }}>
        {clean ? <span data-complete-pill style={{ color: "var(--lk-green)" }}>✓ {t("completion.title")}</span>
          : <span data-complete-pill style={{ color: "var(--lk-amber)" }}>! {t("alerts.completedWithErrorsTitle")}</span>}
        {run.client && <RatingCard key={`${run.client.clientId}:${run.client.taxYear}`} clientId={run.client.clientId} taxYear={run.client.taxYear} />}
      </span>
    );
  }
  return (
    <button type="button" disabled={!queue.current || run.starting || isArming} onClick={() => armPreflight()}>
      {isArming ? t("controls.checking") : t("controls.run")}
    </button>
  );
}

/**
 * A single run has no bar: the run overlay follows it. A start that failed never reaches the overlay,
 * so its message is shown here until the preparer tries again or closes it.
 */
function StartFailure() {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  const { isArming, armPreflight } = usePreflightStore();
  const who = run.client ?? queue.current;
  const message = run.startError === "sidecar_unavailable" && run.startErrorText === null ? t("error.sidecarUnavailable") : run.startErrorText;
  return (
    <section data-quikpass-start-failure role="alert" aria-label="Quik-Pass"
      style={{ borderTop: "1px solid var(--lk-border)", display: "flex", alignItems: "center", gap: 10, padding: "6px 10px" }}>
      <span aria-hidden style={{ color: "var(--lk-red)" }}>✕</span>
      <div style={{ flex: 1, minWidth: 0 }}>
        <strong>{t("error.startFailed", { client: who?.clientName ?? "" })}</strong>
        <div>{message || t("error.failed")}</div>
      </div>
      <button type="button" disabled={!queue.current || run.starting || isArming} onClick={() => armPreflight()}>
        {isArming ? t("controls.checking") : t("controls.tryAgain")}</button>
      <button type="button" aria-label={t("controls.exit")} onClick={queue.exit}>×</button>
    </section>
  );
}

function Bar({ mountedAt }: { mountedAt: number }) {
  const { t } = useTranslation("desktopQuikPass");
  const { run, queue } = useQuikPassBanner();
  if (queue.items.length < 2) return run.startError !== null && queue.items.length === 1 ? <StartFailure /> : null;
  const current = queue.current;
  const position = current ? queue.items.indexOf(current) + 1 : queue.items.length;
  const partlyFinished = queue.items.some((i) => i.status !== "pending") && unfinishedItems(queue.items).length > 0;
  const groups = run.display === "complete" && !partlyFinished ? groupProgressEvents(run.lastStatus?.progressEvents ?? []) : [];
  return (
    <section data-quikpass-bar aria-label="Quik-Pass" style={{ borderTop: "1px solid var(--lk-border)" }}>
      <div aria-hidden style={{ height: 2, background: "linear-gradient(90deg, var(--lk-brand), var(--lk-blue))" }} />
      <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "6px 10px" }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <strong data-bulk-header>{t("bulkRun.header", { current: position, total: queue.items.length })}</strong>
          {current && <span> · {current.actionLabel}</span>}
          {current?.detail && (current.status === "error" || current.status === "halted") && <span style={{ color: "var(--lk-red)" }}> {current.detail}</span>}
        </div>
        <StateArea />
        <button type="button" aria-label={t("controls.exit")} onClick={queue.exit}>×</button>
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "4px 10px", borderTop: "1px solid var(--lk-border)" }}>
        <span style={{ flex: 1, display: "flex", gap: 4, flexWrap: "wrap" }}>
          {groups.map((g) => <span key={g.code} title={t("completion.exported")} style={{ color: "var(--lk-green)" }}>{g.code} · {g.count}</span>)}
        </span>
        {run.display === "complete" && run.client && <button type="button" onClick={() => void run.openReview()}>{t("controls.review")}</button>}
        {run.display === "complete" && (
          <button type="button" disabled={!run.client || run.starting} onClick={() => {
            const c = run.client;
            if (!c) return;
            const item = queue.items.find((i) => i.clientId === c.clientId && i.taxYear === c.taxYear);
            if (item) void run.start({ ...item, status: "pending" }, false);
          }}>{t("controls.runAgain")}</button>
        )}
        {unfinishedItems(queue.items).length > 1 && <button type="button" disabled={!current} onClick={queue.skip}>{t("controls.skip")}</button>}
        <QueueMore mountedAt={mountedAt} />
      </div>
    </section>
  );
}


export default function QuikPassBanner() {
  const mountedAt = useRef(Date.now()).current;
  return (
    <div data-slot="quikPassBanner">
      <QuikPassBannerProvider>
        <Bar mountedAt={mountedAt} />
        <PreflightDialog />
      </QuikPassBannerProvider>
    </div>
  );
}
