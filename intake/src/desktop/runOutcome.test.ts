import { describe, expect, it } from "vitest";
import { formProblem, runOutcome, type RunOutcome } from "./runOutcome";
import { normalizeRunStatus } from "./runStatus";

const pass = (formCode: string, formLabel: string, fieldsWritten: number) => ({ formCode, formLabel, fieldsWritten, fieldsSkipped: 0, fieldsFailed: 0 });
// Three forms; Dependents took two passes, and its last one wrote nothing.
const events = [pass("1", "Name and Address", 4), pass("W2", "W-2", 9), pass("2", "Dependents", 3), pass("2", "Dependents", 0)];
const givenUp = "Form 2 (Dependents) was given up after 3 attempts: Record d-2: row 0 holds a different record — it holds record d-9";
const outcome = (status: Record<string, unknown>) => runOutcome(normalizeRunStatus({ runId: "r1", progressEvents: events, ...status }));

describe("run outcome", () => {
  it.each<[string, Record<string, unknown>, Partial<RunOutcome> | null]>([
    ["a clean completion counts every form and the values of each form's last pass",
      { state: "completed" }, { kind: "completed", formsFilled: 3, valuesWritten: 13, problems: [], sentence: null }],
    ["a form given up is a problem, not a filled form",
      { state: "completed_with_errors", errors: [givenUp] }, { kind: "completedWithErrors", formsFilled: 2, valuesWritten: 13 }],
    ["a failed run: the sentence of its kind, the form it stopped on, the technical texts once each",
      { state: "failed", failureKind: "drake_not_found", failureReason: "Drake window not found", failedForm: "W-2", errors: ["Drake window not found", "cleanup: x"] },
      { kind: "failed", sentence: "Quik-Pass couldn't open this client's return in Drake.", failedForm: "W-2", formsFilled: 2,
        details: ["Drake window not found", "cleanup: x"] }],
    ["a failure without a kind gets the general sentence; the HTTP text stays in the details",
      { state: "failed", failureReason: "Backend answered 401 Unauthorized for /api/ext/quikpass/desktop/job-init/" },
      { sentence: "Quik-Pass stopped before it could finish this return.", details: ["Backend answered 401 Unauthorized for /api/ext/quikpass/desktop/job-init/"] }],
    ["a cancelled run", { state: "cancelled" }, { kind: "cancelled", sentence: null, problems: [] }],
    ["a lost connection", { state: "sidecar_unreachable" }, { kind: "lostConnection" }],
    ["a run still going has no outcome", { state: "running" }, null],
  ])("%s", (_name, status, expected) => {
    const got = outcome(status);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });

  it("the placement's own lines, repeated in the given-up form's line, are not listed again; other errors are", () => {
    const placement = ["Record dep-groot: row 0 holds a different record — it already holds record dep-groot",
      "Record dep-rocket: row 1 holds a different record — it already holds record dep-rocket"];
    const line = `Form 2 (Dependents) was given up: ${placement.join("; ")}`;
    const got = outcome({ state: "completed_with_errors", errors: [...placement, line, "Could not close the return"] });
    expect(got?.problems.map((p) => [p.formCode, p.text.slice(0, 24)])).toEqual([
      ["2", "Not entered: Drake alrea"], [null, "Could not close the retu"]]);
  });

  it.each([
    ["a refused record gets its rule's sentence, the run's line kept as the detail", givenUp,
      { formCode: "2", formLabel: "Dependents", detail: givenUp,
        text: "Not entered: Drake already holds a different record where this one belongs, so it was not entered. Check the records on this screen in Drake." }],
    ["no rule, after its retries", "Form W2 (W-2) was given up after 3 attempts: Timed out writing W2_WAGES",
      { formCode: "W2", text: "Not entered: Quik-Pass tried this screen 3 times and could not finish it." }],
    ["no rule, not retried", "Form W2 (W-2) was given up: Form entry failed", { formCode: "W2", text: "Not entered: Quik-Pass could not finish this screen." }],
    ["a label with parentheses", "Form 8812 (Credits (child)) was given up: Navigation failed: no menu",
      { formCode: "8812", formLabel: "Credits (child)", text: "Not entered: Quik-Pass could not open this screen in Drake." }],
    ["skipped by the preparer", "Form W2 (W-2) was skipped by the pro.",
      { formCode: "W2", text: "Skipped by you. Nothing after the pause on this screen was entered.", detail: null }],
    ["a form that wrote nothing takes its label from the progress",
      "Form W2 wrote nothing and still had data to enter — its data was left unfilled. Check this screen in Drake.",
      { formCode: "W2", formLabel: "W-2", text: "Form W2 wrote nothing and still had data to enter — its data was left unfilled. Check this screen in Drake." }],
    ["an error that names no form", "Could not close the return", { formCode: null, formLabel: null, text: "Could not close the return" }],
  ])("problem: %s", (_name, error, expected) => {
    expect(formProblem(error, [{ code: "W2", label: "W-2", count: 1, fieldsWritten: 9 }])).toMatchObject(expected);
  });
});
