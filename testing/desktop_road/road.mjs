// The road a preparer takes through the desktop program, driven in its own pages: sign in through the
// form, the client list, Run Quik-Pass on a client's page and the overlay to its completion card, a
// second run whose Schedule C is given up and its completed-with-errors summary, Document Drop turned
// on and a PDF saved into the managed folder carried through review onto an existing client to
// "Sent", and sign out. Each step also checks what the stand-in back end and the simulated Drake hold
// afterwards. scripts/demo --gui --script and the end-to-end test both drive it.
//
//   const outcome = await driveRoad(stack, { shots: "out/", say: console.log });
//   // outcome: { ok, totalMs, steps: [{ name, ok, ms, shows, error }] }
import { createHash } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { openWindow, pngSize } from "./cdp.mjs";
import { SAMPLE_SIGN_IN } from "./stack.mjs";

// A QuikPass run on the simulated Drake takes seconds at the demo's clock; a loaded machine, longer.
const RUN_MS = 90_000;
const SCREEN_MS = 30_000;

/** A check that failed: its message says what was expected and what was found. */
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** The records the simulated Drake stores for the sample return's first client: screen → records. */
const EXPECTED_RECORDS = {
  btnScreen1: [{ txtFirstName: "PETER", txtLastName: "QUILL", txtOccupation: "PILOT" }],
  btnW2: [{ W2_NAME: "ACME INC", W2_WAGES: "48000", W2_12A_CODE: "D" }, { W2_NAME: "BETA LLC", W2_WAGES: "20000", W2_12A_CODE: "DD" }],
  btnDep: [{ DEP_FIRST: "GROOT", DEP_LAST: "QUILL" }, { DEP_FIRST: "ROCKET", DEP_LAST: "QUILL" }],
};

