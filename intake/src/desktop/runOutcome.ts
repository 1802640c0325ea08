// What a run's status comes to for the preparer: the forms the run finished, and, once it has ended,
// how it ended, how many forms were filled and values written, the problem of each form that was not
// entered (with the form it names, so that its screen can be opened in Drake) and, for a run that
// failed, a plain sentence with the technical texts kept apart for "details".
import type { ProgressEvent, RunStatus } from "./runStatus";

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
const GIVE_UP_RULES: [phrase: string, sentence: string][] = [
  ["holds a different record", "Drake already holds a different record where this one belongs, so it was not entered. Check the records on this screen in Drake."],
  ["Repeated Drake validation pause", "Drake kept stopping on this screen with the same message."],
  ["Drake raised a validation dialog", "Drake stopped the entry partway through this screen."],
  ["Navigation failed", "Quik-Pass could not open this screen in Drake."],
  ["Unknown Drake surface", "Quik-Pass could not open this screen in Drake."],
  ["Unexpected screen", "Drake opened a different screen than the one this form belongs on."],
];
const SKIPPED_SENTENCE = "Skipped by you. Nothing after the pause on this screen was entered.";

// The run's error lines that name a form, as the worker writes them.
const GIVEN_UP = /^Form (.+?) \((.*)\) was given up( after (\d+) attempts)?: ([\s\S]*)$/;
const SKIPPED = /^Form (.+?) \((.*)\) was skipped by the pro\.$/;
const WROTE_NOTHING = /^Form (.+?) wrote nothing and still had data to enter/;

function givenUpSentence(summary: string, attempts: string | undefined): string {
  const rule = GIVE_UP_RULES.find(([phrase]) => summary.includes(phrase));
  if (rule) return `Not entered: ${rule[1]}`;
  return attempts
    ? `Not entered: Quik-Pass tried this screen ${attempts} times and could not finish it.`
    : "Not entered: Quik-Pass could not finish this screen.";
}

/** The problem an error line of the run describes. */
export function formProblem(error: string, groups: FormGroup[] = []): FormProblem {
  const givenUp = GIVEN_UP.exec(error);
  if (givenUp) return { formCode: givenUp[1], formLabel: givenUp[2] || givenUp[1], text: givenUpSentence(givenUp[5], givenUp[4]), detail: error };
  const skipped = SKIPPED.exec(error);
  if (skipped) return { formCode: skipped[1], formLabel: skipped[2] || skipped[1], text: SKIPPED_SENTENCE, detail: null };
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

/** "0 forms filled", "1 form filled", "2 forms filled". */
export function countPhrase(n: number): string {
  return `${n} ${n === 1 ? "form" : "forms"} filled`;
}

/** "1 value written", "12 values written". */
export function valuesPhrase(n: number): string {
  return `${n} ${n === 1 ? "value" : "values"} written`;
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

// A failed run's sentence by its failure kind; a kind without one (or none) gets the general sentence.
const FAILURE_SENTENCES: Record<string, string> = {
  uia_unavailable: "Quik-Pass couldn't reach Drake's windows on this computer.",
  drake_not_found: "Quik-Pass couldn't open this client's return in Drake.",
  identity_mismatch: "The return open in Drake belongs to someone else, so Quik-Pass stopped before entering anything.",
  backend_error: "Lumenook sent form data that Quik-Pass couldn't use, so it stopped.",
  form_entry_failed: "Three forms in a row couldn't be entered, so Quik-Pass stopped.",
  cancelled: "The run was stopped while the return was being opened.",
  return_close_failed: "Quik-Pass couldn't close the return in Drake at the end of the run.",
  internal_error: "Quik-Pass can't drive this tax software on this computer.",
};
export const FAILURE_SENTENCE = "Quik-Pass stopped before it could finish this return.";

const HEADINGS: Record<RunOutcomeKind, string> = {
  completed: "Complete", completedWithErrors: "Completed with problems", failed: "Failed", cancelled: "Cancelled",
  lostConnection: "Lost connection",
};

/** The ended run in two words; a completed run that left problems behind reads as one with errors. */
export function outcomeHeading(outcome: RunOutcome): string {
  return HEADINGS[outcome.kind === "completed" && outcome.problems.length > 0 ? "completedWithErrors" : outcome.kind];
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
    sentence: kind === "failed" ? FAILURE_SENTENCES[status.failureKind ?? ""] ?? FAILURE_SENTENCE : null,
    failedForm: kind === "failed" ? status.failedForm : null,
    details,
  };
}
