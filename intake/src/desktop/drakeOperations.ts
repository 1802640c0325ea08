// Single Drake operations of the review pages (navigate to a screen, capture the Form 1040, write
// review notes), each with run-overlay feedback: the overlay is shown, a first status pushed, the
// host's status relayed every second while the operation runs, and a final status pushed after it.
import { toast } from "sonner";
import i18n from "../i18n";
import { Logger } from "./logger";
import { showRunOverlay } from "./overlayCommands";
import { DRAKE_SECURITY_LOCK_RULE_ID, type OpenReturnResult } from "./openReturnDispatch";
import { getRunStatus, navigateDrakeForm as navigateCommand, printClient1040, writeClientNotes } from "./runCommands";
import { emitRunStatusToOverlay, normalizeRunStatus, type BlockingDialog, type RunStatus } from "./runStatus";

const log = new Logger("desktopTransport");
const t = (key: string) => i18n.t(`desktopQuikPass:${key}`);
export const OPERATION_POLL_MS = 1_000;

export interface ReviewNoteInput {
  noteId: string;
  screenCode: string;
  label: string;
  text: string;
  updatedAt: string;
}

export interface WriteNotesResult {
  success: boolean;
  writtenNoteIds: string[];
  errorMessage: string | null;
  capacityReached: boolean;
}

/** The status an operation pushes: a run-status shape without a run. */
export function operationStatus(state: string, label: string | null, blockingDialog: BlockingDialog | null = null): RunStatus {
  return {
    runId: null, state, platform: "drake_desktop", currentForm: label, currentFormLabel: label, progressEvents: [],
    totalForms: null, currentTimestepId: null, detailProgress: null, drakeWindow: null, blockingDialog,
    cancelRequested: false, supportsSkip: false, errors: [], failureReason: null, failureKind: null, failedForm: null,
    safeToAdvance: null,
  };
}

async function push(status: RunStatus): Promise<void> {
  try {
    await emitRunStatusToOverlay(status);
  } catch (error) {
    log.warn("overlay status push failed", error);
  }
}

/** `final` answers the status to push at the end, or null for none. */
async function withOverlayFeedback<T>(first: RunStatus, operation: () => Promise<T>, final: () => RunStatus | null): Promise<T> {
  try {
    await showRunOverlay();
  } catch (error) {
    log.warn("overlay show failed", error);
  }
  await push(first);
  const timer = setInterval(() => {
    getRunStatus()
      .then((answer) => {
        const status = normalizeRunStatus(answer);
        if (status.state !== "idle") void push(status);
      })
      .catch((error) => log.warn("overlay status poll failed", error));
  }, OPERATION_POLL_MS);
  try {
    return await operation();
  } finally {
    clearInterval(timer);
    const last = final();
    if (last !== null) await push(last);
  }
}

/**
 * `afterwards`: the status the overlay shows again once Drake is on the screen (a finished run's, when
 * the overlay's own list of that run's problems opened it); idle, which hides the overlay, by default.
 */
export async function navigateDrakeForm(clientId: string, taxYear: number, screenCode: string, formIndex: number | null,
  label?: string | null, afterwards: RunStatus | null = null): Promise<void> {
  const shown = label || screenCode;
  await withOverlayFeedback(operationStatus("navigating", shown), async () => {
    try {
      const answer = await navigateCommand<{ success: boolean; message: string | null }>(clientId, taxYear, screenCode, formIndex);
      if (answer?.success === false) {
        log.warn("navigateDrakeForm unsuccessful", answer.message);
        toast.error(answer.message || t("reviewNavigate.failed"));
      }
    } catch (error) {
      log.error("navigateDrakeForm failed", error);
      toast.error(t("reviewNavigate.failed"));
    }
  }, () => afterwards ?? operationStatus("idle", null));
}

export async function captureForm1040(clientId: string, taxYear: number, force = false): Promise<OpenReturnResult> {
  let pushedPause = false;
  return withOverlayFeedback(operationStatus("capturing", t("form1040Capture.formLabel")), async () => {
    try {
      const answer = await printClient1040<OpenReturnResult>(clientId, taxYear, force);
      if (answer?.success !== true) {
        log.warn("captureForm1040 unsuccessful", answer?.message);
        if (answer?.pauseRuleId) {
          const label = answer.pauseRuleId === DRAKE_SECURITY_LOCK_RULE_ID ? t("form1040Capture.drakeLockedLabel") : t("form1040Capture.drakeBlockedLabel");
          await push(operationStatus("paused", null, {
            ruleId: answer.pauseRuleId, label, title: "", messagePreview: "", className: "", userAction: answer?.message ?? "",
          }));
          pushedPause = true;
        }
        throw new Error(answer?.message || "Form 1040 capture failed");
      }
      return answer;
    } catch (error) {
      log.error("captureForm1040 failed", error);
      const message = error instanceof Error ? error.message : (error as { message?: unknown })?.message;
      throw new Error(typeof message === "string" && message.length > 0 ? message : "Form 1040 capture failed");
    }
  }, () => (pushedPause ? null : operationStatus("idle", null)));
}

export async function exportNotesToDrake(clientId: string, taxYear: number, notes: ReviewNoteInput[], preparer = "", notesTarget = "return_notes"): Promise<string[]> {
  return withOverlayFeedback(operationStatus("running", t("reviewNotes.overlayLabel")), async () => {
    const answer = await writeClientNotes<WriteNotesResult>({ clientId, taxYear, notes, preparer, notesTarget });
    return answer?.writtenNoteIds ?? [];
  }, () => operationStatus("idle", null));
}
