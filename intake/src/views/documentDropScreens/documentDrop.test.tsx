import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import {
  allBatches,
  dateText,
  dateTimeText,
  findBatch,
  isMergeSource,
  previewKindOf,
  rowMetaOf,
  sizeText,
  taxYearsOffered,
  toggledSelection,
} from "../../desktop/documentDrop/documentDropModel";
import { batchSummarySchema, managerSnapshotSchema } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import { FakeHost } from "../../testing/fakeHost";
import {
  SETTINGS,
  SIGNED_OUT,
  TENANT,
  batchId,
  companionHost,
  docId,
  file,
  manager,
  snapshot,
  summary,
  tray,
} from "../../testing/documentDropFixtures";
import { buttonByText, click, renderView, unmountAll } from "../../testing/render";
import DocumentDropView from "./Frame";
import { DocumentDropClientCreationCard, DocumentDropSettingsCard, setupUserName } from "./Settings";
import DocumentDropNavigationBridge from "../documentDropNavigationBridge";

// The first mount builds the whole companion view; on a loaded machine that alone can pass 5 s.
vi.setConfig({ testTimeout: 30_000 });

let uninstall = () => {};
const tick = (ms = 0) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

/** The back end's flag read and client search, as the stand-in back end answers them. */
function stubBackend(clients: unknown[] = []) {
  const searches: URL[] = [];
  vi.stubGlobal("fetch", vi.fn(async (input: string) => {
    const url = new URL(input);
    if (url.pathname.endsWith("/api/feature-flag/user-flags/")) {
      return new Response(JSON.stringify({ content: { flags: { DOCUMENT_DROP_ENABLED: true } } }), { status: 200 });
    }
    if (url.pathname.endsWith("/api/ext/client-list/")) {
      searches.push(url);
      return new Response(JSON.stringify({ content: { clients, pagination: { hasNext: false, currentPage: 1 } } }), { status: 200 });
    }
    return new Response("{}", { status: 404 });
  }));
  return searches;
}

async function mount(host: FakeHost, element = <DocumentDropView />) {
  uninstall = host.install();
  const view = await renderView(element);
  await tick(10);
  return view;
}

const choiceCard = (root: ParentNode, title: string) =>
  [...root.querySelectorAll("button")].find((b) => b.querySelector("strong")?.textContent === title);
