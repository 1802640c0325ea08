import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callHostCommand, commandErrorText, SidecarUnavailableError } from "./commands";
import { reportWebviewMounted } from "./diagnosticsCommands";
import { currentWindowLabel, isDesktopHost, listen } from "./host";
import { Logger, rootLogger, setLogErrorHook, setLogSink } from "./logger";
import { registerDesktopLogForwarding } from "./transportLogger";

type Call = { command: string; args: unknown };

function installHost(label: string | undefined, answer: (call: Call) => Promise<unknown> = async () => null) {
  const calls: Call[] = [];
  window.__LUMENOOK_DESKTOP__ = {
    windowLabel: label,
    invoke: (command, args) => {
      calls.push({ command, args });
      return answer({ command, args });
    },
    listen: async () => () => {},
  };
  return calls;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  delete window.__LUMENOOK_DESKTOP__;
  setLogSink(undefined);
  setLogErrorHook(undefined);
  vi.restoreAllMocks();
});

describe("host presence and label", () => {
  it.each([
    { label: "run-overlay", present: true, expected: "run-overlay" },
    { label: "", present: true, expected: undefined },
    { label: undefined, present: true, expected: undefined },
    { label: undefined, present: false, expected: undefined },
  ])("label $label (host present: $present)", ({ label, present, expected }) => {
    if (present) installHost(label);
    expect(isDesktopHost()).toBe(present);
    expect(currentWindowLabel()).toBe(expected);
  });

  it("a subscription outside the host does nothing and its unsubscribe does nothing", async () => {
    const unlisten = await listen("sidecar-status", () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe("callHostCommand", () => {
  const failure = (name: string) => `Run command "${name}" failed`;

  it("refuses outside the host before calling anything", async () => {
    const call = callHostCommand(failure, "get_run_status");
    await expect(call).rejects.toBeInstanceOf(SidecarUnavailableError);
    await expect(call).rejects.toThrow('Desktop run command "get_run_status" is unavailable (native shell not present)');
  });

  it("answers the host's value and passes the call's arguments", async () => {
    const calls = installHost("main", async () => ({ running: false }));
    await expect(callHostCommand(failure, "get_sidecar_status", { a: 1 })).resolves.toEqual({ running: false });
    expect(calls).toEqual([{ command: "get_sidecar_status", args: { a: 1 } }]);
  });

  it("logs a rejection once under the family's text and passes the same value on", async () => {
    const rejected = { kind: "Sidecar", message: "The sidecar is not running." };
    installHost("main", () => Promise.reject(rejected));
    const lines: unknown[] = [];
    setLogSink((line) => lines.push(line));
    const caught = await callHostCommand(failure, "cancel_run").catch((value: unknown) => value);
    expect(caught).toBe(rejected);
    expect(lines).toEqual([
      { level: "error", module: "desktopTransport", message: 'Run command "cancel_run" failed', extras: [rejected] },
    ]);
  });
});

describe("log forwarding", () => {
  it("forwards one line with its extra values formatted into the message", async () => {
    const calls = installHost("run-overlay");
    registerDesktopLogForwarding();
    const error = new TypeError("bad value");
    error.stack = "TypeError: bad value\n    at here";
    new Logger("support").warn("Upload failed", error, "retrying", 3);
    rootLogger.info("[Request] GET: https://api.example/x");
    await flush();
    expect(calls).toEqual([
      {
        command: "log_frontend",
        args: {
          level: "warn",
          scope: "support",
          message: "Upload failed TypeError: bad value — TypeError: bad value\n    at here retrying 3",
        },
      },
      { command: "log_frontend", args: { level: "info", scope: "app", message: "[Request] GET: https://api.example/x" } },
    ]);
  });

  it("before a sink is installed, info lines go nowhere and warnings reach the console only", async () => {
    const calls = installHost("main");
    new Logger("theme").info("quiet");
    new Logger("theme").warn("loud", { a: 1 });
    await flush();
    expect(calls).toEqual([]);
    expect(console.warn).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith("[WARN] [theme] loud", { a: 1 });
  });

  it("a failing forward and a failing error hook are ignored", async () => {
    installHost("document-drop", () => Promise.reject(new Error("host gone")));
    registerDesktopLogForwarding();
    setLogErrorHook(() => {
      throw new Error("hook failed");
    });
    expect(() => rootLogger.error("boom")).not.toThrow();
    await flush();
    expect(console.error).toHaveBeenCalledWith("[ERROR] boom");
  });
});

describe("reportWebviewMounted", () => {
  it.each([
    { label: "sidecar-log-viewer", sent: "sidecar-log-viewer" },
    { label: undefined, sent: "main" },
  ])("reports $sent for label $label", async ({ label, sent }) => {
    const calls = installHost(label);
    await reportWebviewMounted();
    expect(calls).toEqual([{ command: "webview_mounted", args: { label: sent } }]);
  });

  it("ignores a failing host and does nothing outside the host", async () => {
    installHost("main", () => Promise.reject({ kind: "Internal", message: "x" }));
    await expect(reportWebviewMounted()).resolves.toBeUndefined();
    delete window.__LUMENOOK_DESKTOP__;
    await expect(reportWebviewMounted()).resolves.toBeUndefined();
  });
});

describe("commandErrorText", () => {
  it.each([
    [{ kind: "SidecarBusy", message: " Another step runs. " }, "Drake is busy with another automation step — wait a few seconds and try again. Another step runs."],
    [{ kind: "Auth", message: "" }, "Lumenook couldn't confirm your sign-in."],
    [{ kind: "Other", message: "Plain." }, "Fallback. Plain."],
    [{ kind: "toString", message: "Inherited names are not kinds." }, "Fallback. Inherited names are not kinds."],
    [new Error(" thrown "), "thrown"],
    ["  text  ", "text"],
    [{ message: "no kind" }, "Fallback."],
    [null, "Fallback."],
  ])("%j", (error, expected) => {
    expect(commandErrorText(error, "Fallback.")).toBe(expected);
  });

  it("answers the message alone when the fallback sentence is empty", () => {
    expect(commandErrorText({ kind: "Other", message: "Only this." }, "")).toBe("Only this.");
  });
});
