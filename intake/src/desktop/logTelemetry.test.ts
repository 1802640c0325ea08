import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fakeHost";
import { setLogSink } from "./logger";
import { LogTelemetry, maskLine } from "./logTelemetry";

let uninstall: () => void = () => {};
afterEach(() => {
  uninstall();
  setLogSink(undefined);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});
beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));

function hostWithLines(frontendText: string) {
  return new FakeHost({ label: "main" })
    .answer("get_access_token", "tok")
    .handle("read_sidecar_log_since", ({ request }) => {
      const { source, cursor } = request as { source: string; cursor: number | null };
      // The activation's first read (no cursor) answers the end of each file.
      if (cursor === null) return { path: source, exists: true, cursor: 100, text: "", truncated: false, rotated: false };
      const text = source === "frontend" ? frontendText : "";
      return { path: source, exists: source !== "process", cursor: 100 + text.length, text, truncated: false, rotated: false };
    });
}

function backendAnswering(statuses: number[]) {
  const bodies: unknown[] = [];
  vi.stubGlobal("fetch", vi.fn(async (_url: string, init: RequestInit) => {
    bodies.push(JSON.parse(init.body as string));
    const status = statuses.shift() ?? 200;
    return new Response(JSON.stringify(status === 200 ? { content: {} } : { detail: "no" }), { status });
  }));
  return bodies;
}

describe("log telemetry", () => {
  it("2,500 new lines upload as 2,001: the first 2,000 and the cap notice; the cursor passes them all", async () => {
    const host = hostWithLines(Array.from({ length: 2_500 }, (_, i) => `line ${i}`).join("\n") + "\n");
    uninstall = host.install();
    const bodies = backendAnswering([200]);
    const telemetry = new LogTelemetry({ deviceId: "d1", platform: "desktop" });
    await telemetry.flush();
    telemetry.stop();
    const sent = bodies[0] as { lines: string[]; cursor: Record<string, number>; platform: string; deviceId: string };
    expect(sent.lines).toHaveLength(2_001);
    expect(sent.lines[2_000]).toBe("[telemetry] 500 further line(s) dropped — batch capped at 2000");
    expect(sent.platform).toBe("desktop");
    expect(telemetry.cursor.frontendByte).toBeGreaterThan(100);
    // Started at the end: the reads after activation went from each file's end, not from byte 0.
    const cursors = host.callsOf("read_sidecar_log_since").map((c) => (c.args.request as { cursor: number | null }).cursor);
    expect(cursors).toEqual([null, null, null, null, 100, 100, 100, 100]);
  });

  it("one 403 suspends at once; the cursor does not move", async () => {
    uninstall = hostWithLines("a\n").install();
    backendAnswering([403]);
    const telemetry = new LogTelemetry({ deviceId: null, platform: "desktop" });
    await telemetry.flush();
    expect(telemetry.suspended).toBe(true);
    expect(telemetry.failureCount).toBe(1);
    expect(telemetry.cursor.frontendByte).toBe(100);
    await telemetry.flush();
    telemetry.stop();
    expect(vi.mocked(fetch)).toHaveBeenCalledTimes(1);
  });

  it("four failures in a row suspend; a 5xx alone schedules a retry", async () => {
    uninstall = hostWithLines("a\n").install();
    backendAnswering([500, 500, 500, 500]);
    const telemetry = new LogTelemetry({ deviceId: null, platform: "desktop" });
    for (let i = 0; i < 4; i += 1) {
      expect(telemetry.suspended).toBe(false);
      await telemetry.flush();
    }
    telemetry.stop();
    expect(telemetry.suspended).toBe(true);
    expect(telemetry.failureCount).toBe(4);
  });

  it.each([
    ["SSN 123-45-6789 in a line", "SSN ***-**-**** in a line"],
    ["ein 123456789 and 1234567890", "ein ********* and 1234567890"],
    ["Authorization: Bearer abc.DEF-123==", "Authorization: Bearer [redacted]"],
  ])("masks %s", (line, masked) => {
    expect(maskLine(line)).toBe(masked);
  });
});