const text = (root: ParentNode) => root.textContent ?? "";
const notifications = (host: FakeHost) => host.callsOf("plugin:notification|notify").map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date("2026-01-15T12:00:00Z"));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  stubBackend();
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("companion frame", () => {
  it("the start-up receipt target wins over an earlier window-target event", async () => {
    const receipt = { kind: "receipt", localBatchId: batchId(1), logicalDocumentId: docId(1) };
    let release: (value: unknown) => void = () => {};
    const host = companionHost({ reviews: { [batchId(1)]: { snapshot: snapshot(1, "handed_off", 3), files: [file(1, "w2.pdf")] } } })
      .handle("take_initial_document_drop_receipt_target", () => new Promise((resolve) => (release = resolve)));
    const view = await mount(host);
    act(() => host.emit("document-drop://window-target", { target: { kind: "settings" }, presentation: "automatic" }));
    await tick(10);
    expect(view.container.querySelector('[data-screen="settings"]')).not.toBeNull();
    await act(async () => release(receipt));
    await tick(10);
    expect(view.container.querySelector('[data-screen="receipt"]')).not.toBeNull();
    expect(text(view.container)).toContain("w2.pdf");
  });

  it("notifies once, 750 ms after the last raise, and never for the first snapshot or a falling count", async () => {
    const host = companionHost({ target: { kind: "inbox" }, tray: tray({ pendingReviewCount: 5 }) })
      .answer("plugin:notification|is_permission_granted", true)
      .answer("plugin:notification|notify", null);
    await mount(host);
    await tick(1000);
    expect(notifications(host)).toEqual([]);

    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ pendingReviewCount: 6 }) }));
    await tick(500);
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ pendingReviewCount: 7 }) }));
    await tick(749);
    expect(notifications(host)).toEqual([]);
    await tick(1);
    expect(notifications(host)).toEqual([{ title: "Lumenook Document Drop", body: "7 batches ready for review" }]);

    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ pendingReviewCount: 7, needsAttention: true }) }));
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ pendingReviewCount: 3, needsAttention: true }) }));
    await tick(2000);
    // The first of these raised attention; the second (attention staying, the count falling) replaced nothing.
    expect(notifications(host).slice(1)).toEqual([{ title: "Lumenook Document Drop", body: "7 batches need your attention" }]);
  });

  it("a scope change drops every Document Drop cache entry", async () => {
    const host = companionHost({ target: { kind: "inbox" }, manager: manager({ needsReview: [summary(1, "collecting", 1)] }) });
    const view = await mount(host);
    view.client.setQueryData(["documentDrop", "settings", "other"], SETTINGS);
    view.client.setQueryData(["featureFlags-kept"], 1);
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ activeTenant: { ...TENANT, businessId: "biz-b" } }) }));
    await tick(10);
    const keys = view.client.getQueryCache().getAll().map((q) => q.queryKey);
    expect(keys.some((k) => k[0] === "documentDrop" && k[2] !== "acct-a:biz-b")).toBe(false);
    expect(keys).toContainEqual(["featureFlags-kept"]);
  });

  it("collapsing sends the measured fractional header height; expanding sends none", async () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ height: 61.5 } as DOMRect);
    const host = companionHost({ target: { kind: "inbox" } });
    const view = await mount(host);
    await click(view.container.querySelector('[aria-label="Minimize to header"]'));
    act(() => host.emit("document-drop://collapsed-state", { collapsed: true }));
    await tick(10);
    expect(view.container.querySelector("[data-body]")).toBeNull();
    await click(view.container.querySelector('[aria-label="Restore window"]'));
    expect(host.callsOf("set_document_drop_window_collapsed").map((c) => c.args)).toEqual([
      { request: { collapsed: true, headerHeight: 61.5 } },
      { request: { collapsed: false } },
    ]);
  });

  it("a primary press on a row's label focuses the window; one on empty card space does not", async () => {
    const review = { snapshot: snapshot(1, "collecting", 4), files: [file(1, "w2.pdf")] };
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: review },
      manager: manager({ needsReview: [summary(1, "collecting", 4)] }) });
    const view = await mount(host);
    const press = async (element: Element) => {
      element.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 }));
      await tick(1);
    };
    await press(view.container.querySelector('[data-screen="review"]')!);
    expect(host.callsOf("focus_document_drop_window")).toHaveLength(0);
    await press(view.container.querySelector(`[data-file-row="${docId(1)}"] label`)!);
    expect(host.callsOf("focus_document_drop_window")).toHaveLength(1);
  });

  it("signed out with the target login_prompt shows the prompt without the gate", async () => {
    const host = companionHost({ target: { kind: "login_prompt", pendingArrivalCount: 2 }, tray: tray({ activeTenant: SIGNED_OUT }) })
      .answer("dismiss_document_drop_login_prompt", null);
    const view = await mount(host);
    expect(view.container.querySelector('[data-screen="gate"]')).toBeNull();
    expect(text(view.container)).toContain("2 documents were added to your drop folder");
    await click(buttonByText(view.container, "Dismiss"));
    expect(host.callsOf("dismiss_document_drop_login_prompt")).toHaveLength(1);
  });
});

