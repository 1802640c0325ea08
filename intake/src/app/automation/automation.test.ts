import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../testing/fakeHost";
import { setLogSink, type LogLine } from "../../desktop/logger";

const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn(), loading: vi.fn(() => "t"), info: vi.fn(), warning: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

const { messagePlatform, resetExtensionSearch, sendAutomationMessage, sendOrExplain, transportOf, useAutomationGate } = await import("./automation");
const { subscribeDesktopAutomation } = await import("../../desktop/useSidecarRunStatus");
const { decisionMessage, runQuikPassFromProfile, selectedDecisionsMessage } = await import("./runMessages");

const bulk = (...platforms: string[]) => ({
  type: "RUN_BULK_ACTIONS", startImmediately: false,
  actions: platforms.map((platform, i) => ({ id: `a${i}`, label: "x", clientId: `c${i}`, actionType: "start_return", payload: { clientId: `c${i}`, taxYear: 2025, platform } })),
});
let uninstall = () => {};
let lines: LogLine[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  lines = [];
  setLogSink((l) => lines.push(l));
  resetExtensionSearch();
  useAutomationGate.setState({ target: null });
  Object.values(toast).forEach((f) => f.mockClear());
  uninstall = new FakeHost({ label: "main" }).answer("open_client_return", { success: true, message: "" }).install();
});
afterEach(() => {
  uninstall();
  setLogSink(undefined);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("automation routing", () => {
  it.each([
    ["taxslayer then drake_desktop goes to the host", bulk("taxslayer", "drake_desktop"), "desktopSidecar", "drake_desktop"],
    ["only browser platforms go to the gate with the first", bulk("olt", "taxslayer"), "chromeDelegate", "olt"],
    ["no platform looks for the extension", { type: "LOAD_CLIENT", clientId: "c1" }, "extension", null],
  ])("%s", (_name, message, transport, platform) => {
    expect(transportOf(message)).toBe(transport);
    expect(messagePlatform(message)).toBe(platform);
  });

  it("a browser platform opens the gate and answers true", async () => {
    expect(await sendAutomationMessage(bulk("olt"))).toBe(true);
    expect(useAutomationGate.getState().target).toEqual({ platform: "olt" });
  });

  it("START_RETURN for Drake opens the return through the host and never reaches the banner", async () => {
    const seen: string[] = [];
    const stop = subscribeDesktopAutomation((m) => seen.push(m.type));
    const host = new FakeHost({ label: "main" }).answer("open_client_return", { success: true, message: "" });
    uninstall();
    uninstall = host.install();
    expect(await sendAutomationMessage({ type: "START_RETURN", clientId: "c1", taxYear: 2025, platform: "drake_desktop" })).toBe(true);
    expect(host.callsOf("open_client_return")[0].args).toEqual({ clientId: "c1", taxYear: 2025 });
    expect(await sendAutomationMessage(bulk("drake_desktop"))).toBe(true);
    expect(seen).toEqual(["RUN_BULK_ACTIONS"]);
    stop();
  });

  it("with no banner mounted a Drake run message is dropped with the info line and no toast", async () => {
    expect(await sendAutomationMessage(bulk("drake_desktop"))).toBe(true);
    expect(lines.some((l) => l.level === "info" && l.message === 'Routed "RUN_BULK_ACTIONS" to desktop receiver, but no banner is mounted yet')).toBe(true);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("LOAD_CLIENT fails after about two seconds, and at once within five seconds of that", async () => {
    let first: boolean | undefined;
    const sending = sendOrExplain({ type: "LOAD_CLIENT", clientId: "c1", taxYear: 2025, focusTaxSoftwareTab: true }).then((v) => (first = v));
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(first).toBeUndefined();
    expect(toast.error).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(600));
    await sending;
    expect(first).toBe(false);
    expect(toast.error).toHaveBeenCalledWith("This action needs the Lumenook Chrome Extension, which the desktop app can't reach. Open Lumenook in Chrome to continue.");
    const started = Date.now();
    expect(await sendAutomationMessage({ type: "LOAD_CLIENT", clientId: "c1" })).toBe(false);
    expect(Date.now() - started).toBe(0);
  });
});

describe("messages built for Drake", () => {
  const decision = (over: Record<string, unknown>) => ({ id: "d1", clientId: "c1", actionText: "Start Ana", actionType: "start_return", platform: "drake_desktop", taxYear: 2025, createdAt: "", ...over });
  it.each([
    ["desktop start-return with a year runs QuikPass", {}, { type: "RUN_BULK_ACTIONS", startImmediately: true }],
    ["desktop start-return without a year opens the return", { taxYear: null }, { type: "START_RETURN", platform: "drake_desktop" }],
    ["send_signature fills empty ERO fields", { actionType: "send_signature" }, { type: "SEND_SIGNATURE", eroEmail: "", eroAutoSign: false }],
    ["run_quikpass loads the client in quikpass mode", { actionType: "run_quikpass" }, { type: "LOAD_CLIENT", mode: "quikpass" }],
    ["anything else loads the client", { actionType: "call_client" }, { type: "LOAD_CLIENT", focusTaxSoftwareTab: true }],
  ])("%s", (_name, over, expected) => {
    expect(decisionMessage(decision(over) as never)).toMatchObject(expected);
  });

  it("selected decisions become one bulk message, starting immediately only for exactly one", () => {
    const two = selectedDecisionsMessage([decision({}), decision({ id: "d2", clientId: "c2", actionType: "open_and_transmit" }), decision({ id: "d3", clientId: null })] as never);
    expect((two.actions as { actionType: string }[]).map((a) => a.actionType)).toEqual(["start_return", "open_and_transmit"]);
    expect(two.startImmediately).toBe(false);
    expect(selectedDecisionsMessage([decision({})] as never).startImmediately).toBe(true);
  });

  it("the profile's run for a browser platform opens the gate and sends nothing", async () => {
    expect(await runQuikPassFromProfile("c1", "Ana", 2025, "taxslayer")).toBe(false);
    expect(useAutomationGate.getState().target).toEqual({ platform: "taxslayer" });
  });
});
