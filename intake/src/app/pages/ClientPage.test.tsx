import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogSink } from "../../desktop/logger";
import { useQuikPassRunActivity, type QuikPassActivity } from "../../desktop/runActivity";
import { normalizeRunStatus } from "../../desktop/runStatus";
import { FakeHost } from "../../testing/fakeHost";
import { buttonByText, click, renderView, unmountAll } from "../../testing/render";
import { ClientPage } from "./ClientPage";

let uninstall = () => {};
const tick = () => act(async () => {
  await vi.dynamicImportSettled();
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
});

function host() {
  const fake = new FakeHost({ label: "main" })
    .answer("get_access_token", "tok")
    .answer("show_run_overlay", null)
    .answer("get_run_status", { state: "idle" })
    .answer("navigate_drake_form", { success: true, message: null });
  uninstall = fake.install();
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: {
    clients: [{ id: "c1", firstName: "Ana", lastName: "Diaz", taxYear: 2025 }], pagination: { hasNext: false, currentPage: 1 },
  } }), { status: 200 })));
  return fake;
}

async function page() {
  const view = await renderView(<ClientPage clientId="c1" tab="intake" />);
  await tick();
  return view.container;
}

const ended = (status: Record<string, unknown>) => useQuikPassRunActivity.setState({
  ended: { clientId: "c1", taxYear: 2025, status: normalizeRunStatus({ runId: "r1", ...status }) },
});

beforeEach(() => {
  setLogSink(() => {});
  useQuikPassRunActivity.setState({ activity: null, ended: null });
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  setLogSink(undefined);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("client page run controls", () => {
  const held = (extra: Partial<QuikPassActivity>): QuikPassActivity => ({ clientId: "c1", clientName: "Ana Diaz", taxYear: 2025, phase: "running", ...extra });

  it.each([
    ["no run", null, "Run Quik-Pass"],
    ["the button was pressed", held({ phase: "launching" }), "Quik-Pass starting…"],
    ["the banner starts the run", held({ step: "starting" }), "Quik-Pass starting…"],
    ["the run fills forms", held({ step: "running" }), "Quik-Pass running…"],
    ["the run waits on a dialog", held({ step: "paused" }), "Quik-Pass paused"],
    ["the run is being stopped", held({ step: "cancelling" }), "Stopping Quik-Pass…"],
    ["another client's run", held({ clientId: "c2", step: "running" }), "Run Quik-Pass"],
  ])("%s", async (_name, activity, text) => {
    host();
    useQuikPassRunActivity.setState({ activity });
    const container = await page();
    expect(container.querySelector("[data-run-quikpass]")?.textContent).toBe(text);
  });

  it("a run completed with a form not entered lists it, and Open in Drake opens that screen", async () => {
    const fake = host();
    ended({ state: "completed_with_errors", progressEvents: [{ formCode: "1", formLabel: "Name and Address", fieldsWritten: 4 }],
      errors: ["Form W2 (W-2) was given up after 3 attempts: Unexpected screen 'W2 - Wages (2)'"] });
    const container = await page();
    const last = container.querySelector("[data-last-run]") as HTMLElement;
    expect(last.querySelector("strong")?.textContent).toBe("Last Quik-Pass run: Completed with problems");
    expect(last.querySelector("[data-outcome-counts]")?.textContent).toBe("1 form filled · 4 values written");
    expect(last.querySelector('[data-problem="W2"]')?.textContent).toContain("W-2: Not entered: Drake opened a different screen than the one this form belongs on.");
    await click(buttonByText(last, "Open in Drake"));
    await tick();
    expect(fake.callsOf("navigate_drake_form")[0].args).toEqual({ clientId: "c1", taxYear: 2025, screenCode: "W2", formIndex: 0 });
  });

  it("a failed run says what happened in a sentence; its technical text is behind Details", async () => {
    host();
    ended({ state: "failed", failureKind: "uia_unavailable", failureReason: "UI Automation probe failed: 0x80040154" });
    const container = await page();
    const last = container.querySelector("[data-last-run]") as HTMLElement;
    expect(last.querySelector("p")?.textContent).toBe("Quik-Pass couldn't reach Drake's windows on this computer.");
    expect(last.querySelector("[data-outcome-details]")?.textContent).toContain("0x80040154");
  });

  it("the ended run is not shown while another run of the client is held, nor for another client", async () => {
    host();
    ended({ state: "completed" });
    useQuikPassRunActivity.setState({ activity: { clientId: "c1", clientName: "Ana", taxYear: 2025, phase: "running", step: "running" } });
    const container = await page();
    expect(container.querySelector("[data-last-run]")).toBeNull();
    await act(async () => useQuikPassRunActivity.setState({ activity: null, ended: { ...useQuikPassRunActivity.getState().ended!, clientId: "c2" } }));
    expect(container.querySelector("[data-last-run]")).toBeNull();
    await act(async () => useQuikPassRunActivity.setState({ ended: { ...useQuikPassRunActivity.getState().ended!, clientId: "c1" } }));
    expect(container.querySelector("[data-last-run]")?.getAttribute("data-last-run")).toBe("completed");
  });
});
