// The main window in Debian's Chromium against the stand-in back end, with a scripted host.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeHost, FakeHostRejection } from "../src/testing/fakeHost";
import { connectFakeHost } from "./fakeHostPage";
import { routeBackend, startFakeBackend, type RunningBackend } from "./fakeBackend";
import { screenshotPath } from "./harness";

const DIST = join(import.meta.dirname, "..", "dist-desktop");
const CHROMIUM = process.env.LUMENOOK_CHROMIUM ?? "/usr/bin/chromium";
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const TOKEN = "tok-web-1";
const STOPPED = { running: false, port: null, pid: null, healthy: false };
const RUNNING = { running: true, port: 45123, pid: 4242, healthy: true };

let server: Server;
let origin: string;
let profile: string;
let context: BrowserContext;
let backend: RunningBackend;

beforeAll(async () => {
  backend = await startFakeBackend(["--web-user", TOKEN]);
  server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url ?? "/", "http://x").pathname).replace(/^(\.\.[/\\])+/, "");
    const file = join(DIST, path === "/" ? "index.html" : path);
    const body = await readFile(file).catch(() => readFile(join(DIST, "index.html")));
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  profile = await mkdtemp(join(tmpdir(), "lumenook-main-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
  });
});

afterAll(async () => {
  try {
    await context?.close();
    await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
    await backend?.stop();
  } finally {
    if (profile) await rm(profile, { recursive: true, force: true });
  }
});

// A host whose sign-in needs a business choice; the token exists once the business was chosen.
function signInHost(): FakeHost {
  let signedIn = false;
  let sidecar: { running: boolean; port: number | null; pid: number | null; healthy: boolean } = STOPPED;
  const chunk = (text: string) => ({ path: "/logs/x.log", exists: true, cursor: text.length, text, truncated: false, rotated: false });
  return new FakeHost({ label: "main" })
    .handle("get_access_token", () => {
      if (!signedIn) throw new FakeHostRejection({ kind: "Auth", message: "Not signed in" });
      return TOKEN;
    })
    .fail("force_refresh_access_token", { kind: "Auth", message: "Not signed in" })
    .handle("desktop_login", ({ credentials }) => {
      const { businessSlug } = credentials as { businessSlug: string | null };
      if (businessSlug === null) {
        return { result: "BusinessSelectionRequired", businesses: [{ slug: "north-office", name: "North Office" }, { slug: "south", name: "South" }] };
      }
      signedIn = true;
      return { result: "Authenticated", authState: { isAuthenticated: true } };
    })
    .answer("register_device", null)
    .handle("start_sidecar", () => (sidecar = RUNNING))
    .answer("check_sidecar_health", { status: "ok", sidecarVersion: "1", protocolVersion: "1", supportedAdapters: ["drake_desktop"], uiaAvailable: false })
    .handle("get_sidecar_status", () => sidecar)
    .answer("check_drake_window", { ready: false, drakeOpen: false, returnOpen: false, setupAvailable: false, processRunning: false, message: "" })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "windows", osVersion: "unknown", computerName: "PC", isRegistered: true })
    .answer("get_run_status", { state: "idle" })
    .fail("plugin:updater|check", "the updater does not have any endpoints set")
    .answer("capture_app_screenshot", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
    .handle("read_sidecar_log_since", ({ request }) => chunk(`${(request as { source: string }).source} line\n`));
}

async function openMain(host: FakeHost, path = "/"): Promise<Page> {
  const page = await context.newPage();
  await connectFakeHost(page, host);
  await routeBackend(page, backend);
  await page.goto(origin + path);
  return page;
}

async function signIn(page: Page): Promise<void> {
  await page.locator('input[name="email"]').fill("preparer@example.com");
  await page.locator('input[name="password"]').fill("s3cret!");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.locator('[data-business="north-office"]').click();
  await page.locator('[data-page="home"]').waitFor();
}

describe("main window against the stand-in back end", () => {
  it("sign-in goes through the business picker; the footer then registers the device and starts the sidecar", async () => {
    const host = signInHost();
    const page = await openMain(host);
    await page.locator('[data-page="login"]').waitFor();
    await signIn(page);
    await page.locator('[data-slot="diagnostics"]').waitFor();
    await expect.poll(() => host.commandsCalled().includes("start_sidecar")).toBe(true);
    const order = host.commandsCalled().filter((c) => c === "register_device" || c === "start_sidecar");
    expect(order).toEqual(["register_device", "start_sidecar"]);
    const logins = host.callsOf("desktop_login").map((c) => (c.args.credentials as { businessSlug: string | null }).businessSlug);
    expect(logins).toEqual([null, "north-office"]);
    await expect.poll(async () => page.locator("[data-signal]").getAttribute("data-signal")).toBe("full");
    await page.screenshot({ path: screenshotPath("lumenook-main-signed-in.png") });
    await page.close();
  });

  it("a support ticket carries the user's screenshot, then the report's screenshot and logs in order", async () => {
    const host = signInHost();
    const page = await openMain(host);
    await signIn(page);
    await page.evaluate(() => {
      window.history.pushState(null, "", "/pro/support");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.locator('[data-page="support"]').waitFor();
    expect(await page.locator('[data-slot="diagnostics"]').count()).toBe(0);
    const shot = join(profile, "mine.png");
    await writeFile(shot, Buffer.from("not really a png"));
    await page.locator('textarea[name="message"]').fill("The run froze on Schedule C.");
    await page.locator('input[type="file"]').setInputFiles(shot);
    await page.getByRole("button", { name: "Send" }).click();
    await page.getByRole("status").filter({ hasText: "we received your message" }).waitFor();
    const tickets = (await (await fetch(`${backend.baseUrl}/testing/support/tickets`)).json()) as {
      message: string;
      systemInfo: Record<string, string>;
      files: { field: string; filename: string }[];
    }[];
    const ticket = tickets[tickets.length - 1];
    expect(ticket.message).toBe("The run froze on Schedule C.");
    expect(ticket.systemInfo.platform).toBe("desktop");
    expect(ticket.systemInfo.appVersion).toBe("0.27.39");
    expect(ticket.files.map((f) => `${f.field}:${f.filename}`)).toEqual([
      "screenshots:mine.png",
      "screenshots:desktop-screenshot.png",
      "logs:frontend.log",
      "logs:qt-host.log",
      "logs:sidecar.log",
      "logs:sidecar-process.log",
    ]);
    await page.close();
  });
});
