// Review mode's profile tabs and rating card, in the run overlay with a scripted host and back end.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import i18n from "../../i18n";
import { profileSections } from "../../app/profile/profileSections";
import { FakeHost } from "../../testing/fakeHost";
import { click, renderView, unmountAll } from "../../testing/render";
import RunOverlayView from "../runOverlay";
import { profileTabs, rateable, tabAfterKey } from "./review";

const TARGET = { clientId: "c1", taxYear: 2025, clientName: "Ana Diaz" };
const CLIENT = { id: "c1", firstName: "Ana", lastName: "Diaz", email: "ana@example.com", taxYear: 2025, quikPassReady: true, quikPassMissing: [] };
const SUMMARY = {
  estimatedRefund: 900, taxComputed: true, taxYear: 2025, totalIncome: 52000, taxableIncome: 37400, totalTax: 4200, totalPayments: 5100,
  incomeByDocument: [
    { extractionId: "e1", code: "W-2", name: "Acme", amount: 50000, withholding: 5100 },
    { extractionId: "e2", code: "1099-INT", name: "Bank", source: "Savings", amount: 2000, withholding: 0 },
  ],
};
const NOTES = [{ noteId: "n1", screenCode: "W2", label: "W-2 box 12", text: "Code D matches the paystub.", updatedAt: "2026-02-03T10:00:00Z" }];

let uninstall = () => {};
let posted: { path: string; body: unknown }[] = [];

