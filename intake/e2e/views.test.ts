// Every view of every window in each of the three languages, in Debian's Chromium against the stand-in
// back end: no key shown in place of its text, no English left in Spanish or Portuguese, no raw
// number where a date belongs, nothing wider than its window and no text too faint to read, in the
// light and the dark theme, at 1024×700 and at 1920×1080. A screenshot of each view is kept under
// "views/<language>/" for a look. The views are found by their routes and roles, so a new look of the
// same pages leaves these tests as they are.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { es } from "../src/i18n/es";
import { ptBR } from "../src/i18n/pt-BR";
import { batchId, companionHost, file, manager, snapshot, summary, tray } from "../src/testing/documentDropFixtures";
import { FakeHost } from "../src/testing/fakeHost";
import { faintTexts, switchTheme, THEMES } from "./contrast";
import { connectFakeHost } from "./fakeHostPage";
import { routeBackend } from "./fakeBackend";
import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-views-1";
const SIDECAR = { running: true, port: 45123, pid: 4242, healthy: true };
const SIZES = [{ width: 1024, height: 700 }, { width: 1920, height: 1080 }] as const;
const LANGUAGES = { en, es, "pt-BR": ptBR } as const;
type Language = keyof typeof LANGUAGES;

// Words a view may show the same in every language: names of products, programs and forms.
const SAME_IN_EVERY_LANGUAGE = [
  "Lumenook", "Lumenook Drop", "Lumenook Document Drop", "Document Drop", "Lumenook Desktop", "Drake", "Drake Tax",
  "Drake Documents", "Drake Portals", "Quik-Pass", "Nimbo", "Google", "HTTP:", "General", "English", "Español", "Português (Brasil)",
];
// The words of names a view shows as they are in every language: products, programs, forms, and
// the stand-in's clients, business, documents and build.
const NAMES = [
  "Lumenook", "Drake", "Nimbo", "Quik", "Pass", "Document", "Documents", "Drop", "Desktop", "Tax", "Portals", "Google", "HTTP",
  "Alex", "Rivera", "Sam", "Okafor", "North", "Office", "Acme", "Corp", "Pat", "Preparer", "pdf", "App", "English", "Español",
  "Português", "Brasil", "USERPROFILE",
];
// Texts of the stand-in back end and the host's fixtures, shown as they come in every language.
const DATA = ["Build Alex Rivera's return", "Build Sam Okafor's return", "uploading"];
// Short words that only English uses; two of them in one text mark it as English.
const ENGLISH_WORDS = ["the", "and", "your", "you", "with", "this", "is", "are", "for", "not", "will", "has", "was", "from", "that", "have", "what", "when", "which", "yet"];

const stack = harnessAndBackendForTheseTests(["--web-user", TOKEN]);

function flatten(value: unknown, prefix = "", out = new Map<string, string>()): Map<string, string> {
  for (const [key, inner] of Object.entries(value as Record<string, unknown>)) {
    const path = prefix === "" ? key : `${prefix}.${key}`;
    if (typeof inner === "string") out.set(path, inner);
    else flatten(inner, path, out);
  }
  return out;
}

const english = flatten(en);

/** The key paths a page would show for a missing text: with and without the namespace, plural forms without their suffix. */
function keyPaths(): string[] {
  const paths = new Set<string>();
  for (const path of english.keys()) {
    const [namespace, ...rest] = path.split(".");
    const bare = path.replace(/_(one|other)$/, "");
    paths.add(bare);
    paths.add(rest.join(".").replace(/_(one|other)$/, ""));
    paths.add(`${namespace}:${rest.join(".").replace(/_(one|other)$/, "")}`);
  }
  return [...paths].filter((p) => p.includes("."));
}

/** The English texts that read differently in `language`: seeing one there means the English stayed. */
function englishOnly(language: Language): string[] {
  if (language === "en") return [];
  const translated = flatten(LANGUAGES[language]);
  return [...english].filter(([path, text]) => translated.get(path) !== text && !SAME_IN_EVERY_LANGUAGE.includes(text)).map(([, text]) => text);
}

interface Finding {
  kind: string;
  text: string;
}

/** Reads the view in the page: what it shows (texts and labels of visible elements) and what sticks out of the window. */
/** The texts of the view: of its visible text nodes, and the labels, placeholders and titles of its visible elements. */
function shownTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const visible = (element: Element) => element.checkVisibility({ checkOpacity: false, checkVisibilityCSS: true });
    const shown: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      const text = node.textContent?.trim() ?? "";
      if (text === "" || !parent || ["SCRIPT", "STYLE", "NOSCRIPT"].includes(parent.tagName)) continue;
      if (parent.closest("[data-splash]") || !visible(parent)) continue;
      shown.push(text);
    }
    for (const element of document.body.querySelectorAll("[aria-label], [placeholder], [title]")) {
      if (!visible(element)) continue;
      for (const name of ["aria-label", "placeholder", "title"]) {
        const value = element.getAttribute(name)?.trim();
        if (value) shown.push(value);
      }
    }
    return shown;
  });
}

