// The review panel's calls into Drake through the host: opening a page in Drake, the report with its
// Form 1040, Review Sync, and writing review notes into the return.
import { toast } from "sonner";
import { backendRequest } from "../../desktop/backendRequest";
import { isDesktopHost } from "../../desktop/host";
import { Logger } from "../../desktop/logger";
import { analysisSchema, reviewNotesSchema, type ReviewNote, type ReviewPage } from "../decisions/decisions";
import type { SessionUser } from "../session";

const log = new Logger("reviewMode");
const base = (clientId: string, taxYear: number) => `api/ext/review/mode/${encodeURIComponent(clientId)}/${taxYear}`;
export const ANALYSIS_BUDGET_MS = 300_000;
export const ANALYSIS_POLL_MS = 2_000;
const drake = () => import("../../desktop/drakeOperations");

export const drakeScreenOf = (page: ReviewPage) => (page.fromDocument ? page.navigateScreenCode : page.screenCode) || page.screenCode || null;

/** The preparer's short name for Drake's notes: "First L.", cut to 14 characters. */
export function preparerName(user: Pick<SessionUser, "firstName" | "lastName"> | null): string {
  const first = user?.firstName?.trim() ?? "";
  const last = user?.lastName?.trim() ?? "";
  const name = first && last ? `${first} ${last[0]}.` : first || last;
  return name.slice(0, 14);
}

export async function openReviewPage(clientId: string, taxYear: number | null, page: ReviewPage, autoNavigate: boolean): Promise<void> {
  await backendRequest(`api/ext/review/mode/pages/${encodeURIComponent(page.id)}/opened/`, { method: "POST", json: {} }).catch((e) => log.warn("Review page open report failed", e));
  const screen = drakeScreenOf(page);
  if (taxYear !== null && autoNavigate && screen) {
    await (await drake()).navigateDrakeForm(clientId, taxYear, screen, page.formIndex ?? null, page.label);
  }
}

export async function jumpDrakeTo(clientId: string, taxYear: number, page: ReviewPage): Promise<void> {
  const screen = drakeScreenOf(page);
  if (screen) await (await drake()).navigateDrakeForm(clientId, taxYear, screen, page.formIndex ?? null, page.label);
}

/** The return's review notes; with `pendingOnly` only those not yet written into Drake. */
export async function fetchReviewNotes(clientId: string, taxYear: number, pendingOnly: boolean): Promise<ReviewNote[]> {
  const answer = await backendRequest(`${base(clientId, taxYear)}/notes/`, { query: { pending: pendingOnly ? 1 : undefined } });
  return reviewNotesSchema.parse(answer).notes as ReviewNote[];
}

export interface NotesOptions {
  all?: boolean;
  target?: "return_notes" | "preparer_notes";
  quiet?: boolean;
}

/** Writes the pending review notes into Drake; answers how many were written. */
export async function exportNotes(clientId: string, taxYear: number, user: SessionUser | null, options: NotesOptions = {}): Promise<number> {
  const target = options.target === "preparer_notes" ? "preparer_notes" : "return_notes";
  const all = options.all === true || target === "preparer_notes";
  const notes = await fetchReviewNotes(clientId, taxYear, !all);
  if (notes.length === 0) {
    if (!options.quiet) toast.info("No review notes changed since the last sync.");
    return 0;
  }
  if (!isDesktopHost()) return 0;
  const written = await (await drake()).exportNotesToDrake(clientId, taxYear, notes, preparerName(user), target);
  if (written.length === 0) {
    toast.warning(notes.length === 1 ? `${notes.length} note is ready but couldn't be written to Drake yet.` : `${notes.length} notes are ready but couldn't be written to Drake yet.`);
    return 0;
  }
  await backendRequest(`${base(clientId, taxYear)}/notes/exported/`, { method: "POST", json: { noteIds: written } });
  toast.success(written.length === 1 ? "Exported 1 note to Drake." : `Exported ${written.length} notes to Drake.`);
  return written.length;
}

export interface ReportSettings {
  sections: string[];
}

export async function generateReport(clientId: string, taxYear: number, user: SessionUser | null, settings: ReportSettings): Promise<boolean> {
  try {
    await exportNotes(clientId, taxYear, user, { quiet: true });
  } catch (error) {
    log.warn("Report generation: notes export failed", error);
    toast.error("Couldn't write your notes into Drake's notepad.");
  }
  if (settings.sections.includes("form1040") && isDesktopHost()) {
    try {
      await (await drake()).captureForm1040(clientId, taxYear, false);
    } catch (error) {
      log.warn("Form 1040 capture failed", error);
      toast.error("Couldn't get the Form 1040 from Drake.");
      return false;
    }
  }
  await backendRequest(`${base(clientId, taxYear)}/report/`, { method: "POST", json: settings });
  return true;
}

export interface SyncSettings {
  regenerate1040: boolean;
  exportNotes: boolean;
  runAnalysis: boolean;
}

export class SyncStageError extends Error {
  constructor(readonly stage: "capture" | "analysis" | "report", readonly cause: unknown) {
    super(cause instanceof Error ? cause.message : String((cause as { message?: unknown })?.message ?? cause));
  }
}

async function runAnalysis(clientId: string, taxYear: number, now: () => number): Promise<void> {
  const started = now();
  await backendRequest(`${base(clientId, taxYear)}/analysis/`, { method: "POST", json: {} });
  for (;;) {
    const state = analysisSchema.parse(await backendRequest(`${base(clientId, taxYear)}/analysis/`));
    if (state.status === "completed") return;
    if (state.status === "failed") throw new Error("The 1040 analysis failed.");
    if (now() - started >= ANALYSIS_BUDGET_MS) throw new Error("We stopped waiting for the 1040 analysis. Everything Sync finished before it was saved.");
    await new Promise((resolve) => setTimeout(resolve, ANALYSIS_POLL_MS));
  }
}

/** Review Sync: notes, a fresh 1040, the analysis, the report, one after another. */
export async function reviewSync(clientId: string, taxYear: number, user: SessionUser | null, settings: SyncSettings, now = Date.now): Promise<void> {
  if (settings.exportNotes) {
    try {
      await exportNotes(clientId, taxYear, user, { quiet: true });
    } catch (error) {
      log.warn("Review Sync: notes export failed", error);
      toast.error("Couldn't write your notes into Drake's notepad.");
    }
  }
  if (settings.regenerate1040 && isDesktopHost()) {
    try {
      await (await drake()).captureForm1040(clientId, taxYear, true);
    } catch (error) {
      throw new SyncStageError("capture", error);
    }
    if (settings.runAnalysis) {
      try {
        await runAnalysis(clientId, taxYear, now);
      } catch (error) {
        throw new SyncStageError("analysis", error);
      }
    }
  }
  try {
    await backendRequest(`${base(clientId, taxYear)}/report/`, { method: "POST", json: { sections: ["summary", "form1040"] } });
  } catch (error) {
    throw new SyncStageError("report", error);
  }
}

export const syncFailureTitle = (error: SyncStageError) =>
  error.stage === "capture" ? "Couldn't capture the 1040 from Drake." : "The warning analysis didn't finish.";
