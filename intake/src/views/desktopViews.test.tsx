import { QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWindowQueryClient } from "../App";
import { useDesktopConnectionStore } from "../desktop/connection";
import { STOPPED_SIDECAR } from "../desktop/runCommands";
import { setLogSink } from "../desktop/logger";
import { FakeHost } from "../testing/fakeHost";
import AppUpdateBanner from "./appUpdate";
import DiagnosticsFooter from "./diagnostics";
import SidecarLogViewer from "./sidecarLogViewer";
import { resetPendingUpdate } from "../desktop/updaterCommands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let uninstall: () => void = () => {};
let client = createWindowQueryClient();

async function render(element: React.ReactElement): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  client = createWindowQueryClient();
  await act(async () => root!.render(<QueryClientProvider client={client}>{element}</QueryClientProvider>));
  return container;
}

const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: { ok: true } }), { status: 200 })));
  useDesktopConnectionStore.setState({ connectionStatus: "disconnected", sidecar: STOPPED_SIDECAR });
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  uninstall();
  setLogSink(undefined);
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function footerHost() {
  return new FakeHost({ label: "main" })
    .answer("get_sidecar_status", STOPPED_SIDECAR)
    .answer("get_device_info", { deviceId: "d1", appVersion: "0.27.39", os: "windows", osVersion: "unknown", computerName: null })
    .answer("get_access_token", "tok");
}

describe("status footer", () => {
  it("register_device failing leaves the connection disconnected, starts no sidecar, refetches nothing", async () => {
    const host = footerHost().fail("register_device", { kind: "Device", message: "Device not initialized — login first" });
    uninstall = host.install();
    await render(<DiagnosticsFooter />);
    await vi.waitFor(() => expect(host.callsOf("register_device")).toHaveLength(1));
    await settle();
    expect(useDesktopConnectionStore.getState().connectionStatus).toBe("disconnected");
    expect(host.callsOf("start_sidecar")).toHaveLength(0);
    expect(host.callsOf("get_device_info")).toHaveLength(1);
  });

  it("with the sidecar stopped Drake is unknown (amber), check_drake_window is not asked, one bar with the back end up", async () => {
    const host = footerHost()
      .answer("register_device", null)
      .fail("start_sidecar", { kind: "Sidecar", message: "no sidecar" });
    uninstall = host.install();
    const container = await render(<DiagnosticsFooter />);
    await vi.waitFor(() => expect(host.callsOf("start_sidecar")).toHaveLength(1));
    await vi.waitFor(() => expect(container.querySelector("[data-signal]")?.getAttribute("data-signal")).toBe("one"));
    expect(container.querySelector('[data-indicator="drake"] [data-level]')?.getAttribute("data-level")).toBe("partial");
    expect(host.callsOf("check_drake_window")).toHaveLength(0);
    expect(container.textContent).toContain("App v0.27.39");
  });

  it("an invalid sidecar-status event is ignored and the store keeps its value", async () => {
    const host = footerHost().answer("register_device", null).fail("start_sidecar", "x");
    uninstall = host.install();
    await render(<DiagnosticsFooter />);
    await vi.waitFor(() => expect(host.listenerCount("sidecar-status")).toBe(1));
    await settle();
    host.emit("sidecar-status", { running: true, port: "5000", pid: 1, healthy: true });
    expect(useDesktopConnectionStore.getState().sidecar).toEqual(STOPPED_SIDECAR);
    host.emit("sidecar-status", { running: true, port: 5000, pid: 1, healthy: false });
    expect(useDesktopConnectionStore.getState().sidecar.port).toBe(5000);
  });
});

describe("log viewer", () => {
  it("Clear discards the next chunk and shows the one after", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let n = 0;
    const host = new FakeHost({ label: "sidecar-log-viewer" })
      .answer("get_sidecar_log_paths", { sidecarLogPath: "/logs/s.log", processLogPath: null })
      .handle("read_sidecar_log_since", () => {
        n += 1;
        return { path: "/logs/s.log", exists: true, cursor: n * 10, text: `chunk${n}\n`, truncated: false, rotated: false };
      });
    uninstall = host.install();
    const container = await render(<SidecarLogViewer />);
    const text = () => container.querySelector("[data-log-text]")!.textContent;
    await vi.waitFor(() => expect(text()).toContain("chunk1"));
    const clear = [...container.querySelectorAll("button")].find((b) => b.textContent === "Clear")!;
    await act(async () => clear.click());
    await act(async () => vi.advanceTimersByTime(500));
    await vi.waitFor(() => expect(n).toBe(2));
    expect(text()).not.toContain("chunk2");
    await act(async () => vi.advanceTimersByTime(500));
    await vi.waitFor(() => expect(text()).toContain("chunk3"));
    expect(host.callsOf("read_sidecar_log_since").map((c) => (c.args.request as { cursor: unknown }).cursor)).toEqual([null, 10, 20]);
  });
});

describe("update banner", () => {
  it("a dismissed 1.2.3 stays hidden when found again; 1.2.4 shows", async () => {
    resetPendingUpdate();
    let version = "1.2.3";
    const host = new FakeHost({ label: "main" })
      .handle("plugin:updater|check", () => ({ rid: 1, version, currentVersion: "0.27.39", notes: "" }))
      .answer("get_run_status", { state: "idle" });
    uninstall = host.install();
    const container = await render(<AppUpdateBanner />);
    await vi.waitFor(() => expect(container.textContent).toContain("Update available — version 1.2.3"));
    await act(async () => (container.querySelector('[aria-label="Dismiss update"]') as HTMLButtonElement).click());
    expect(container.querySelector("[data-slot=appUpdate]")).toBeNull();
    await act(async () => client.refetchQueries({ queryKey: ["desktopAppUpdate"] }));
    expect(container.querySelector("[data-slot=appUpdate]")).toBeNull();
    version = "1.2.4";
    await act(async () => client.refetchQueries({ queryKey: ["desktopAppUpdate"] }));
    await vi.waitFor(() => expect(container.textContent).toContain("Update available — version 1.2.4"));
    expect(host.callsOf("plugin:updater|check")).toHaveLength(3);
  });

  it("while a run is live the install is disabled with its reason", async () => {
    resetPendingUpdate();
    const host = new FakeHost({ label: "main" })
      .answer("plugin:updater|check", { rid: 1, version: "2.0.0", currentVersion: "0.27.39", notes: "" })
      .answer("get_run_status", { state: "running" });
    uninstall = host.install();
    const container = await render(<AppUpdateBanner />);
    await vi.waitFor(() => expect(container.textContent).toContain("Finish or cancel the Quik-Pass run first"));
    const install = [...container.querySelectorAll("button")].find((b) => b.textContent === "Install & Restart")!;
    expect(install.disabled).toBe(true);
  });
});