/**
 * What is wrong with the view as shown: `inEnglish` holds the texts the same view shows in English;
 * one shown unchanged in another language, with a word that is not a name, stayed English.
 */
async function inspect(page: Page, language: Language, inEnglish: string[]): Promise<Finding[]> {
  const shown = await shownTexts(page);
  return page.evaluate(({ shown, inEnglish, keys, englishTexts, sameWords, names, englishWords, checkLanguage }) => {
    const findings: { kind: string; text: string }[] = [];
    const visible = (element: Element) => element.checkVisibility({ checkOpacity: false, checkVisibilityCSS: true });
    const unchanged = new Set(inEnglish);
    const keySet = new Set(keys);
    const englishSet = new Set(englishTexts.filter((t: string) => !t.includes("{{")));
    const patterns = englishTexts.filter((t: string) => t.includes("{{"))
      .map((t: string) => new RegExp(`^${t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/\\\{\\\{\w+\\\}\\\}/g, ".+?")}$`));
    for (const text of shown) {
      if (keySet.has(text) || /returned an object instead of string/.test(text)) findings.push({ kind: "missing key", text });
      if (/\{\{\s*\w+\s*\}\}/.test(text)) findings.push({ kind: "missing value", text });
      if (/(^|\D)\d{10,13}(\D|$)/.test(text) || /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text)) findings.push({ kind: "raw date", text });
      if (!checkLanguage || sameWords.includes(text) || /^\S+@\S+$/.test(text)) continue;
      if (englishSet.has(text) || patterns.some((p: RegExp) => p.test(text))) {
        findings.push({ kind: "untranslated", text });
        continue;
      }
      const words = (text.match(/[A-Za-z]{3,}/g) ?? []).filter((w) => !names.includes(w));
      // A lone capitalised word is a name (the catalogue's own single words are caught above), and a
      // folder path is the user's.
      const name = /^[A-Z][A-Za-z]*$/.test(text) || /^[A-Za-z]:\\/.test(text);
      if (unchanged.has(text) && words.length > 0 && !name) {
        findings.push({ kind: "same as in English", text });
        continue;
      }
      const common = new Set(text.toLowerCase().split(/[^a-z']+/).filter((w) => englishWords.includes(w)));
      if (common.size >= 2) findings.push({ kind: "english words", text });
    }
    // Wider than the window: what a user would have to scroll sideways for, unless a box of its own scrolls or clips it.
    const width = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > width + 1) findings.push({ kind: "page wider than window", text: `${document.documentElement.scrollWidth} > ${width}` });
    for (const element of document.body.querySelectorAll("*")) {
      const box = element.getBoundingClientRect();
      if (box.width <= 1 || box.height <= 1 || (box.right <= width + 1 && box.left >= -1) || !visible(element)) continue;
      let clipped = false;
      for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) {
        if (getComputedStyle(up).overflowX !== "visible") {
          clipped = true;
          break;
        }
      }
      if (getComputedStyle(element).position === "fixed" && box.left >= width) clipped = true;
      if (!clipped) {
        const label = element.getAttribute("aria-label") ?? element.textContent?.trim().slice(0, 40) ?? "";
        findings.push({ kind: "wider than window", text: `<${element.tagName.toLowerCase()}> ${Math.round(box.left)}..${Math.round(box.right)} of ${width}: ${label}` });
      }
    }
    return findings;
  }, {
    shown,
    inEnglish,
    names: NAMES,
    keys: keyPaths(),
    englishTexts: englishOnly(language),
    sameWords: [...SAME_IN_EVERY_LANGUAGE, ...DATA],
    englishWords: ENGLISH_WORDS,
    checkLanguage: language !== "en",
  });
}

/** Waits until the view's text stops changing: its queries answered and its texts rendered. */
async function settled(page: Page): Promise<void> {
  let last = "";
  await expect.poll(async () => {
    const now = await page.evaluate(() => document.body.innerText);
    const same = now === last && now.trim() !== "";
    last = now;
    return same;
  }, { timeout: 20_000, interval: 400 }).toBe(true);
}

