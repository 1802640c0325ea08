import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../testing/fakeHost";
import { setLogSink, type LogLine } from "../logger";
import { listenDocumentDrop } from "./documentDropEvents";
import { getManagerSnapshot } from "./documentDropWindowCommands";
import { traySnapshotSchema } from "./documentDropWindowSchemas";
import { continueBatch } from "./documentDropWorkflowCommands";
import { batchSnapshotSchema, batchSummarySchema, destinationSchema } from "./documentDropWorkflowSchemas";

// The host writes these snapshots in its own tests; page and host must agree on every one.
const goldenDir = join(__dirname, "../../../../host/tests/unit/golden/document_drop");
const goldens = readdirSync(goldenDir)
  .filter((name) => name.startsWith("snapshot_") && name.endsWith(".json"))
  .map((name) => [name, JSON.parse(readFileSync(join(goldenDir, name), "utf8"))] as const);
const sample = goldens.find(([name]) => name === "snapshot_handed_off.json")![1];

const tenant = {
  accountId: "", businessId: "", businessName: "", userEmail: "", signedOut: true, parked: false,
  pendingReviewCount: 0, pendingQueuedCount: 0,
};
const tray = { pendingReviewCount: 1, needsAttention: false, monitoring: "watching", enabled: true };
const summary = {
  localBatchId: "aaaaaaaa-1111-4111-8111-000000000001", lifecycleState: "collecting", revision: 1, fileCount: 1,
  selectedCount: 1, needsAttentionCount: 0, displayGroupNumber: 1, createdAt: "1700000000000",
};

describe("batch snapshot contract", () => {
  it("the host's golden snapshots pass", () => {
    expect(goldens.length).toBeGreaterThanOrEqual(10);
    for (const [name, snapshot] of goldens) {
      const parsed = batchSnapshotSchema.safeParse(snapshot);
      expect(parsed.success, `${name}: ${parsed.error?.message}`).toBe(true);
    }
  });

  it.each([
    ["contract version 4", { ...sample, contractVersion: 4 }],
    ["an extra member", { ...sample, extra: 1 }],
    ["a null optional member", { ...sample, shortBatchId: null }],
    ["a lower-case short id", { ...sample, shortBatchId: "ab12cd" }],
    ["a short checksum", { ...sample, logicalDocuments: [{ ...sample.logicalDocuments[0], logicalDocument: { ...sample.logicalDocuments[0].logicalDocument, checksumSha256: "ab12" } }] }],
    ["an identifier that is not a UUID", { ...sample, localBatchId: "aaaaaaaa-1111-0111-8111-000000000001" }],
  ])("fails with %s", (_, value) => {
    expect(batchSnapshotSchema.safeParse(value).success).toBe(false);
  });

  it.each([
    ["tax year 1999 fails", { mode: "existing_client", clientId: "c1", taxYear: 1999 }, false],
    ["an empty client e-mail passes", { mode: "existing_client", clientId: "c1", taxYear: 2025, clientEmail: "" }, true],
    ["new client with a member fails", { mode: "new_client", clientId: "c1" }, false],
  ])("destination: %s", (_, value, ok) => {
    expect(destinationSchema.safeParse(value).success).toBe(ok);
  });

  it("the all-zero and all-f identifiers, an empty action list and a plain-text summary short id pass", () => {
    const syncIssue = { code: "unknown", acknowledgedCount: 0, totalCount: 1, allowedActions: [] };
    expect(batchSnapshotSchema.safeParse({ ...sample, correlationId: "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", syncIssue }).success).toBe(true);
    expect(batchSnapshotSchema.safeParse({ ...sample, candidateGroupId: "00000000-0000-0000-0000-000000000000" }).success).toBe(true);
    expect(batchSummarySchema.safeParse({ ...summary, shortBatchId: "ab12cd" }).success).toBe(true);
  });

  it("tray snapshots: an absent tenant passes, a null one fails, empty tenant texts pass", () => {
    expect(traySnapshotSchema.safeParse(tray).success).toBe(true);
    expect(traySnapshotSchema.safeParse({ ...tray, activeTenant: null }).success).toBe(false);
    expect(traySnapshotSchema.safeParse({ ...tray, activeTenant: tenant }).success).toBe(true);
  });

  it("tray snapshots: the host's conditions and left-out files pass, unknown words fail", () => {
    const skippedFiles = [{ path: ".a.pdf", reason: "hidden_name" }];
    expect(traySnapshotSchema.safeParse({ ...tray, condition: "disk_full", skippedFiles, skippedFileCount: 3 }).success).toBe(true);
    expect(traySnapshotSchema.safeParse({ ...tray, condition: "on_fire" }).success).toBe(false);
    expect(traySnapshotSchema.safeParse({ ...tray, skippedFiles: [{ path: ".a.pdf", reason: "ugly" }] }).success).toBe(false);
    expect(traySnapshotSchema.safeParse({ ...tray, condition: null }).success).toBe(false);
  });
});

describe("where the contracts apply", () => {
  let uninstall: () => void = () => {};
  afterEach(() => {
    uninstall();
    setLogSink(undefined);
    vi.restoreAllMocks();
  });

  it("an invalid event payload is logged and dropped; a valid one is delivered", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const host = new FakeHost({ label: "document-drop" });
    uninstall = host.install();
    const lines: LogLine[] = [];
    setLogSink((line) => lines.push(line));
    const trayEvents: unknown[] = [];
    const login: unknown[] = [];
    await listenDocumentDrop("tray-state", (payload) => trayEvents.push(payload));
    await listenDocumentDrop("login-open", (payload) => login.push(payload));

    host.emit("document-drop://tray-state", { snapshot: { ...tray, activeTenant: null } });
    host.emit("document-drop://tray-state", { snapshot: { pendingReviewCount: 0, needsAttention: false, monitoring: "paused", enabled: true } });
    host.emit("document-drop://login-open", null);
    host.emit("document-drop://login-open", {});

    expect(trayEvents).toHaveLength(1);
    expect(login).toEqual([{}]);
    expect(lines.map((l) => [l.module, l.message])).toEqual([
      ["desktopTransport", "Invalid document-drop tray-state payload"],
      ["desktopTransport", "Invalid document-drop login-open payload"],
    ]);
  });

  it("a mutation answer that fails its contract fails the command; a read that fails, fails the read", async () => {
    const host = new FakeHost({ label: "document-drop" })
      .answer("continue_document_drop_batch", { snapshot: { ...sample, contractVersion: 4 } })
      .answer("get_document_drop_manager_snapshot", { needsReview: [summary], savedForLater: [], queued: [] });
    uninstall = host.install();
    await expect(continueBatch({ localBatchId: sample.localBatchId, expectedRevision: 3 })).rejects.toThrow();
    expect(host.callsOf("continue_document_drop_batch")[0].args).toEqual({
      request: { localBatchId: sample.localBatchId, expectedRevision: 3 },
    });
    await expect(getManagerSnapshot()).rejects.toThrow();
  });
});
