// What a run's status comes to for the preparer: the forms the run finished, and, once it has ended,
// how it ended, how many forms were filled and values written, the problem of each form that was not
// entered (with the form it names, so that its screen can be opened in Drake) and, for a run that
// failed, a plain sentence with the technical texts kept apart for "details".
import i18n from "../i18n";
import type { ProgressEvent, RunStatus } from "./runStatus";

// The texts are looked up when asked for, so they follow the interface language.
const tq = (key: string, options?: Record<string, unknown>) => i18n.t(`outcome.${key}`, { ns: "desktopQuikPass", ...options });

export interface FormGroup {
  code: string;
  label: string;
  count: number;
  /** Values the form's last pass wrote. */
  fieldsWritten: number;
}

/** Progress events grouped by form code in order of first appearance; events without a code are skipped. */
export function groupProgressEvents(events: ProgressEvent[]): FormGroup[] {
  const groups = new Map<string, FormGroup>();
  for (const event of events) {
    if (!event.formCode) continue;
    const written = typeof event.fieldsWritten === "number" ? event.fieldsWritten : 0;
    const group = groups.get(event.formCode);
    if (group) {
      group.count += 1;
      group.fieldsWritten = written;
    } else {
      groups.set(event.formCode, { code: event.formCode, label: event.formLabel || event.formCode, count: 1, fieldsWritten: written });
    }
  }
  return [...groups.values()];
}

/** One form the run did not enter, or one error of the run that names no form. */
export interface FormProblem {
  formCode: string | null;
  formLabel: string | null;
  /** What the preparer is told. */
  text: string;
  /** The run's own error line, when it says more than `text`. */
  detail: string | null;
}

// The sentences a given-up form's issue carries, chosen by the first phrase found in the form's
// errors: the same table the run's worker uses for the issue it records with the form's result.
const GIVE_UP_RULES: [phrase: string, sentenceKey: string][] = [
  ["holds a different record", "differentRecord"],
  ["Repeated Drake validation pause", "repeatedPause"],
  ["Drake raised a validation dialog", "validationDialog"],
  ["Navigation failed", "navigation"],
  ["Unknown Drake surface", "navigation"],
  ["Unexpected screen", "unexpectedScreen"],
];

// The run's error lines that name a form, as the worker writes them.
const GIVEN_UP = /^Form (.+?) \((.*)\) was given up( after (\d+) attempts)?: ([\s\S]*)$/;
const SKIPPED = /^Form (.+?) \((.*)\) was skipped by the pro\.$/;
const WROTE_NOTHING = /^Form (.+?) wrote nothing and still had data to enter/;

function givenUpSentence(summary: string, attempts: string | undefined): string {
  const rule = GIVE_UP_RULES.find(([phrase]) => summary.includes(phrase));
  const reason = rule ? tq(`giveUp.${rule[1]}`) : attempts ? tq("giveUp.tried", { count: Number(attempts) }) : tq("giveUp.unfinished");
  return tq("notEntered", { reason });
}

/** The problem an error line of the run describes. */
export function formProblem(error: string, groups: FormGroup[] = []): FormProblem {
  const givenUp = GIVEN_UP.exec(error);
  if (givenUp) return { formCode: givenUp[1], formLabel: givenUp[2] || givenUp[1], text: givenUpSentence(givenUp[5], givenUp[4]), detail: error };
  const skipped = SKIPPED.exec(error);
  if (skipped) return { formCode: skipped[1], formLabel: skipped[2] || skipped[1], text: tq("skipped"), detail: null };
  const empty = WROTE_NOTHING.exec(error);
  if (empty) {
    const label = groups.find((g) => g.code === empty[1])?.label ?? empty[1];
    return { formCode: empty[1], formLabel: label, text: error, detail: null };
  }
  return { formCode: null, formLabel: null, text: error, detail: null };
}

/**
 * The run's problems in its order. A form given up carries the errors of its last pass in its own
 * line, so those errors, also listed on their own, are not repeated beside it.
 */
export function runProblems(errors: string[], groups: FormGroup[] = []): FormProblem[] {
  const problems = errors.map((e) => formProblem(e, groups));
  const givenUp = problems.filter((p) => p.formCode !== null && p.detail !== null).map((p) => p.detail as string);
  return problems.filter((p) => p.formCode !== null || !givenUp.some((line) => line.includes(p.text)));
}

/** The forms the run has finished: the form it failed on and the forms it did not enter are not among them. */
export function completedForms(status: Pick<RunStatus, "progressEvents" | "failedForm" | "errors">): FormGroup[] {
  const left = new Set(status.errors.map((e) => formProblem(e).formCode).filter((c): c is string => c !== null));
  return groupProgressEvents(status.progressEvents)
    .filter((g) => !left.has(g.code) && (status.failedForm === null || (g.label !== status.failedForm && g.code !== status.failedForm)));
}

/** "0 forms filled", "1 form filled", "2 forms filled" in the interface language. */
export function countPhrase(n: number): string {
  return tq("formsFilled", { count: n });
}

/** "1 value written", "12 values written" in the interface language. */
export function valuesPhrase(n: number): string {
  return tq("valuesWritten", { count: n });
}

export type RunOutcomeKind = "completed" | "completedWithErrors" | "failed" | "cancelled" | "lostConnection";

export interface RunOutcome {
  kind: RunOutcomeKind;
  formsFilled: number;
  valuesWritten: number;
  /** A run that completed: each form not entered (and each other error), in the run's order. */
  problems: FormProblem[];
  /** Failed: what happened, in a sentence for the preparer. */
  sentence: string | null;
  /** Failed: the form the run stopped on, when known. */
  failedForm: string | null;
  /** The run's technical texts (its failure reason and errors), for "details". */
  details: string[];
}

const KINDS: Record<string, RunOutcomeKind> = {
  completed: "completed", completed_with_errors: "completedWithErrors", failed: "failed", cancelled: "cancelled",
  sidecar_unreachable: "lostConnection",
};

// Failure kinds with a sentence of their own; any other kind (or none) gets the general sentence.
const FAILURE_KINDS = new Set([
  "uia_unavailable", "drake_not_found", "identity_mismatch", "backend_error", "form_entry_failed", "cancelled", "return_close_failed", "internal_error",
]);

/** The sentence of a failed run that says nothing more particular. */
export const failureSentence = () => tq("failure.general");

/** The ended run in two words; a completed run that left problems behind reads as one with errors. */
export function outcomeHeading(outcome: RunOutcome): string {
  return tq(`heading.${outcome.kind === "completed" && outcome.problems.length > 0 ? "completedWithErrors" : outcome.kind}`);
}

/** How an ended run went; null while it has not ended. */
export function runOutcome(status: RunStatus): RunOutcome | null {
  const kind = KINDS[status.state];
  if (kind === undefined) return null;
  const groups = groupProgressEvents(status.progressEvents);
  const filled = completedForms(status);
  const details = [...new Set([status.failureReason, ...status.errors].filter((t): t is string => !!t && t.trim().length > 0))];
  return {
    kind,
    formsFilled: filled.length,
    valuesWritten: groups.reduce((sum, g) => sum + g.fieldsWritten, 0),
    problems: kind === "completed" || kind === "completedWithErrors" ? runProblems(status.errors, groups) : [],
    sentence: kind === "failed" ? (FAILURE_KINDS.has(status.failureKind ?? "") ? tq(`failure.${status.failureKind}`) : failureSentence()) : null,
    failedForm: kind === "failed" ? status.failedForm : null,
    details,
  };
}