// The host of a signed-in main window with its sidecar up and Drake ready.
function mainHost(signedIn = true): FakeHost {
  const host = new FakeHost({ label: "main" })
    .answer("register_device", null)
    .answer("start_sidecar", SIDECAR)
    .answer("get_sidecar_status", SIDECAR)
    .answer("check_sidecar_health", { status: "ok", sidecarVersion: "1", protocolVersion: "1", supportedAdapters: ["drake_desktop"], uiaAvailable: false })
    .answer("check_drake_window", { ready: true, drakeOpen: true, returnOpen: false, setupAvailable: true, processRunning: true, message: "" })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "windows", osVersion: "unknown", computerName: "PC", isRegistered: true })
    .answer("get_run_status", { state: "idle" })
    .answer("get_bulk_progress", null)
    .answer("get_document_drop_settings", { monitoringEnabled: true, monitoringPaused: false, retentionPreference: "keep_local",
      managedFolderPath: "C:\\Users\\pat\\Lumenook Drop", autostartEnabled: true, featureAvailable: true })
    .answer("get_document_drop_tray_state", tray())
    .answer("get_document_drop_window_navigation", null)
    .answer("resolve_drake_cabinet_roots", { roots: [] })
    .answer("read_sidecar_log_since", { path: "", exists: false, cursor: 0, text: "", truncated: false, rotated: false })
    .fail("plugin:updater|check", "the updater does not have any endpoints set");
  return signedIn
    ? host.answer("get_access_token", TOKEN)
    : host.fail("get_access_token", { kind: "Auth", message: "Not signed in" }).fail("force_refresh_access_token", { kind: "Auth", message: "Not signed in" });
}

function overlayHost(status: Record<string, unknown>, reviewTarget: unknown = null): FakeHost {
  return new FakeHost({ label: "run-overlay" })
    .answer("get_access_token", TOKEN)
    .answer("get_run_status", { runId: "run-1", totalForms: 3, errors: [], progressEvents: [], supportsSkip: false, blockingDialog: null, ...status })
    .answer("get_bulk_progress", null)
    .answer("get_overlay_review_target", reviewTarget)
    .answer("resize_run_overlay", null)
    .answer("sync_run_overlay_position", null)
    .answer("set_overlay_collapsed", null);
}

// Document Drop batches: one in review, one waiting for its client, one being sent (its last check
// in milliseconds since 1970, as the host stores it) and one sent with its local copies kept.
const LISTS = manager({
  needsReview: [summary(1, "collecting", 4, { fileCount: 2 }), summary(5, "awaiting_destination", 2, { fileCount: 1, selectedCount: 1 })],
  queued: [summary(2, "syncing", 9, { fileCount: 1, selectedCount: 1 })],
});
const REVIEWS = {
  [batchId(1)]: { snapshot: snapshot(1, "collecting", 4), files: [file(1, "w2.pdf"), file(2, "1099.pdf")] },
  [batchId(5)]: { snapshot: snapshot(5, "awaiting_destination", 2), files: [file(5, "w2.pdf")] },
  [batchId(2)]: {
    snapshot: snapshot(2, "syncing", 9, { serverSessionStatus: "uploading", lastReconciledAt: "1797507763330" }),
    files: [file(4, "k1.pdf", { fileState: "uploading" })],
  },
  [batchId(6)]: { snapshot: snapshot(6, "handed_off", 3), files: [file(6, "w2.pdf", { fileState: "receipt_written" })] },
};
const dropHost = (target: unknown) => companionHost({ target, manager: LISTS, reviews: REVIEWS }).answer("get_access_token", TOKEN);

interface View {
  name: string;
  path: string;
  host(): FakeHost;
  /** The view is there: a role of its own. */
  ready(page: Page): Promise<unknown>;
}

const heading = (page: Page) => page.getByRole("heading").first().waitFor();

