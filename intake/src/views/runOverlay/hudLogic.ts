// The HUD's decisions from the run model, the bulk payload and the page's own memory: which flags
// hold, the heading and message, and which footer row shows.
import type { OverlayRunModel } from "../../desktop/overlayModel";
import { RETURN_IDENTITY_MISMATCH_RULE_ID } from "../../desktop/openReturnDispatch";
import i18n from "../../i18n";
import { countPhrase, failureSentence, outcomeHeading } from "../../desktop/runOutcome";

const tq = (key: string, options?: Record<string, unknown>) => i18n.t(`outcome.${key}`, { ns: "desktopQuikPass", ...options });
import { isSuccessState, isTerminalState, type BulkRunProgressPayload } from "../../desktop/runStatus";

export interface HudLocal {
  dismissedRunId: string | null;
  cancelledRunId: string | null;
}

export interface HudFlags {
  terminal: boolean;
  success: boolean;
  bulkComplete: boolean;
  bulkInProgress: boolean;
  cancelling: boolean;
  paused: boolean;
  identityPause: boolean;
  cancellable: boolean;
  hidden: boolean;
}

const CANCELLABLE = new Set(["running", "starting_sidecar", "accepted", "capturing", "navigating", "paused"]);

export function hudFlags(model: OverlayRunModel, bulk: BulkRunProgressPayload | null, local: HudLocal): HudFlags {
  const terminal = isTerminalState(model.runState);
  const cancelling = !terminal && model.runId !== null &&
    (model.runState === "cancel_requested" || local.cancelledRunId === model.runId);
  const paused = model.runState === "paused";
  return {
    terminal,
    success: isSuccessState(model.runState),
    bulkComplete: bulk !== null && bulk.isComplete,
    bulkInProgress: bulk !== null && !bulk.isComplete && !model.isLoading,
    cancelling,
    paused,
    identityPause: paused && model.blockingDialog?.ruleId === RETURN_IDENTITY_MISMATCH_RULE_ID,
    cancellable: CANCELLABLE.has(model.runState) && !cancelling,
    hidden: !model.isLoading && (model.runState === "idle" || (model.runId !== null && local.dismissedRunId === model.runId)),
  };
}

/** A run that completed but left forms (or other errors) behind. */
const withProblems = (model: OverlayRunModel) => (model.outcome?.problems.length ?? 0) > 0;

export function heading(model: OverlayRunModel, flags: HudFlags): string {
  if (flags.bulkComplete) return tq("bulkComplete");
  if (flags.terminal && model.outcome) return outcomeHeading(model.outcome);
  if (flags.cancelling) return tq("cancelling");
  if (flags.paused) return tq("paused");
  return tq("working");
}

export type TerminalTone = "green" | "red" | "amber" | "muted";

/** The colour of the heading and the mark when the run is over: green only for a clean completion. */
export function terminalTone(model: OverlayRunModel, flags: HudFlags): TerminalTone {
  if (flags.bulkComplete) return "green";
  if (model.runState === "failed") return "red";
  if (model.runState === "cancelled") return "muted";
  if (model.runState === "sidecar_unreachable" || withProblems(model)) return "amber";
  return "green";
}

/** The mark beside the heading of an ended run: a check only where the tone is green. */
export const TERMINAL_MARKS: Record<TerminalTone, string> = { green: "✓", amber: "!", red: "✕", muted: "■" };

export function terminalMessage(model: OverlayRunModel, flags: HudFlags): string {
  const phrase = countPhrase(model.formsDone);
  if (flags.success && withProblems(model)) return tq("terminal.doneWithProblems", { forms: phrase });
  if (flags.success) return tq("terminal.done", { forms: phrase });
  if (model.runState === "failed") return model.outcome?.sentence ?? failureSentence();
  if (model.runState === "cancelled") return tq("terminal.stoppedAfter", { forms: phrase });
  if (model.runState === "sidecar_unreachable") return tq("terminal.lostContact", { forms: phrase });
  return `${phrase}.`;
}

export type FooterRow = "identity" | "done" | "review" | "goBack" | "paused" | "cancel" | "close";

export function footerRow(flags: HudFlags): FooterRow {
  if (flags.identityPause) return "identity";
  const over = (flags.terminal || flags.bulkComplete) && !flags.bulkInProgress;
  if (over && flags.bulkComplete) return "done";
  if (over && flags.success) return "review";
  if (over) return "goBack";
  if (flags.paused) return "paused";
  if (flags.cancellable || flags.cancelling) return "cancel";
  return "close";
}

/** The trace line's message and detail (step of the HUD's logging). */
export function traceParts(model: OverlayRunModel): { message: string | null; detail: string | null } {
  const message = model.isLoading ? null : model.currentForm ?? (model.runState === "paused" ? tq("currentForm") : i18n.t("takeover.working", { ns: "desktopQuikPass" }));
  const d = model.detailProgress;
  const detail = d && d.total > 1 ? `${d.label} — ${d.done} of ${d.total}` : null;
  return { message, detail };
}