/** The back end's answers by path; a path not listed answers 404. */
function backend(answers: Record<string, unknown>) {
  posted = [];
  vi.stubGlobal("fetch", vi.fn(async (input: string | URL, init: RequestInit = {}) => {
    const path = new URL(String(input)).pathname.replace(/^\//, "");
    if (init.method === "POST") {
      posted.push({ path, body: JSON.parse(String(init.body)) });
      return new Response(JSON.stringify({ content: {} }), { status: 201 });
    }
    const answer = Object.entries(answers).find(([prefix]) => path.startsWith(prefix))?.[1];
    return answer === undefined ? new Response("{}", { status: 404 }) : new Response(JSON.stringify({ content: answer }), { status: 200 });
  }));
}

const FULL = {
  "api/ext/client-list/": { clients: [CLIENT], pagination: { hasNext: false, currentPage: 1 } },
  "api/ext/review/mode/summary/c1/2025/": SUMMARY,
  "api/ext/review/mode/c1/2025/notes/": { notes: NOTES },
  "api/ext/review/mode/c1/2025/pages/": { pages: [] },
};

function overlayHost(status: Record<string, unknown>, target: unknown = TARGET) {
  const host = new FakeHost({ label: "run-overlay" })
    .answer("get_access_token", "tok")
    .answer("get_run_status", status)
    .answer("get_bulk_progress", null)
    .answer("get_overlay_review_target", target)
    .answer("resize_run_overlay", null)
    .answer("focus_main_window", null);
  uninstall = host.install();
  return host;
}

const settle = () => act(async () => {
  for (let i = 0; i < 20; i += 1) await new Promise((r) => setTimeout(r, 0));
});

/** Waits (at most 10 s) for the lazily loaded panel and the back end's answers to bring `condition` about. */
async function until(condition: () => boolean, what: string) {
  const started = performance.now();
  while (!condition() && performance.now() - started < 10_000) await settle();
  if (!condition()) throw new Error(`never: ${what}`);
}

const tabs = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[role=tab]")];
const selectedTab = (container: HTMLElement) => tabs(container).find((t) => t.getAttribute("aria-selected") === "true")?.textContent;
const key = (element: Element, name: string) => act(async () => {
  element.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
});

beforeEach(async () => {
  await i18n.changeLanguage("en");
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("profile tabs", { timeout: 30_000 }, () => {
  it("lists Summary, then a tab per shown section; the situation overviews, the household header and unattributed documents get none", () => {
    const sections = ["household.household", "household.taxpayer", "tax-situations.income-situations", "income.documents",
      "tax-situations.tax-situations", "unattributed-documents", "review.notes"].map((id) => ({ id, title: id }));
    expect(profileTabs("Summary", sections).map((t) => t.id)).toEqual(["__summary__", "household.taxpayer", "income.documents", "review.notes"]);
  });

  it.each([
    { key: "ArrowRight", index: 0, next: 1 }, { key: "ArrowRight", index: 3, next: 0 }, { key: "ArrowLeft", index: 0, next: 3 },
    { key: "ArrowLeft", index: 2, next: 1 }, { key: "Home", index: 2, next: 0 }, { key: "End", index: 1, next: 3 }, { key: "Enter", index: 1, next: null },
  ])("$key from tab $index of four goes to $next", ({ key: name, index, next }) => {
    expect(tabAfterKey(name, index, 4)).toBe(next);
  });

  it("shows each section read-only when chosen, by click and by keyboard, and falls back to Summary when the section goes", async () => {
    overlayHost({ runId: "r1", state: "completed" });
    backend(FULL);
    const { container, client } = await renderView(<RunOverlayView />);
    await until(() => tabs(container).length === 4 && container.querySelector("[data-hero]") !== null, "four tabs and the summary");
    expect(container.querySelector("[role=tablist]")?.getAttribute("aria-label")).toBe("Profile sections");
    expect(tabs(container).map((t) => t.textContent)).toEqual(["Summary", "Taxpayer", "Documents", "Review notes"]);
    expect(selectedTab(container)).toBe("Summary");
    expect(container.querySelector("[role=tabpanel] [data-hero]")).not.toBeNull();

    await click(tabs(container)[2]);
    expect(selectedTab(container)).toBe("Documents");
    const panel = container.querySelector("[role=tabpanel]")!;
    expect(panel.getAttribute("aria-labelledby")).toBe(tabs(container)[2].id);
    expect([...panel.querySelectorAll("[data-profile-answer]")].map((a) => a.textContent)).toEqual([
      "W-2 · Acme$50,000 · $5,100 withheld", "1099-INT · Bank$2,000Savings"]);
    expect(panel.querySelector("input, textarea, select")).toBeNull();
    // Only the chosen tab is in the Tab order.
    expect(tabs(container).map((t) => t.tabIndex)).toEqual([-1, -1, 0, -1]);

    await key(tabs(container)[2], "ArrowRight");
    expect(selectedTab(container)).toBe("Review notes");
    expect(document.activeElement).toBe(tabs(container)[3]);
    expect(container.querySelector("[role=tabpanel]")?.textContent).toContain("Code D matches the paystub.");
    await key(tabs(container)[3], "ArrowRight");
    expect(selectedTab(container)).toBe("Summary");
    await key(tabs(container)[0], "End");
    expect(selectedTab(container)).toBe("Review notes");

    // The notes are gone (exported and cleared): their tab goes and Summary shows again.
    await act(async () => client.setQueryData(["reviewNotes", "c1", 2025], []));
    await until(() => tabs(container).length === 3, "the notes' tab gone");
    expect(tabs(container).map((t) => t.textContent)).toEqual(["Summary", "Taxpayer", "Documents"]);
    expect(selectedTab(container)).toBe("Summary");
    expect(container.querySelector("[role=tabpanel] [data-summary]")).not.toBeNull();
  });

  it("without a tax year shows the text Profile and no tabs", async () => {
    overlayHost({ state: "idle", runId: null }, { clientId: "c1", taxYear: 0, clientName: null });
    backend(FULL);
    const { container } = await renderView(<RunOverlayView />);
    await until(() => container.querySelector("[data-profile-fallback]") !== null, "the fallback");
    expect(container.querySelector("[data-profile-fallback]")?.textContent).toBe("Profile");
    expect(tabs(container)).toHaveLength(0);
  });
});

describe("profile sections", () => {
  const t = i18n.getFixedT("en", "clientProfile");
  it.each([
    { name: "a ready client of the year", client: CLIENT, quikPass: "Ready to run" },
    { name: "missing fields", client: { ...CLIENT, quikPassReady: false, quikPassMissing: ["SSN", "first name"] }, quikPass: "Missing SSN, first name" },
    { name: "another year's record", client: { ...CLIENT, taxYear: 2024 }, quikPass: undefined },
  ])("taxpayer: $name", ({ client, quikPass }) => {
    const [taxpayer] = profileSections({ taxYear: 2025, client, documents: [], notes: [] }, t, "en");
    expect(taxpayer.id).toBe("household.taxpayer");
    expect(taxpayer.answers.find((a) => a.label === "Quik-Pass")?.answer).toBe(quikPass);
    expect(taxpayer.answers[0]).toEqual({ label: "Name", answer: "Ana Diaz" });
  });

  it("leaves out sections with nothing in them, and a note's unreadable date", () => {
    expect(profileSections({ taxYear: 2025, client: null, documents: [], notes: [] }, t, "en")).toEqual([]);
    const [notes] = profileSections({ taxYear: 2025, client: null, documents: [], notes: [{ ...NOTES[0], updatedAt: "yesterday" }] }, t, "en");
    expect(notes.answers).toEqual([{ label: "W-2 box 12", answer: "Code D matches the paystub." }]);
    const [dated] = profileSections({ taxYear: 2025, client: null, documents: [], notes: NOTES }, t, "pt-BR");
    expect(dated.answers[0].detail).toBe(new Intl.DateTimeFormat("pt-BR", { dateStyle: "medium" }).format(new Date(NOTES[0].updatedAt)));
  });
});

describe("rating card in review mode", { timeout: 30_000 }, () => {
  it.each([
    { name: "a finished run of this return", model: { runState: "completed", outcome: {}, client: { clientId: "c1", taxYear: 2025, clientName: null } }, shown: true },
    { name: "a finished run the overlay does not name", model: { runState: "failed", outcome: {}, client: null }, shown: true },
    { name: "a paused run", model: { runState: "paused", outcome: null, client: null }, shown: false },
    { name: "no run yet", model: { runState: "idle", outcome: null, client: null }, shown: false },
    { name: "another client's run", model: { runState: "completed", outcome: {}, client: { clientId: "c2", taxYear: 2025, clientName: null } }, shown: false },
    { name: "another year's run", model: { runState: "completed", outcome: {}, client: { clientId: "c1", taxYear: 2024, clientName: null } }, shown: false },
  ])("$name: $shown", ({ model, shown }) => {
    expect(rateable(TARGET, model as Parameters<typeof rateable>[1])).toBe(shown);
  });

  it("shows in the review panel after the run, flat, with the picture following the stars, and sends the rating for the return", async () => {
    overlayHost({ runId: "r1", state: "completed" });
    backend(FULL);
    const { container } = await renderView(<RunOverlayView />);
    await until(() => container.querySelector("[data-review-rating]") !== null, "the rating card");
    const rating = container.querySelector("[data-review-panel-app] [data-review-rating]")!;
    expect(rating.querySelector("[data-rating-prompt]")?.textContent).toContain("Rate this run");
    expect(rating.querySelector("[data-rating-mood]")?.getAttribute("data-rating-mood")).toBe("calm");
    await click(rating.querySelector('[aria-label="4 stars"]'));
    const sheet = rating.querySelector("[data-rating-sheet]")!;
    expect(sheet.getAttribute("role")).toBe("group");
    expect(sheet.querySelector("[data-headline]")?.textContent).toBe("Glad it helped!");
    expect(rating.querySelector("[data-rating-mood]")?.getAttribute("data-rating-mood")).toBe("glad");
    await click(sheet.querySelector('[aria-label="1 star"]'));
    expect(rating.querySelector("[data-rating-mood]")?.getAttribute("data-rating-mood")).toBe("sorry");
    await click([...sheet.querySelectorAll("button")].find((b) => b.textContent === "Submit review"));
    await settle();
    expect(posted).toEqual([{ path: "api/ext/quikpass/rating/", body: { clientId: "c1", taxYear: 2025, score: 1 } }]);
    expect(rating.querySelector("[data-rating-pill]")).not.toBeNull();
  });

  it("is not there while the run is paused", async () => {
    overlayHost({ runId: "r1", state: "paused", blockingDialog: { ruleId: "x", label: "Help", messagePreview: "", userAction: null } });
    backend(FULL);
    const { container } = await renderView(<RunOverlayView />);
    await until(() => container.querySelector("[data-review-panel-app]") !== null, "the review panel");
    await settle();
    expect(container.querySelector("[data-review-rating]")).toBeNull();
  });
});
