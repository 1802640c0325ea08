import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogSource, SidecarLogChunk } from "../logCommands";
import { groupByTimestep, parseLogLine, RunLogUploader, type LogGroup } from "./runLogUpload";

const FLUSH = "2026-03-01T12:00:00.000Z";

describe("log lines", () => {
  it.each([
    ["2026-03-01T09:15:02.123456+02:00 lumenook_desktop_lib::sidecar WARN sidecar slow", "2026-03-01T07:15:02.123Z", "WARNING"],
    ["2026-03-01T09:15:02Z  INFO started", "2026-03-01T09:15:02.000Z", "INFO"],
    ["2026-03-01T09:15:02-0500 TRACE x", "2026-03-01T14:15:02.000Z", "DEBUG"],
    ["2026-03-01T09:15:02.5Z app CRITICAL boom", "2026-03-01T09:15:02.500Z", "ERROR"],
    ["something went error-prone: ERROR here", FLUSH, "ERROR"],
    ["warn: a Warn word", FLUSH, "WARNING"],
    ["plain line", FLUSH, "INFO"],
    ["2026-13-45T99:99:99Z INFO bad date", FLUSH, "INFO"],
  ])("%s", (line, timestamp, level) => {
    expect(parseLogLine(line, "host", FLUSH)).toEqual({ timestamp, level, message: line, origin: "host" });
  });

  it("a marker with the token none starts a group without timestep", () => {
    const e = (t: string, m: string) => parseLogLine(`2026-03-01T10:00:0${t}Z INFO ${m}`, "sidecar", FLUSH);
    const { groups, lastTimestep } = groupByTimestep([e("3", "[timestep-boundary] id=none"), e("1", "a"), e("2", "[timestep-boundary] id=t2 next")], null);
    expect(groups.map((g) => [g.timestepId, g.entries.length])).toEqual([[null, 1], ["t2", 1], [null, 1]]);
    expect(lastTimestep).toBeNull();
  });
});

describe("run log upload", () => {
  let files: Record<LogSource, string>;
  let posts: { runId: string; group: LogGroup }[];
  let failPost: number | null;
  const reads: { source: LogSource; cursor: number | null }[] = [];
  const uploader = () => new RunLogUploader({
    read: async (source, cursor): Promise<SidecarLogChunk> => {
      reads.push({ source, cursor });
      const text = files[source];
      if (text === undefined) return { path: "", exists: false, cursor: cursor ?? 0, text: "", truncated: false, rotated: false };
      const from = cursor ?? 0;
      return { path: "", exists: true, cursor: text.length, text: text.slice(from), truncated: false, rotated: false };
    },
    post: async (runId, group) => {
      if (failPost !== null && posts.length === failPost) {
        failPost = null;
        throw new Error("503");
      }
      posts.push({ runId, group });
    },
    now: () => new Date(FLUSH),
  });

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    files = { sidecar: "2026-03-01T10:00:00Z INFO old line\n", host: "", process: undefined as unknown as string, frontend: "" };
    posts = [];
    failPost = null;
    reads.length = 0;
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("lines before and after a t2 marker go out as two posts; older lines and missing files send nothing", async () => {
    const up = uploader();
    await up.recordPositions();
    files.sidecar += "2026-03-01T10:00:01Z INFO before\n2026-03-01T10:00:02Z INFO [timestep-boundary] id=t2\n2026-03-01T10:00:03Z INFO after\n";
    up.follow("r1", "running");
    up.follow("r1", "completed");
    await up.idle();
    expect(posts.map((p) => [p.runId, p.group.timestepId, p.group.entries.map((e) => e.message.slice(21))])).toEqual([
      ["r1", null, ["INFO before"]],
      ["r1", "t2", ["INFO [timestep-boundary] id=t2", "INFO after"]],
    ]);
    expect(reads.filter((r) => r.source === "process").map((r) => r.cursor)).toEqual([null, 0]);
  });

  it("a failed second post re-sends nothing already posted on the next flush", async () => {
    const up = uploader();
    await up.recordPositions();
    files.sidecar += "2026-03-01T10:00:01Z INFO a\n2026-03-01T10:00:02Z INFO [timestep-boundary] id=t2\n";
    failPost = 1;
    up.follow("r1", "running");
    await vi.advanceTimersByTimeAsync(30_000);
    await up.idle();
    expect(posts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    await up.idle();
    expect(posts.map((p) => p.group.timestepId)).toEqual([null, "t2"]);
  });

  it("a run without recorded positions uploads from the start; the final flush happens once", async () => {
    const up = uploader();
    up.follow("r1", "running");
    up.follow("r1", "completed");
    up.follow("r1", "completed");
    await up.idle();
    expect(posts).toHaveLength(1);
    expect(posts[0].group.entries.map((e) => e.message)).toEqual(["2026-03-01T10:00:00Z INFO old line"]);
  });
});