const VIEWS: View[] = [
  { name: "sign-in", path: "/login", host: () => mainHost(false), ready: (p) => p.locator('input[type="password"]').waitFor() },
  { name: "home", path: "/pro/home", host: () => mainHost(), ready: heading },
  { name: "clients", path: "/pro/clients", host: () => mainHost(), ready: (p) => p.getByRole("searchbox").or(p.getByRole("textbox")).first().waitFor() },
  { name: "client-intake", path: "/pro/client/c-101", host: () => mainHost(), ready: (p) => p.getByRole("tab").first().waitFor() },
  { name: "client-review", path: "/pro/client/c-101?tab=review", host: () => mainHost(), ready: (p) => p.getByRole("tab").first().waitFor() },
  { name: "new-clients", path: "/pro/client-creation", host: () => mainHost(), ready: heading },
  { name: "settings-general", path: "/pro/settings?tab=general", host: () => mainHost(), ready: (p) => p.getByRole("switch").waitFor() },
  { name: "settings-integrations", path: "/pro/settings?tab=integrations", host: () => mainHost(), ready: (p) => p.getByRole("tabpanel").waitFor() },
  { name: "support", path: "/pro/support", host: () => mainHost(), ready: (p) => p.getByRole("textbox").first().waitFor() },
  { name: "run-overlay", path: "/", host: () => overlayHost({ state: "running", currentForm: "W2", currentFormLabel: "W-2" }), ready: (p) => p.locator("[data-card]").first().waitFor() },
  { name: "run-overlay-done", path: "/", host: () => overlayHost({ state: "completed", progressEvents: [{ formCode: "W2", formLabel: "W-2", fieldsWritten: 9, fieldsSkipped: 0, fieldsFailed: 0 }] }),
    ready: (p) => p.locator("[data-card]").first().waitFor() },
  { name: "run-overlay-problems", path: "/", host: () => overlayHost({ state: "completed_with_errors",
    errors: ["Form 2 (Dependents) was given up after 3 attempts: row 0 holds a different record"],
    progressEvents: [{ formCode: "W2", formLabel: "W-2", fieldsWritten: 9, fieldsSkipped: 0, fieldsFailed: 0 },
      { formCode: "2", formLabel: "Dependents", fieldsWritten: 0, fieldsSkipped: 0, fieldsFailed: 2 }] }),
    ready: (p) => p.locator("[data-card]").first().waitFor() },
  { name: "review-overlay", path: "/", host: () => overlayHost({ state: "completed" }, { clientId: "c-101", taxYear: 2025, clientName: "Alex Rivera" }),
    ready: (p) => p.getByRole("button").first().waitFor() },
  { name: "drop-inbox", path: "/", host: () => dropHost({ kind: "inbox" }), ready: heading },
  { name: "drop-batch", path: "/", host: () => dropHost({ kind: "batch", localBatchId: batchId(1) }), ready: (p) => p.getByRole("checkbox").first().waitFor() },
  { name: "drop-destination", path: "/", host: () => dropHost({ kind: "batch", localBatchId: batchId(5) }), ready: heading },
  { name: "drop-sending", path: "/", host: () => dropHost({ kind: "batch", localBatchId: batchId(2) }), ready: heading },
  { name: "drop-sent", path: "/", host: () => dropHost({ kind: "batch", localBatchId: batchId(6) }), ready: heading },
  { name: "drop-settings", path: "/", host: () => dropHost({ kind: "settings" }), ready: heading },
];

// What went wrong in each page's script: a view that fails to render is a failure in every language.
const pageErrors = new WeakMap<Page, string[]>();

async function openView(view: View, language: Language): Promise<Page> {
  const page = await stack.harness.context.newPage();
  const errors: string[] = [];
  pageErrors.set(page, errors);
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error" && message.text().includes("Uncaught render error")) errors.push(message.text());
  });
  // The language is chosen as Settings keeps it, before any of the page's scripts run.
  await page.addInitScript((chosen: string) => {
    window.localStorage.setItem("lk-language", JSON.stringify({ state: { language: chosen }, version: 1 }));
  }, language);
  await connectFakeHost(page, view.host());
  await routeBackend(page, stack.backend);
  await page.setViewportSize(SIZES[0]);
  await page.goto(stack.harness.origin + view.path);
  return page;
}

/** The texts the view shows in English, as the other languages are compared with. */
async function englishTexts(view: View): Promise<string[]> {
  const page = await openView(view, "en");
  try {
    await view.ready(page);
    await settled(page);
    return await shownTexts(page);
  } finally {
    await page.close();
  }
}

describe.each(Object.keys(LANGUAGES) as Language[])("every view in %s", (language) => {
  it.each(VIEWS)("$name", async (view) => {
    const inEnglish = language === "en" ? [] : await englishTexts(view);
    const page = await openView(view, language);
    try {
      await view.ready(page);
      await settled(page);
      for (const theme of THEMES) {
        await switchTheme(page, theme);
        for (const size of SIZES) {
          await page.setViewportSize(size);
          await settled(page);
          const shot = `${view.name}-${theme}-${size.width}x${size.height}`;
          await page.screenshot({ path: screenshotPath(`views/${language}/${shot}.png`), animations: "disabled" });
          expect(pageErrors.get(page), `${view.name} in ${language}: errors of the page`).toEqual([]);
          const findings = await inspect(page, language, inEnglish);
          expect(findings, `${shot} in ${language}`).toEqual([]);
          expect(await faintTexts(page), `${shot} in ${language}: texts under the contrast bar`).toEqual([]);
        }
      }
    } finally {
      await page.close();
    }
  }, 120_000);
});
