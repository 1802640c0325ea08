import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogSink } from "../desktop/logger";
import { FakeHost, FakeHostRejection } from "../testing/fakeHost";
import { buttonByText, click, renderView, unmountAll } from "../testing/render";
import RunOverlayView from "./runOverlay";
import { SummaryCard } from "./runOverlay/review";

let uninstall = () => {};
const tick = (ms = 0) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

function overlayHost(first: unknown = { state: "idle" }) {
  const host = new FakeHost({ label: "run-overlay" })
    .answer("get_run_status", first)
    .answer("get_bulk_progress", null)
    .answer("get_overlay_review_target", null)
    .answer("hide_run_overlay", null)
    .answer("dismiss_run_overlay", null)
    .answer("close_run_overlay", null)
    .answer("close_overlay_review", null)
    .answer("open_overlay_review_for_last_run", null)
    .answer("resume_run", null)
    .answer("cancel_run", null)
    .answer("resize_run_overlay", null);
  uninstall = host.install();
  return host;
}

const push = (host: FakeHost, status: Record<string, unknown>) => act(async () => host.emit("run-status-updated", { runId: "r1", ...status }));
const paused = (ruleId: string, supportsSkip: boolean) => ({ state: "paused", supportsSkip, blockingDialog: { ruleId, label: "Help", messagePreview: "Field required", userAction: null } });

// The review panel is a chunk the overlay loads on demand: loaded once here, so that the fake clock's
// ticks do not race a real module load.
beforeAll(() => import("../app/review/ReviewPanel"));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  setLogSink(undefined);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("run overlay HUD", () => {
  it("identity pause offers the two returns and no Resume; a skippable pause with supportsSkip offers Skip", async () => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, paused("return_identity_mismatch", true));
    expect(buttonByText(container, "Switch return")).toBeDefined();
    expect(buttonByText(container, "Use this return")).toBeDefined();
    expect(buttonByText(container, "Resume")).toBeUndefined();
    await push(host, { ...paused("data_entry_help", true), runId: "r2" });
    expect(buttonByText(container, "Resume")).toBeDefined();
    expect(container.querySelector("[data-skip]")?.textContent).toBe("Skip this form");
    await push(host, { ...paused("data_entry_help", false), runId: "r2" });
    expect(container.querySelector("[data-skip]")).toBeNull();
  });

  it("a paused run is handed to review once, even after resuming and pausing again", async () => {
    const host = overlayHost();
    await renderView(<RunOverlayView />);
    await tick();
    await push(host, paused("data_entry_help", true));
    await push(host, { state: "running" });
    await push(host, paused("data_entry_help", true));
    await tick();
    expect(host.callsOf("open_overlay_review_for_last_run")).toHaveLength(1);
  });

  it("a failed resume without a message shows the help-dialog text", async () => {
    const host = overlayHost();
    host.fail("resume_run", { kind: "Run", message: "" });
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, paused("unknown_modal", false));
    await click(buttonByText(container, "Resume"));
    await tick();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe("Resume failed. Dismiss the Help dialog in Drake, then try again.");
  });

  it("lost connection shows in amber and stops the backstop poll", async () => {
    const host = overlayHost({ runId: "r1", state: "running" });
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await tick(7_000);
    expect(host.callsOf("get_run_status")).toHaveLength(2);
    await push(host, { state: "sidecar_unreachable" });
    const heading = container.querySelector("[data-heading]") as HTMLElement;
    expect(heading.textContent).toBe("Lost connection");
    expect(heading.style.color).toBe("var(--lk-amber)");
    await tick(21_000);
    expect(host.callsOf("get_run_status")).toHaveLength(2);
  });

  it("Go back hides the run and it stays hidden while its statuses keep coming", async () => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, { state: "failed", failureReason: "Drake closed" });
    expect(container.querySelector("[data-outcome-details]")?.textContent).toContain("Drake closed");
    await click(buttonByText(container, "Go back"));
    await tick();
    expect(host.callsOf("dismiss_run_overlay")).toHaveLength(1);
    await push(host, { state: "failed", failureReason: "Drake closed" });
    expect(container.querySelector("[data-card]")).toBeNull();
    expect(host.callsOf("hide_run_overlay").length).toBeGreaterThanOrEqual(1);
    await push(host, { runId: "r2", state: "paused", blockingDialog: { ruleId: "unknown_modal" } });
    expect(container.querySelector("[data-card=main]")).not.toBeNull();
  });

  it("a running run takes the window over with the takeover card; no total, no form position", async () => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, { state: "running", totalForms: null, currentFormLabel: "Schedule C" });
    expect(container.querySelector("[data-card=takeover]")?.textContent).toContain("Schedule C");
    expect(container.querySelector("[data-form-position]")).toBeNull();
    expect(container.querySelector("[data-progress]")?.getAttribute("data-progress")).toBe("indeterminate");
    await push(host, { state: "running", totalForms: 3, progressEvents: [{ formCode: "W2", formLabel: "W-2" }] });
    expect(container.querySelector("[data-form-position]")?.textContent).toContain("Form 2 of 3");
  });
});