/** A one-page PDF with a correct cross-reference table, as a scanner saves one. */
export function samplePdf() {
  const content = "BT /F1 18 Tf 30 150 Td (W-2 2025 - Peter Quill) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let text = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// ---- in the pages ----------------------------------------------------------------------------------

/** The overlay's card now: which, the run state, the heading and the whole text. */
function overlayCard() {
  const card = document.querySelector("[data-card]");
  if (card === null) return null;
  return {
    card: card.getAttribute("data-card"),
    state: card.getAttribute("data-state"),
    heading: card.querySelector("[data-heading]")?.innerText ?? null,
    step: card.querySelector("[data-step-line]")?.innerText ?? null,
    mark: card.querySelector("[data-mark]")?.getAttribute("data-mark") ?? null,
    counts: card.querySelector("[data-count-phrase]")?.innerText ?? null,
    problems: [...card.querySelectorAll("[data-problem]")].map((li) => ({
      form: li.getAttribute("data-problem"),
      text: li.innerText.replace(/\s+/g, " ").trim(),
      opens: li.querySelector("[data-open-screen]") !== null,
    })),
    chips: [...card.querySelectorAll("[data-chip]")].map((chip) => chip.innerText.trim()),
    text: card.innerText.replace(/\s+/g, " ").trim(),
  };
}

/** The overlay's card for a run that is over. */
const isEndCard = (card) => card?.card === "main" && ["completed", "completed_with_errors", "failed", "cancelled"].includes(card.state);

/** Closes the overlay from its end card, and waits until the card has gone. */
async function closeOverlay(overlay) {
  await overlay.click({ css: "button", text: "Close overlay" });
  await overlay.waitFor("the overlay closed", () => document.querySelector("[data-card]") === null, { timeoutMs: SCREEN_MS });
}

// ---- the steps -------------------------------------------------------------------------------------

async function signIn(road) {
  const main = await road.window("main");
  await main.waitFor("the sign-in form", () => document.querySelector("form[data-page=login]") !== null, { timeoutMs: SCREEN_MS });
  await main.type({ css: "form[data-page=login] input[name=email]" }, SAMPLE_SIGN_IN.email);
  await main.type({ css: "form[data-page=login] input[name=password]" }, SAMPLE_SIGN_IN.password);
  await main.click({ css: "form[data-page=login] button[type=submit]" });
  await main.waitFor("the signed-in home page", () => location.pathname.startsWith("/pro/") && document.querySelector("nav") !== null,
    { timeoutMs: SCREEN_MS });
  const business = await main.evaluate(() => document.querySelector("nav")?.innerText.includes("North Office"));
  expect(business, "the signed-in page does not name the practice North Office");
  // The sign-in was kept in the keyring: the page says nothing about it.
  const alert = await main.evaluate(() => document.querySelector("[role=alert]")?.innerText ?? null);
  expect(alert === null, `the signed-in page shows an alert: ${alert}`);
  return { window: main, shows: "the home page, signed in as Pat Preparer of North Office" };
}

async function clientList(road) {
  const main = await road.window("main");
  await main.click({ css: "nav a", text: "Clients" });
  const names = await main.waitFor("the client list", () => {
    const items = [...document.querySelectorAll("[data-client-list] [data-client-row] a")].map((a) => a.innerText.trim());
    return items.length > 0 ? items : null;
  }, { timeoutMs: SCREEN_MS });
  expect(JSON.stringify(names) === JSON.stringify(["Peter Quill", "Peter Quill (with Schedule C)"]),
    `the client list shows ${JSON.stringify(names)}`);
  return { window: main, shows: `the client list: ${names.join(", ")}` };
}

/** Opens `client` from the client list and presses its Run Quik-Pass; answers the overlay. */
async function startRun(road, client) {
  const main = await road.window("main");
  await main.click({ css: "nav a", text: "Clients" });
  await main.click({ css: "[data-client-list] a", text: client });
  await main.waitFor(`the client page of ${client}`,
    (name) => document.querySelector("[data-page=client] h1")?.innerText === name && document.querySelector("[data-run-quikpass]") !== null,
    { timeoutMs: SCREEN_MS, args: [client] });
  await main.click({ css: "[data-run-quikpass]", text: "Run Quik-Pass" });
  return road.window("run-overlay");
}

async function runFilling(road) {
  const overlay = await startRun(road, "Peter Quill");
  // The card while a form is being filled: its position among the run's three and a step line naming
  // it (before the first form the line says what the run does, "Connecting to Drake").
  const filling = await overlay.waitFor("the overlay filling a form in Drake", overlayCard, {
    timeoutMs: RUN_MS,
    until: (card) => card?.card === "takeover" && /^(Name and Address|W-2|Dependents) — /.test(card.step ?? ""),
  });
  expect(/Form \d of 3/.test(filling.text), `the overlay does not say which form of three it fills: ${filling.text}`);
  road.overlay = overlay;
  return { window: overlay, shows: `the overlay while the run fills Drake: ${filling.text}` };
}

/** The run the stand-in created last, with what the sidecar sent about it. */
async function lastRun(road) {
  const state = await road.stack.readBackendState();
  const runs = state.sidecar.runs;
  return runs.find((run) => !road.seenRuns.has(run.setup.run_id)) ?? null;
}

async function runComplete(road) {
  const overlay = road.overlay;
  const card = await overlay.waitFor("the completion card", overlayCard, { timeoutMs: RUN_MS, until: isEndCard });
  expect(card.state === "completed", `the run ended "${card.state}": ${card.text}`);
  expect(card.heading === "Complete" && card.mark === "green", `the completion card reads "${card.heading}" (${card.mark})`);
  expect(card.counts === "3 forms filled · 19 values written", `the completion card counts "${card.counts}"`);
  expect(JSON.stringify(card.chips) === JSON.stringify(["✓ Name and Address", "✓ W-2", "✓ Dependents"]), `the card's forms: ${card.chips}`);

  // The stand-in holds each form's result, and they add up to what the card says.
  const run = await lastRun(road);
  expect(run !== null, "the stand-in back end holds no run");
  road.seenRuns.add(run.setup.run_id);
  const results = Object.fromEntries(run.lastResults.map((result) => [result.formCode, result]));
  for (const form of ["1", "W2", "2"]) {
    expect(results[form]?.success === true && results[form].fieldsFailed === 0,
      `the stand-in holds no clean result for form ${form}: ${JSON.stringify(results[form] ?? null)}`);
  }
  const written = run.lastResults.reduce((sum, result) => sum + result.fieldsWritten, 0);
  expect(written === 19, `the stand-in's results count ${written} values written`);

  // The simulated Drake stored the records.
  const { records } = await road.stack.readDrakeReport();
  for (const [screen, expected] of Object.entries(EXPECTED_RECORDS)) {
    const stored = records[screen] ?? [];
    expect(stored.length === expected.length, `Drake holds ${stored.length} records on ${screen}, not ${expected.length}`);
    expected.forEach((values, i) => {
      for (const [field, value] of Object.entries(values)) {
        expect(stored[i].values[field] === value, `Drake's ${screen} record ${i + 1} holds ${field}=${stored[i].values[field]}, not ${value}`);
      }
    });
  }

  // The client page tells the same.
  const main = await road.window("main");
  const lastOnPage = await main.waitFor("the client page's last run", () => document.querySelector("[data-last-run]")?.innerText ?? null,
    { timeoutMs: SCREEN_MS });
  expect(lastOnPage.includes("Complete") && lastOnPage.includes("19 values written"), `the client page says: ${lastOnPage}`);
  return { window: overlay, shows: `the completion card: ${card.text}`, after: () => closeOverlay(overlay) };
}

async function runWithErrors(road) {
  // The first run's card went with "Close overlay"; the card that comes is this run's. Drake holds
  // most of its values already, so it may be over before its filling could be seen.
  const overlay = await startRun(road, "Peter Quill (with Schedule C)");
  const card = await overlay.waitFor("the end card of the run with Schedule C", overlayCard, { timeoutMs: RUN_MS, until: isEndCard });
  expect(card.state === "completed_with_errors", `the run with Schedule C ended "${card.state}": ${card.text}`);
  expect(card.heading === "Completed with problems" && card.mark === "amber", `its card reads "${card.heading}" (${card.mark})`);
  const problem = card.problems.find((p) => p.form === "C");
  expect(card.problems.length === 1 && problem !== undefined && problem.opens,
    `its card does not name Schedule C with a way to open it: ${JSON.stringify(card.problems)}`);
  expect(problem.text.includes("Schedule C") && problem.text.includes("could not open this screen"), `its problem reads: ${problem.text}`);

  // The stand-in holds the three forms done and Schedule C given up; the card counts what they wrote
  // (Drake already holds the first run's values, which this run leaves as they are).
  const run = await lastRun(road);
  expect(run !== null, "the stand-in back end holds no second run");
  road.seenRuns.add(run.setup.run_id);
  const results = Object.fromEntries(run.lastResults.map((result) => [result.formCode, result]));
  for (const form of ["1", "W2", "2"]) {
    expect(results[form]?.success === true, `the stand-in holds no clean result for form ${form}: ${JSON.stringify(results[form] ?? null)}`);
  }
  expect(results.C?.success === false, `the stand-in holds no failed result for Schedule C: ${JSON.stringify(results.C ?? null)}`);
  const written = run.lastResults.reduce((sum, result) => sum + result.fieldsWritten, 0);
  expect(card.counts === `3 forms filled · ${written} values written`, `its card counts "${card.counts}", the stand-in ${written} values`);
  return { window: overlay, shows: `the completed-with-errors card: ${card.text}`, after: () => closeOverlay(overlay) };
}

async function documentDropOn(road) {
  const main = await road.window("main");
  await main.click({ css: "nav a", text: "New clients" });
  await main.click({ css: "[data-slot=documentDropClientCreationCard] button", text: "Set up Document Drop" });
  const drop = await road.window("document-drop");
  await drop.waitFor("Document Drop's set-up", () => document.querySelector("[data-screen=setup]") !== null, { timeoutMs: SCREEN_MS });
  for (let step = 1; step < 4; step += 1) {
    await drop.waitFor(`set-up step ${step}`, (n) => document.querySelector("[data-screen=setup]")?.getAttribute("data-step") === String(n - 1),
      { args: [step] });
    await drop.click({ css: "[data-screen=setup] footer button", text: "Continue" });
  }
  await drop.click({ css: "[data-screen=setup] footer button", text: "Enable Document Drop" });
  const folder = await drop.waitFor("the empty inbox", () => {
    const text = document.body.innerText;
    return text.includes("Nothing waiting yet") ? text : null;
  }, { timeoutMs: SCREEN_MS });
  expect(folder.includes(road.stack.dropFolder), `the inbox does not name the drop folder ${road.stack.dropFolder}`);
  // The business the host signed in to, as the main window names it from the page's own sign-in check.
  const header = await drop.evaluate(() => document.querySelector("header")?.innerText ?? "");
  expect(header.includes("Active business: North Office"), `the Document Drop window names another business: ${header}`);
  road.drop = drop;
  return { window: drop, shows: "Document Drop turned on, its inbox empty, watching Lumenook Drop" };
}

async function documentDropReview(road) {
  const drop = road.drop;
  road.pdf = samplePdf();
  await writeFile(join(road.stack.dropFolder, "w2-peter-quill.pdf"), road.pdf);
  // The window opens the new batch by itself, unless it holds that back (as it does while a run's
  // overlay is up): a batch still waiting in the inbox a few seconds on is opened with a click.
  const inReview = () => [...document.querySelectorAll("[data-file-row]")]
    .some((li) => li.innerText.includes("w2-peter-quill.pdf") && li.innerText.includes("Ready"));
  const waiting = () => document.querySelector("[data-batch-row][data-list=needsReview]") !== null;
  const deadline = Date.now() + SCREEN_MS;
  let waitingSince = null;
  while (!(await drop.evaluate(inReview))) {
    expect(Date.now() < deadline, `the new batch did not come to review within ${SCREEN_MS / 1000} s: ${await drop.text()}`);
    if (!(await drop.evaluate(waiting))) waitingSince = null;
    else if (waitingSince === null) waitingSince = Date.now();
    else if (Date.now() - waitingSince > 3_000) {
      await drop.click({ css: "[data-batch-row][data-list=needsReview] [role=button]" }, { timeoutMs: 1_000 }).catch(() => {});
      waitingSince = null;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { window: drop, shows: "the batch with w2-peter-quill.pdf in review, ready" };
}

async function documentDropDestination(road) {
  const drop = road.drop;
  await drop.click({ css: "button", text: "Continue (1)" });
  await drop.click({ css: "[data-screen=destination] button", text: "Existing client", exact: false });
  await drop.type({ css: "[data-screen=existing-client] input[type=search]" }, "Quill");
  // The sample practice's two clients share a name and e-mail; the first is the one to send to.
  await drop.click({ css: "[data-screen=existing-client] [role=listbox] [role=option]:first-child" });
  await drop.waitFor("the chosen client", () => document.querySelector("[data-screen=existing-client]")?.innerText.includes("Selected: Peter Quill"));
  // The tax year: its list takes the focus, and the arrow keys go down it to 2025 (a click would open
  // the list's native pop-up, which is outside the page).
  await drop.evaluate(() => document.querySelector("[data-screen=existing-client] select")?.focus());
  for (let press = 0; press < 10; press += 1) {
    if ((await drop.evaluate(() => document.querySelector("[data-screen=existing-client] select")?.value)) === "2025") break;
    await drop.press("ArrowDown", 40);
  }
  await drop.waitFor("the tax year 2025", () => document.querySelector("[data-screen=existing-client] select")?.value === "2025");
  await drop.click({ css: "[data-screen=existing-client] footer button", text: "Continue" });
  // A batch of one file has one tax year: no question about mixed years comes.
  const going = await drop.waitFor("the confirmation", () => document.querySelector("[data-screen=confirm] [data-going-to]")?.innerText ?? null,
    { timeoutMs: SCREEN_MS });
  expect(going === "Peter Quill · peter.quill@example.com · Tax year 2025", `the confirmation sends to "${going}"`);
  return { window: drop, shows: `the confirmation: going to ${going}` };
}

async function documentDropSent(road) {
  const drop = road.drop;
  await drop.click({ css: "[data-screen=confirm] footer button", text: "Confirm and send" });
  const sent = await drop.waitFor("the batch sent", () => {
    const state = document.querySelector("[data-upload-state]");
    return state?.getAttribute("data-upload-state") === "handed_off" ? state.innerText.replace(/\s+/g, " ").trim() : null;
  }, { timeoutMs: RUN_MS });
  expect(sent.includes("Sent to Lumenook"), `the upload status reads: ${sent}`);

  // The stand-in holds the same bytes, on the client chosen.
  const state = await road.stack.readBackendState();
  const uploads = state.documentDrop.uploads.filter((u) => u.fileName === "w2-peter-quill.pdf");
  expect(uploads.length === 1, `the stand-in holds ${uploads.length} uploads of w2-peter-quill.pdf`);
  expect(uploads[0].clientId === "c-1001", `the upload went to client ${uploads[0].clientId}`);
  const stored = state.core.objects[uploads[0].s3Key];
  expect(stored !== undefined, `the stand-in stored nothing under ${uploads[0].s3Key}`);
  const held = sha256(Buffer.from(stored.data, "base64"));
  expect(held === sha256(road.pdf), `the stand-in holds SHA-256 ${held}, the dropped file is ${sha256(road.pdf)}`);
  return { window: drop, shows: `the batch: ${sent} (SHA-256 ${held.slice(0, 12)}… on both sides)` };
}

async function signOut(road) {
  const main = await road.window("main");
  await main.click({ css: "nav button", text: "Sign out" });
  await main.waitFor("the sign-in form after signing out", () => document.querySelector("form[data-page=login]") !== null,
    { timeoutMs: SCREEN_MS });
  // The page shows the form at once; the host tells the back end on its own time.
  const deadline = Date.now() + SCREEN_MS;
  for (;;) {
    const state = await road.stack.readBackendState();
    const live = state.auth.sessions.filter((session) => session.email === SAMPLE_SIGN_IN.email);
    if (live.length === 0) break;
    expect(Date.now() < deadline, `the stand-in still holds ${live.length} sign-in(s) of ${SAMPLE_SIGN_IN.email}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { window: main, shows: "the sign-in form again; the stand-in holds no sign-in of Pat's" };
}

export const STEPS = [
  ["sign-in", signIn],
  ["client-list", clientList],
  ["run-filling", runFilling],
  ["run-complete", runComplete],
  ["run-with-errors", runWithErrors],
  ["document-drop-on", documentDropOn],
  ["document-drop-review", documentDropReview],
  ["document-drop-destination", documentDropDestination],
  ["document-drop-sent", documentDropSent],
  ["sign-out", signOut],
];

/**
 * Drives every step in order, stopping at the first that does not hold. With `shots`, writes a PNG of
 * the step's window into that folder after each step, and of every window open when a step fails.
 */
export async function driveRoad(stack, { shots = null, say = () => {} } = {}) {
  const windows = new Map();
  const road = {
    stack,
    seenRuns: new Set(),
    async window(label) {
      const open = windows.get(label);
      if (open && open.session.socket.readyState === WebSocket.OPEN) return open;
      const opened = await openWindow(stack.devtoolsPort, label, { timeoutMs: SCREEN_MS });
      windows.set(label, opened);
      return opened;
    },
  };
  if (shots) await mkdir(shots, { recursive: true });
  const steps = [];
  const began = Date.now();
  try {
    for (const [index, [name, step]] of STEPS.entries()) {
      const started = Date.now();
      const file = shots ? join(shots, `${String(index + 1).padStart(2, "0")}-${name}.png`) : null;
      try {
        const { window, shows, after } = await step(road);
        if (file) {
          const png = await window.screenshot();
          const { width, height } = pngSize(png);
          await writeFile(file, png);
          say(`    ${file}: ${width}x${height}`);
        }
        if (after) await after();
        steps.push({ name, ok: true, ms: Date.now() - started, shows });
        say(`  ✓ ${name} (${((Date.now() - started) / 1000).toFixed(1)} s): ${shows}`);
      } catch (error) {
        steps.push({ name, ok: false, ms: Date.now() - started, error: error.message });
        say(`  ✗ ${name}: ${error.message}`);
        if (file) {
          for (const [label, window] of windows) {
            const png = await window.screenshot().catch(() => null);
            if (png) await writeFile(file.replace(/\.png$/, `-failed-${label}.png`), png);
          }
        }
        break;
      }
    }
  } finally {
    for (const window of windows.values()) window.close();
  }
  const ok = steps.length === STEPS.length && steps.every((s) => s.ok);
  return { ok, totalMs: Date.now() - began, steps };
}