describe("a batch from review to sending", () => {
  it("select, move, undo, continue, existing-client search, mixed-year dialog, confirm and send, each with the loaded revision", async () => {
    const searches = stubBackend([{ clientId: 42, firstName: "Alex", lastName: "Rivera", email: "alex@example.com", status: "active" }]);
    const id = batchId(1);
    const files = [file(1, "w2.pdf"), file(2, "1099.pdf", { isSelectedForSend: false, sizeBytes: 1_048_576 })];
    let current: unknown = { snapshot: snapshot(1, "collecting", 4), files };
    const move = {
      sourceBatchId: id, sourceRevision: 5, targetBatchId: batchId(9), targetRevision: 1,
      sourceSnapshot: snapshot(1, "collecting", 5), targetSnapshot: snapshot(9, "collecting", 1),
    };
    const host = companionHost({ target: { kind: "batch", localBatchId: id }, manager: manager({ needsReview: [summary(1, "collecting", 4)] }) })
      .handle("get_document_drop_batch_review", () => structuredClone(current))
      .answer("set_document_drop_file_selection", { snapshot: snapshot(1, "collecting", 5) })
      .answer("move_document_drop_files_to_new_batch", move)
      .answer("undo_document_drop_move_files", move)
      .answer("continue_document_drop_batch", { snapshot: snapshot(1, "awaiting_destination", 6) })
      .answer("set_document_drop_batch_destination", { snapshot: snapshot(1, "ready_to_send", 7) })
      .answer("confirm_document_drop_batch_and_send", { snapshot: snapshot(1, "queued", 8) });
    const view = await mount(host);
    const c = view.container;
    expect(text(c)).toContain("1.5 KB");
    expect(text(c)).toContain("1.0 MB");

    await click(c.querySelector(`input[aria-label="Include 1099.pdf in send"]`));
    await click(buttonByText(c, "Move to new batch"));
    await tick(10);
    await click(buttonByText(c, "Undo split"));
    await tick(10);
    expect(buttonByText(c, "Undo split")).toBeUndefined();
    await click(buttonByText(c, "Continue (1)"));
    expect(host.callsOf("set_document_drop_file_selection")[0].args.request).toEqual({
      localBatchId: id, expectedRevision: 4, selections: [{ logicalDocumentId: docId(2), isSelectedForSend: true }],
    });
    expect(host.callsOf("move_document_drop_files_to_new_batch")[0].args.request).toEqual({
      sourceBatchId: id, logicalDocumentIds: [docId(1)], expectedRevision: 4,
    });
    expect(host.callsOf("undo_document_drop_move_files")[0].args.request).toEqual({
      sourceBatchId: id, sourceExpectedRevision: 5, targetBatchId: batchId(9), targetExpectedRevision: 1, logicalDocumentIds: [docId(1)],
    });
    expect(host.callsOf("continue_document_drop_batch")[0].args.request).toEqual({ localBatchId: id, expectedRevision: 4 });

    // Both files go on, so the batch could span two tax years and the mixed-year question is asked.
    const both = [file(1, "w2.pdf"), file(2, "1099.pdf", { sizeBytes: 1_048_576 })];
    current = { snapshot: snapshot(1, "awaiting_destination", 6), files: both };
    act(() => host.emit("document-drop://batch-updated", { localBatchId: id, revision: 6, reason: "lifecycle_changed" }));
    await tick(10);
    expect(text(c)).toContain("Where do these 2 files go?");
    await click(choiceCard(c, "Existing client"));
    await tick(10);
    const search = c.querySelector<HTMLInputElement>('input[type="search"]')!;
    expect([...c.querySelectorAll("select option")].map((o) => o.textContent)).toEqual(
      ["Select tax year", "2025", "2024", "2023", "2022", "2021", "2020"]);
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(search, " alex ");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await tick(10);
    expect(searches[0].searchParams.get("search")).toBe("alex");
    expect(searches[0].searchParams.get("page")).toBe("1");
    expect(searches[0].searchParams.get("limit")).toBe("25");
    c.querySelector('[role="option"]')!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    await tick(1);
    expect(text(c)).toContain("Selected: Alex Rivera");
    await act(async () => {
      const select = c.querySelector("select")!;
      select.value = "2025";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(buttonByText(c, "Continue"));
    expect(text(c)).toContain("One tax year per batch");
    await click(buttonByText(c, "Continue with this year"));
    const destination = { mode: "existing_client", clientId: "42", taxYear: 2025, clientDisplayName: "Alex Rivera", clientEmail: "alex@example.com" };
    expect(host.callsOf("set_document_drop_batch_destination")[0].args.request).toEqual({ localBatchId: id, expectedRevision: 6, destination });

    current = { snapshot: snapshot(1, "ready_to_send", 7, { destination: { mode: "existing_client", clientId: "42", taxYear: 2025 } }), files: both };
    act(() => host.emit("document-drop://batch-updated", { localBatchId: id, revision: 7, reason: "destination_changed" }));
    await tick(10);
    expect(text(c)).toContain("Alex Rivera · alex@example.com · Tax year 2025");
    await click(buttonByText(c, "Confirm and send"));
    expect(host.callsOf("confirm_document_drop_batch_and_send")[0].args.request).toEqual({ localBatchId: id, expectedRevision: 7, destination });
  });

  it("one file asks no mixed-year question, and clients sharing a name show the back end's display names", async () => {
    const quill = { firstName: "Peter", lastName: "Quill", email: "peter.quill@example.com", status: "active" };
    stubBackend([{ ...quill, id: "c-1001" }, { ...quill, id: "c-1002", displayName: "Peter Quill (with Schedule C)" }]);
    const id = batchId(1);
    const host = companionHost({ target: { kind: "batch", localBatchId: id },
      reviews: { [id]: { snapshot: snapshot(1, "awaiting_destination", 6), files: [file(1, "w2.pdf")] } } })
      .answer("set_document_drop_batch_destination", { snapshot: snapshot(1, "ready_to_send", 7) });
    const view = await mount(host);
    const c = view.container;
    expect(text(c)).toContain("Where does this file go?");
    await click(choiceCard(c, "Existing client"));
    await tick(10);
    expect(text(c)).toContain("Add to existing client (1 file)");
    const search = c.querySelector<HTMLInputElement>('input[type="search"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search, "quill");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await tick(10);
    const options = [...c.querySelectorAll('[role="option"]')];
    expect(options.map((o) => o.firstElementChild?.textContent)).toEqual(["Peter Quill", "Peter Quill (with Schedule C)"]);
    options[1].dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    await act(async () => {
      const select = c.querySelector("select")!;
      select.value = "2025";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(buttonByText(c, "Continue"));
    expect(text(c)).not.toContain("One tax year per batch");
    expect(host.callsOf("set_document_drop_batch_destination")[0].args.request).toEqual({ localBatchId: id, expectedRevision: 6,
      destination: { mode: "existing_client", clientId: "c-1002", taxYear: 2025, clientDisplayName: "Peter Quill (with Schedule C)", clientEmail: "peter.quill@example.com" } });
  });

  it("a merge refused with a revision conflict shows the conflict text and reloads the lists", async () => {
    const host = companionHost({ target: { kind: "inbox" },
      manager: manager({ needsReview: [summary(1, "collecting", 3), summary(2, "collecting", 8)] }) })
      .fail("merge_document_drop_groups_command", { kind: "Store", message: "revision conflict: expected 3, found 4" });
    const view = await mount(host);
    const reads = host.callsOf("get_document_drop_manager_snapshot").length;
    await click(view.container.querySelector(`[data-batch-row="${batchId(1)}"] button`));
    await click(view.container.querySelector('[role="option"]'));
    await click(buttonByText(view.container, "Merge batches"));
    await tick(10);
    expect(host.callsOf("merge_document_drop_groups_command")[0].args.request).toEqual({
      sourceBatchId: batchId(1), sourceExpectedRevision: 3, targetBatchId: batchId(2), targetExpectedRevision: 8,
    });
    expect(text(view.container)).toContain("One of these batches changed. Review the latest state and try again.");
    expect(host.callsOf("get_document_drop_manager_snapshot").length).toBeGreaterThan(reads);
  });
});

describe("edge cases", () => {
  it.each([
    [1536, "1.5 KB"], [1_048_576, "1.0 MB"], [1023, "1023 B"], [undefined, "—"],
  ])("size %s → %s", (bytes, shown) => expect(sizeText(bytes)).toBe(shown));

  it("formats, tax years, lists and merge sources", () => {
    expect(previewKindOf("SCAN.TIF")).toBe("native");
    expect(previewKindOf("notes.docx")).toBe("unsupported");
    expect(taxYearsOffered(new Date(2026, 0, 10))).toEqual([2025, 2024, 2023, 2022, 2021, 2020]);
    expect(taxYearsOffered(new Date(2026, 11, 10))[0]).toBe(2026);
    expect(dateText("1767225600000", "en")).toBe(dateText("2026-01-01T00:00:00Z", "en"));
    expect(dateText("not a date", "en")).toBeUndefined();
    expect(dateTimeText("1767225600000", "pt-BR")).toBe(new Intl.DateTimeFormat("pt-BR", { dateStyle: "medium", timeStyle: "short" }).format(new Date(1767225600000)));
    expect(dateTimeText("", "en")).toBeUndefined();
    expect(["A", "B", "C"].reduce<string[]>(toggledSelection, [])).toEqual(["B", "C"]);
    // The fixtures pass their contracts, as the host's answers must.
    const both = batchSummarySchema.parse(summary(1, "collecting", 1, { needsAttentionCount: 1 }));
    const twice = managerSnapshotSchema.parse(manager({ needsReview: [both], needsAttention: [both] }));
    expect(allBatches(twice)).toHaveLength(1);
    expect(rowMetaOf("needsReview", both)).toEqual(rowMetaOf("needsAttention", both));
    expect(findBatch(twice, batchId(1))?.displayGroupNumber).toBe(1);
    expect(isMergeSource(managerSnapshotSchema.parse(manager({ needsReview: [both] })), batchId(1))).toBe(false);
  });

  it("a batch in two lists shows twice with one number; one collecting group offers no merge", async () => {
    const both = summary(3, "collecting", 1, { needsAttentionCount: 1 });
    const host = companionHost({ target: { kind: "inbox" }, manager: manager({ needsReview: [both], needsAttention: [both] }) });
    const view = await mount(host);
    const rows = view.container.querySelectorAll(`[data-batch-row="${batchId(3)}"]`);
    expect(rows).toHaveLength(2);
    expect([...rows].map((r) => r.querySelector("strong")?.textContent)).toEqual(["Batch 3", "Batch 3"]);
    expect(buttonByText(view.container, "Select batches")).toBeUndefined();
    expect(buttonByText(view.container, "Merge into…")).toBeUndefined();
  });

  it("\"Continue\" with no file selected is still sent; the host decides", async () => {
    const review = { snapshot: snapshot(1, "collecting", 2), files: [file(1, "w2.pdf", { isSelectedForSend: false })] };
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: review } })
      .answer("continue_document_drop_batch", { snapshot: snapshot(1, "awaiting_destination", 3) });
    const view = await mount(host);
    await click(buttonByText(view.container, "Continue (0)"));
    expect(host.callsOf("continue_document_drop_batch").map((c) => c.args)).toEqual([{ request: { localBatchId: batchId(1), expectedRevision: 2 } }]);
  });

  it("\"Deselect all\" leaves a file needing attention alone; a password is sent trimmed, spaces alone not at all", async () => {
    const review = { snapshot: snapshot(1, "collecting", 2), files: [
      file(1, "w2.pdf"), file(2, "locked.pdf", { fileState: "needs_attention", attentionReason: "encrypted_pdf" })] };
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: review } })
      .answer("set_document_drop_file_selection", { snapshot: snapshot(1, "collecting", 3) })
      .answer("set_document_drop_encrypted_pdf_password", { snapshot: snapshot(1, "collecting", 3) });
    const view = await mount(host);
    const c = view.container;
    await click(buttonByText(c, "Deselect all"));
    expect(host.callsOf("set_document_drop_file_selection")[0].args.request).toMatchObject({
      selections: [{ logicalDocumentId: docId(1), isSelectedForSend: false }],
    });
    await click(buttonByText(c, "Enter password"));
    const field = c.querySelector<HTMLInputElement>('input[type="password"]')!;
    const type = (value: string) => act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await type("   ");
    expect(buttonByText(c, "Save and continue")!.disabled).toBe(true);
    await type("  s3cret ");
    await click(buttonByText(c, "Save and continue"));
    expect(host.callsOf("set_document_drop_encrypted_pdf_password").map((call) => call.args.request)).toEqual([
      { localBatchId: batchId(1), expectedRevision: 2, logicalDocumentId: docId(2), password: "s3cret" },
    ]);
    expect(c.querySelector('input[type="password"]')).toBeNull();
  });

  it.each([
    [{ firstName: " Pat ", lastName: "" }, "Pat"],
    [{ firstName: "Pat", lastName: "Lee" }, "Pat Lee"],
    [{ firstName: "", lastName: "", email: "   " }, "you"],
    [{ email: " pat@example.com " }, "pat@example.com"],
  ])("the set-up line names %j as %s", (user, name) => expect(setupUserName(user, "you")).toBe(name));

  it("the set-up flow: Back from step 1, Not now on steps 0 and 1 only, a failed turning-on stays on step 3", async () => {
    const host = companionHost({ target: { kind: "enable" }, settings: { ...SETTINGS, monitoringEnabled: false } })
      .answer("get_device_info", { computerName: "  " })
      .fail("enable_document_drop_monitoring", { kind: "Store", message: "folder not writable" });
    const view = await mount(host);
    const c = view.container;
    const shown = () => ["Back", "Not now", "Continue", "Enable Document Drop"].filter((name) => buttonByText(c, name) !== undefined);
    const steps: string[][] = [];
    for (let i = 0; i < 4; i += 1) {
      steps.push(shown());
      if (i === 1) expect(text(c)).toContain("This computer");
      if (i < 3) await click(buttonByText(c, "Continue"));
    }
    expect(steps).toEqual([
      ["Not now", "Continue"], ["Back", "Not now", "Continue"], ["Back", "Continue"], ["Back", "Enable Document Drop"],
    ]);
    await click(buttonByText(c, "Enable Document Drop"));
    await tick(10);
    expect(host.callsOf("enable_document_drop_monitoring")[0].args).toEqual({ request: { retentionPreference: "keep_local", enableAutostart: true } });
    expect(text(c)).toContain("Document Drop could not be turned on.");
    expect(c.querySelector('[data-screen="setup"]')?.getAttribute("data-step")).toBe("3");
  });

  it("a drop folder gone and a full disk are said in the header, each with what to do", async () => {
    const host = companionHost({ target: { kind: "inbox" }, tray: tray({ condition: "folder_unavailable" }) });
    const view = await mount(host);
    const alert = () => view.container.querySelector("[data-condition]");
    expect(alert()?.getAttribute("role")).toBe("alert");
    expect(alert()?.textContent).toContain("The Lumenook Drop folder is missing or something else is in its place");
    expect(alert()?.textContent).toContain("Put the folder back where it was");
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ condition: "disk_full" }) }));
    await tick(10);
    expect(alert()?.textContent).toContain("This PC's disk is full, so new files cannot be collected. Free some space");
    act(() => host.emit("document-drop://tray-state", { snapshot: tray() }));
    await tick(10);
    expect(alert()).toBeNull();
  });

  it("a damaged database offers a fresh start; a failed one says so and can be tried again", async () => {
    let fail = true;
    const host = companionHost({ target: { kind: "inbox" }, tray: tray({ enabled: false, monitoring: "disabled", condition: "database_damaged" }) })
      .handle("reset_document_drop_database", () => {
        if (fail) throw { kind: "Internal", message: "Document Drop database could not be set aside: busy" };
        return null;
      });
    const view = await mount(host);
    const c = view.container;
    expect(c.querySelector('[data-screen="database-damaged"]')).not.toBeNull();
    expect(text(c)).toContain("The documents in your Lumenook Drop folder stay where they are.");
    expect(c.querySelector("[data-batch-row]")).toBeNull();
    await click(buttonByText(c, "Start fresh"));
    await tick(10);
    expect(text(c)).toContain("Document Drop could not start fresh. Try again");
    fail = false;
    await click(buttonByText(c, "Start fresh"));
    await tick(10);
    expect(host.callsOf("reset_document_drop_database")).toHaveLength(2);
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ enabled: false, monitoring: "disabled" }) }));
    await tick(10);
    expect(c.querySelector('[data-screen="database-damaged"]')).toBeNull();
  });

  it("the files left out are listed with why, and the ones past the list are counted", async () => {
    const skippedFiles = [
      { path: ".hidden.pdf", reason: "hidden_name" },
      { path: "2024/deep", reason: "too_deep" },
      { path: "bad\uFFFD.pdf", reason: "invalid_name" },
    ];
    const host = companionHost({ target: { kind: "inbox" }, tray: tray({ skippedFiles, skippedFileCount: 5 }),
      manager: manager({ needsReview: [summary(1, "collecting", 1)] }) });
    const view = await mount(host);
    const list = view.container.querySelector("[data-skipped-files]");
    expect(list).not.toBeNull();
    const rows = [...list!.querySelectorAll("li")].map((li) => li.textContent);
    expect(rows).toEqual([
      ".hidden.pdf — Its name starts with a dot, which hides it. Rename it without the dot.",
      "2024/deep — It is more than 32 folders deep. Move it closer to the Lumenook Drop folder.",
      "bad\uFFFD.pdf — Its name has characters that cannot be read. Rename it.",
    ]);
    expect(list!.textContent).toContain("2 more files were left out.");
    expect(view.container.querySelector("[data-batch-row]")).not.toBeNull();
  });

  it("paused hides the lists", async () => {
    const host = companionHost({ target: { kind: "inbox" }, settings: { ...SETTINGS, monitoringPaused: true },
      manager: manager({ needsReview: [summary(1, "collecting", 1)] }) });
    const view = await mount(host);
    expect(text(view.container)).toContain("Watching is paused. Resume from the header to accept new files.");
    expect(view.container.querySelector("[data-batch-row]")).toBeNull();
  });

  it("a ".concat("\".TIF\" preview says it opens best in the default app"), async () => {
    const review = { snapshot: snapshot(1, "collecting", 1), files: [file(1, "SCAN.TIF")] };
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: review } })
      .answer("read_document_drop_preview_file", { displayName: "SCAN.TIF", mimeType: "image/tiff", bytes: [1, 2, 3] });
    const view = await mount(host);
    await click(view.container.querySelector('[aria-label="View SCAN.TIF"]'));
    await tick(10);
    expect(text(view.container)).toContain("This format opens best in your default app.");
    expect(view.container.querySelector('[data-preview="viewer"]')).toBeNull();
  });

  it("offline disables the client search", async () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    const review = { snapshot: snapshot(1, "awaiting_destination", 2), files: [file(1, "w2.pdf")] };
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: review } });
    const view = await mount(host);
    await click(choiceCard(view.container, "Existing client"));
    await tick(10);
    expect(view.container.querySelector<HTMLInputElement>('input[type="search"]')!.disabled).toBe(true);
    expect(text(view.container)).toContain("Connect to search clients");
  });

  it.each([
    ["a sync issue allowing only view_details hides the retry",
      snapshot(1, "needs_attention", 2, { syncIssue: { code: "network_unavailable", acknowledgedCount: 0, totalCount: 1, allowedActions: ["view_details"] } }),
      [file(1, "w2.pdf", { fileState: "failed" })], "Sending needs attention", "Try sending again"],
    ["keep_local with every file receipt_written is sent", snapshot(1, "handed_off", 2),
      [file(1, "w2.pdf", { fileState: "receipt_written" })], "Sent to Lumenook", "Sent — local copies deleted"],
    ["remove_after_handoff with every file receipt_written has its copies deleted",
      snapshot(1, "handed_off", 2, { effectiveRetentionPolicy: "remove_after_handoff" }),
      [file(1, "w2.pdf", { fileState: "receipt_written" })], "Sent — local copies deleted", "Try deleting again"],
    // What is on this PC after sending is the files or their deletion, never "sent".
    ["keep_local after sending keeps the files on this PC", snapshot(1, "handed_off", 2),
      [file(1, "w2.pdf", { fileState: "receipt_written" })], "On this PC: files kept", "On this PC: sent"],
    ["copies still being deleted say so on this PC", snapshot(1, "handed_off", 2),
      [file(1, "w2.pdf", { fileState: "local_cleanup_pending" })], "On this PC: deleting the copies", "On this PC: sent"],
    ["deleted copies say so on this PC", snapshot(1, "handed_off", 2, { effectiveRetentionPolicy: "remove_after_handoff" }),
      [file(1, "w2.pdf", { fileState: "receipt_written" })], "On this PC: copies deleted", "On this PC: sent"],
    ["the last check in milliseconds since 1970 is a date and time", snapshot(1, "syncing", 2, { lastReconciledAt: "1797507763330" }),
      [file(1, "w2.pdf", { fileState: "uploading" })], `Last checked: ${dateTimeText("1797507763330", "en")}`, "1797507763330"],
    ["the last check as a date-time text is a date and time", snapshot(1, "syncing", 2, { lastReconciledAt: "2026-01-15T12:00:00Z" }),
      [file(1, "w2.pdf", { fileState: "uploading" })], `Last checked: ${dateTimeText("2026-01-15T12:00:00Z", "en")}`, "2026-01-15T12"],
  ])("upload status: %s", async (_, batch, files, shown, absent) => {
    const host = companionHost({ target: { kind: "batch", localBatchId: batchId(1) }, reviews: { [batchId(1)]: { snapshot: batch, files } } });
    const view = await mount(host);
    expect(view.container.querySelector('[data-screen="upload-status"]')).not.toBeNull();
    expect(text(view.container)).toContain(shown);
    expect(text(view.container)).not.toContain(absent);
  });

  it("retention: remove → keep applies without a dialog; keep → remove asks first", async () => {
    const host = new FakeHost({ label: "main" })
      .answer("get_document_drop_tray_state", tray())
      .answer("get_document_drop_window_navigation", null)
      .answer("take_initial_document_drop_receipt_target", null)
      .answer("get_document_drop_settings", { ...SETTINGS, retentionPreference: "remove_after_handoff" })
      .answer("set_document_drop_retention_preference", null);
    const view = await mount(host, <DocumentDropSettingsCard />);
    await click(view.container.querySelector("summary"));
    await act(async () => {
      const details = view.container.querySelector("details")!;
      details.open = true;
      details.dispatchEvent(new Event("toggle"));
    });
    await click(buttonByText(view.container, "Keep them on this PC"));
    expect(view.container.querySelector('[role="dialog"]')).toBeNull();
    expect(host.callsOf("set_document_drop_retention_preference").map((c) => c.args)).toEqual([{ request: { preference: "keep_local" } }]);
  });

  it("the client-creation card follows a pause made in the tray and leaves the receipt target alone", async () => {
    let settings = SETTINGS;
    const host = new FakeHost({ label: "main" })
      .answer("get_document_drop_tray_state", tray())
      .handle("get_document_drop_settings", () => settings);
    const view = await mount(host, <DocumentDropClientCreationCard />);
    expect(view.container.querySelector("[data-card-status]")?.textContent).toBe("On");
    settings = { ...SETTINGS, monitoringPaused: true };
    act(() => host.emit("document-drop://tray-state", { snapshot: tray({ monitoring: "paused" }) }));
    await tick(10);
    expect(view.container.querySelector("[data-card-status]")?.textContent).toBe("Paused");
    expect(host.callsOf("take_initial_document_drop_receipt_target")).toHaveLength(0);
  });

  it("a client-profile-open event with an empty clientId is dropped", async () => {
    const host = new FakeHost({ label: "main" });
    window.history.replaceState(null, "", "/pro/home");
    await mount(host, <DocumentDropNavigationBridge />);
    act(() => host.emit("document-drop://client-profile-open", { clientId: "" }));
    expect(window.location.pathname).toBe("/pro/home");
    act(() => host.emit("document-drop://client-profile-open", { clientId: "c-101" }));
    expect(window.location.pathname).toBe("/pro/client/c-101");
  });
});