describe("run overlay end states", () => {
  const pass = (formCode: string, formLabel: string, fieldsWritten: number) => ({ formCode, formLabel, fieldsWritten, fieldsSkipped: 0, fieldsFailed: 0 });
  const events = [pass("1", "Name and Address", 4), pass("W2", "W-2", 9), pass("2", "Dependents", 6)];
  const client = { clientId: "c-101", taxYear: 2025, clientName: "Alex Rivera" };
  const givenUp = "Form 2 (Dependents) was given up: Record d-2: row 0 holds a different record — it holds record d-9";
  const http = "Backend answered 401 Unauthorized for /api/ext/quikpass/desktop/job-init/";

  it.each([
    ["completed", { state: "completed" }, "Complete", "green", "✓", "Done — 3 forms filled. Return to Lumenook when you're ready.", "3 forms filled · 19 values written"],
    ["completed with errors", { state: "completed_with_errors", errors: [givenUp] }, "Completed with problems", "amber", "!",
      "Done — 2 forms filled, but not everything was entered.", "2 forms filled · 19 values written"],
    ["failed", { state: "failed", failureReason: http, failedForm: "Dependents" }, "Failed", "red", "✕",
      "Stopped on DependentsQuik-Pass stopped before it could finish this return.2 forms filled before it stopped.", null],
    ["cancelled", { state: "cancelled" }, "Cancelled", "muted", "■", "Stopped after 3 forms filled.", null],
  ])("%s: its heading and mark, never a green check unless clean, and its message", async (_name, end, heading, tone, mark, message, counts) => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, { state: "running", progressEvents: events.slice(0, 1), client });
    await push(host, { progressEvents: events, ...end });
    expect(container.querySelector("[data-heading]")?.textContent).toBe(heading);
    const shown = container.querySelector("[data-mark]") as HTMLElement;
    expect([shown.dataset.mark, shown.textContent]).toEqual([tone, mark]);
    expect(container.querySelector("[data-terminal-message]")?.textContent).toBe(message);
    expect(container.querySelector("[data-count-phrase]")?.textContent ?? null).toBe(counts);
    // The HTTP text of a failure is there only behind "Details".
    const card = container.querySelector("[data-card=main]")!.cloneNode(true) as HTMLElement;
    card.querySelectorAll("details").forEach((d) => d.remove());
    const visible = card.textContent;
    if (tone === "red") expect(container.querySelector("[data-outcome-details]")?.textContent).toContain(http);
    expect(visible).not.toContain("Backend answered");
    // A finished run stays on its card: it is not handed to review by itself.
    await tick();
    expect(host.callsOf("open_overlay_review_for_last_run")).toHaveLength(0);
  });

  it("a form given up is listed with its sentence, and Open in Drake opens its screen and comes back to the card", async () => {
    const host = overlayHost();
    host.answer("navigate_drake_form", { success: true, message: null }).answer("show_run_overlay", null);
    // The overlay's own pushes reach it as the host's event does.
    host.handle("plugin:event|emit_to", ({ event, payload }) => host.emit(event as string, payload));
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, { state: "completed_with_errors", progressEvents: events, errors: [givenUp], client });
    const item = container.querySelector('[data-problem="2"]') as HTMLElement;
    expect(item.textContent).toContain("Dependents: Not entered: Drake already holds a different record where this one belongs");
    expect(container.querySelector("[data-outcome-problems]")?.textContent).toContain("1 form wasn't entered.");
    await click(buttonByText(item, "Open in Drake"));
    await act(async () => {
      await vi.dynamicImportSettled();
    });
    await tick();
    await tick();
    expect(host.callsOf("navigate_drake_form")[0].args).toEqual({ clientId: "c-101", taxYear: 2025, screenCode: "2", formIndex: 0 });
    expect(container.querySelector("[data-heading]")?.textContent).toBe("Completed with problems");
    expect(container.querySelector('[data-problem="2"]')).not.toBeNull();
  });

  it("without the run's client there is no Open in Drake", async () => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await push(host, { state: "completed_with_errors", progressEvents: events, errors: [givenUp] });
    expect(container.querySelector('[data-problem="2"]')?.textContent).toContain("Not entered");
    expect(container.querySelector("[data-open-screen]")).toBeNull();
  });

  it("the step line follows the run: each narrated step, then the records of the form", async () => {
    const host = overlayHost();
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    const steps = ["Dependents — closing open forms", "Dependents — opening the screen in Drake", "Dependents — entering the values"];
    for (const label of steps) {
      await push(host, { state: "running", currentForm: "2", currentFormLabel: label, totalForms: 3 });
      expect(container.querySelector("[data-step-line]")?.textContent).toBe(label);
    }
    await push(host, { state: "running", currentForm: "2", currentFormLabel: steps[2], detailProgress: { label: "Dependents", done: 1, total: 2 } });
    expect(container.querySelector("[data-step-line]")?.textContent).toBe(steps[2]);
    expect(container.querySelector("[data-card=takeover]")?.textContent).toContain("Dependents — 1 of 2 entered");
  });
});

