import { afterEach, describe, expect, it } from "vitest";
import inventory from "./commandInventory.json";
import { SidecarUnavailableError } from "./commands";
import { browserCommandNames } from "./browserCommands";
import { deviceCommandNames } from "./deviceCommands";
import { signInCommandNames } from "./desktopToken";
import { drakeDocumentsCommandNames } from "./drakeDocumentsCommands";
import { logCommandNames } from "./logCommands";
import { notificationCommandNames } from "./notificationCommands";
import { overlayCommandNames } from "./overlayCommands";
import { overlayReviewCommandNames } from "./overlayReviewCommands";
import { runCommandNames } from "./runCommands";
import { screenshotCommandNames } from "./screenshotCommands";
import { windowSnapCommandNames } from "./windowSnapCommands";
import { documentDropWindowCommandNames } from "./documentDrop/documentDropWindowCommands";
import { documentDropWorkflowCommandNames } from "./documentDrop/documentDropWorkflowCommands";
import * as run from "./runCommands";
import * as device from "./deviceCommands";
import * as overlay from "./overlayCommands";
import * as overlayReview from "./overlayReviewCommands";
import * as logs from "./logCommands";
import * as browser from "./browserCommands";
import * as ddWindow from "./documentDrop/documentDropWindowCommands";
import { FakeHost } from "../testing/fakeHost";

// The names each family's wrappers may call, as the modules declare them.
const families: Record<keyof typeof inventory.called, readonly string[]> = {
  shell: ["log_frontend", "webview_mounted", ...screenshotCommandNames, ...logCommandNames],
  signIn: signInCommandNames,
  device: deviceCommandNames,
  run: runCommandNames,
  overlay: overlayCommandNames,
  overlayReview: overlayReviewCommandNames,
  notification: notificationCommandNames,
  windowSnap: windowSnapCommandNames,
  documentDropWindow: documentDropWindowCommandNames,
  documentDropWorkflow: documentDropWorkflowCommandNames,
  browser: browserCommandNames,
  drakeDocuments: drakeDocumentsCommandNames,
};

describe("command inventory", () => {
  it("lists exactly the commands the wrappers call, 96 in all, none of them among the 16 unused", () => {
    for (const [family, names] of Object.entries(families)) {
      expect([...names].sort(), family).toEqual([...inventory.called[family as keyof typeof families]].sort());
    }
    const called = Object.values(inventory.called).flat();
    expect(called).toHaveLength(96);
    expect(new Set(called).size).toBe(96);
    expect(inventory.unused).toHaveLength(16);
    expect(called.filter((name) => inventory.unused.includes(name))).toEqual([]);
  });
});

describe("outside the host", () => {
  it.each([
    ["start_sidecar", () => run.startSidecar()],
    ["register_device", () => device.registerDevice()],
    ["show_run_overlay", () => overlay.showRunOverlay()],
    ["read_sidecar_log_since", () => logs.readSidecarLogSince("host", null)],
    ["get_document_drop_settings", () => ddWindow.getDocumentDropSettings()],
    ["pick_client_folders", () => browser.pickClientFolders()],
    ["save_blob_to_disk", () => browser.saveBlobToDisk(new Uint8Array(1), "a.pdf")],
    ["read_pasted_files", () => browser.readPastedFiles()],
  ])("%s throws SidecarUnavailableError naming it", async (name, call) => {
    const failure = call();
    await expect(failure).rejects.toBeInstanceOf(SidecarUnavailableError);
    await expect(failure).rejects.toThrow(`Desktop run command "${name}" is unavailable (native shell not present)`);
  });

  it("the overlay review wrappers answer null without calling anything", async () => {
    await expect(overlayReview.getOverlayReviewTarget()).resolves.toBeNull();
    await expect(overlayReview.closeOverlayReview()).resolves.toBeNull();
  });
});

describe("sidecar status and health", () => {
  let uninstall: () => void = () => {};
  afterEach(() => uninstall());

  it.each([
    ["start_sidecar", () => run.startSidecar(), "start_sidecar returned an invalid sidecar status payload"],
    ["get_sidecar_status", () => run.getSidecarStatus(), "get_sidecar_status returned an invalid sidecar status payload"],
    ["check_sidecar_health", () => run.checkSidecarHealth(), "check_sidecar_health returned an invalid health payload"],
  ])("%s with an invalid answer fails with its text", async (command, call, text) => {
    uninstall = new FakeHost({ label: "main" }).answer(command, { running: "yes" }).install();
    await expect(call()).rejects.toThrow(text);
  });

  it("keeps the four status members and drops the rest", async () => {
    uninstall = new FakeHost({ label: "main" })
      .answer("get_sidecar_status", { running: true, port: 5000, pid: 42, healthy: true, token: "t" })
      .install();
    await expect(run.getSidecarStatus()).resolves.toEqual({ running: true, port: 5000, pid: 42, healthy: true });
  });

  it("wrappers send camelCase keys and leave omitted optional values out", async () => {
    const host = new FakeHost({ label: "main" }).answer("read_sidecar_log_since", {}).answer("write_client_notes", {});
    uninstall = host.install();
    await logs.readSidecarLogSince("sidecar", null);
    await run.writeClientNotes({ clientId: "c1", taxYear: 2025, notes: [] });
    expect(host.calls.map((c) => c.args)).toEqual([
      { request: { source: "sidecar", cursor: null } },
      { clientId: "c1", taxYear: 2025, notes: [], notesTarget: "return_notes" },
    ]);
  });
});
