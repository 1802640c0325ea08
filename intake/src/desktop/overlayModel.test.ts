import { describe, expect, it } from "vitest";
import { OverlayRunTracker } from "./overlayModel";
import { footerRow, hudFlags } from "../views/runOverlay/hudLogic";
import { countPhrase } from "./runOutcome";

const events = (...codes: string[]) => codes.map((formCode) => ({ formCode, formLabel: `Form ${formCode}` }));

function model(statuses: Record<string, unknown>[], times?: number[]) {
  const tracker = new OverlayRunTracker();
  statuses.forEach((s, i) => tracker.apply({ runId: "r1", ...s }, times?.[i] ?? i * 1000));
  return tracker.model(times?.at(-1) ?? statuses.length * 1000);
}

describe("overlay run model", () => {
  it.each([
    ["completed, the failed form's group dropped, full bar",
      [{ state: "completed", totalForms: 3, progressEvents: events("W2", "W2", "1099", "SCH C"), failedForm: "Form 1099" }],
      { completedForms: ["Form W2", "Form SCH C"], formsDone: 2, progressPct: 100 }],
    ["running with every form done is capped at 99",
      [{ state: "running", totalForms: 10, progressEvents: events("1", "2", "3", "4", "5", "6", "7", "8", "9", "10") }],
      { formsDone: 10, progressPct: 99 }],
    ["the bar never moves back",
      [{ state: "running", totalForms: 4, progressEvents: events("1", "2") }, { state: "running", totalForms: 4, progressEvents: events("1") }],
      { formsDone: 1, progressPct: 50 }],
    ["no total gives an indeterminate bar", [{ state: "running", totalForms: null, progressEvents: events("1") }], { progressPct: null }],
    ["events without a code are skipped; the code stands in for a missing label",
      [{ state: "running", progressEvents: [{ formCode: null, formLabel: "x" }, { formCode: "K1", formLabel: null }] }], { completedForms: ["K1"] }],
    ["skip needs supportsSkip and a skippable rule",
      [{ state: "paused", supportsSkip: true, blockingDialog: { ruleId: "data_entry_help" } }], { canSkip: true }],
    ["no skip without supportsSkip", [{ state: "paused", supportsSkip: false, blockingDialog: { ruleId: "data_entry_help" } }], { canSkip: false }],
    ["no skip for a rule that is not skippable", [{ state: "paused", supportsSkip: true, blockingDialog: { ruleId: "return_identity_mismatch" } }], { canSkip: false }],
    ["the detail line goes once the run is over",
      [{ state: "failed", detailProgress: { label: "W-2", done: 1, total: 3 } }], { detailProgress: null }],
    ["the current form prefers the label", [{ state: "running", currentForm: "W2", currentFormLabel: "Wages" }], { currentForm: "Wages" }],
  ])("%s", (_name, statuses, expected) => {
    expect(model(statuses as Record<string, unknown>[])).toMatchObject(expected);
  });

  it("elapsed time leaves out paused time and freezes at the first terminal status", () => {
    const tracker = new OverlayRunTracker();
    tracker.apply({ runId: "r1", state: "running" }, 0);
    tracker.apply({ runId: "r1", state: "paused" }, 10_000);
    tracker.apply({ runId: "r1", state: "running" }, 70_000);
    expect(tracker.model(75_000).elapsedSeconds).toBe(15);
    tracker.apply({ runId: "r1", state: "completed" }, 80_000);
    expect(tracker.model(500_000).elapsedSeconds).toBe(20);
  });

  it("a new run id starts a new record", () => {
    const tracker = new OverlayRunTracker();
    tracker.apply({ runId: "r1", state: "running", totalForms: 2, progressEvents: events("1") }, 0);
    tracker.apply({ runId: "r2", state: "running", totalForms: 4, progressEvents: [] }, 1_000);
    expect(tracker.model(1_000)).toMatchObject({ runId: "r2", progressPct: 0, formsDone: 0 });
  });

  it("the count phrase", () => {
    expect([0, 1, 2].map(countPhrase)).toEqual(["0 forms filled", "1 form filled", "2 forms filled"]);
  });
});

describe("HUD footer row", () => {
  const base = model([{ state: "running" }]);
  const bulk = (isComplete: boolean) => ({ items: [], currentClientName: null, nextClientName: null, completedCount: 0, failedCount: 0, skippedCount: 0, totalCount: 2, isComplete });
  const none = { dismissedRunId: null, cancelledRunId: null };
  it.each([
    ["running", { state: "running" }, null, "cancel"],
    ["paused", { state: "paused", blockingDialog: { ruleId: "data_entry_help" } }, null, "paused"],
    ["identity pause", { state: "paused", blockingDialog: { ruleId: "return_identity_mismatch" } }, null, "identity"],
    ["completed alone", { state: "completed" }, null, "review"],
    ["failed alone", { state: "failed" }, null, "goBack"],
    ["between bulk items", { state: "completed" }, bulk(false), "close"],
    ["bulk complete", { state: "completed" }, bulk(true), "done"],
    ["an unknown state", { state: "starting" }, null, "close"],
  ])("%s → %s", (_name, status, payload, row) => {
    const m = { ...base, ...model([status as Record<string, unknown>]) };
    expect(footerRow(hudFlags(m, payload, none))).toBe(row);
  });
});