describe("review mode", () => {
  function summaryFetch(summary: unknown) {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: summary }), { status: 200 })));
  }
  const base = { taxComputed: true, taxYear: 2025, totalIncome: 52000, taxableIncome: 37400, totalTax: 4200, totalPayments: 2950 };

  it("a balance of −1,250 shows Estimated balance due in red with $1,250; withholding 0 shows no withheld line", async () => {
    overlayHost();
    summaryFetch({ ...base, estimatedRefund: -1250, incomeByDocument: [{ extractionId: "e1", code: "W2", name: "Acme", amount: 52000, withholding: 0 }] });
    const { container } = await renderView(<SummaryCard clientId="c1" taxYear={2025} />);
    await tick();
    await tick();
    const hero = container.querySelector("[data-hero]") as HTMLElement;
    expect(hero.textContent).toContain("Estimated balance due");
    expect(hero.querySelector("[data-amount]")?.textContent).toBe("$1,250");
    expect(hero.style.color).toBe("var(--lk-red)");
    expect(container.querySelector("[data-withheld]")).toBeNull();
    expect(container.querySelectorAll("[data-total-row]")).toHaveLength(2);
  });

  it("without a computed tax there is no hero or grid, only the income list", async () => {
    overlayHost();
    summaryFetch({ ...base, taxComputed: false, estimatedRefund: 0, incomeByDocument: [
      { extractionId: "e1", code: "W2", name: "Acme", amount: 50000, withholding: 2950 },
      { extractionId: "e2", code: "1099-INT", name: "Bank", source: "Savings", amount: 2000, withholding: 0 }] });
    const { container } = await renderView(<SummaryCard clientId="c1" taxYear={2025} />);
    await tick();
    await tick();
    expect(container.querySelector("[data-hero]")).toBeNull();
    expect(container.querySelector("[data-grid]")).toBeNull();
    expect(container.querySelectorAll("[data-income-row]")).toHaveLength(2);
    expect(container.querySelector("[data-withheld]")?.textContent).toBe("$2,950 withheld");
  });

  it("the pill reads Review without a client name; closing after a finished run ends it on the host first", async () => {
    const host = overlayHost({ runId: "r1", state: "completed" });
    host.answer("get_overlay_review_target", { clientId: "c1", taxYear: 2025, clientName: null }).answer("set_overlay_collapsed", null);
    vi.stubGlobal("fetch", vi.fn(async () => new Response("{}", { status: 404 })));
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await tick();
    await click(container.querySelector('[aria-label="Close review"]'));
    await tick();
    expect(host.commandsCalled().filter((c) => c === "close_run_overlay" || c === "close_overlay_review")).toEqual(["close_run_overlay", "close_overlay_review"]);
    await click(container.querySelector('[aria-label="Minimize review"]'));
    expect(container.querySelector("[data-pill]")?.textContent).toContain("Review");
    expect(host.callsOf("set_overlay_collapsed")[0].args).toEqual({ collapsed: true });
  });

  it("closing review while paused only leaves review", async () => {
    const host = overlayHost({ runId: "r1", ...paused("data_entry_help", true) });
    host.answer("get_overlay_review_target", { clientId: "c1", taxYear: 2025, clientName: "Ana" });
    vi.stubGlobal("fetch", vi.fn(async () => new Response("{}", { status: 404 })));
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    await tick();
    expect(container.querySelector("[data-run-strip]")?.textContent).toContain("Paused — needs a quick fix in Drake");
    await click(container.querySelector('[aria-label="Close review"]'));
    await tick();
    expect(host.callsOf("close_run_overlay")).toHaveLength(0);
    expect(host.callsOf("close_overlay_review")).toHaveLength(1);
  });

  it("a failed review-target read is logged and the HUD shows", async () => {
    const host = overlayHost({ runId: "r1", state: "failed" });
    host.fail("get_overlay_review_target", new FakeHostRejection("x").value);
    const { container } = await renderView(<RunOverlayView />);
    await tick();
    expect(container.querySelector("[data-card=main]")).not.toBeNull();
  });
});
