// The built pages served from dist-desktop on 127.0.0.1, and Debian's Chromium around them.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium, type BrowserContext } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { startFakeBackend, type RunningBackend } from "./fakeBackend";

const DIST = join(import.meta.dirname, "..", "dist-desktop");
// The screenshots the tests take for a look, kept in the build folder beside the window tests' grabs:
// never in the temporary directory, which a run leaves as it found it.
const SCREENSHOTS = join(import.meta.dirname, "..", "..", "build", "default", "intake-screenshots");
const CHROMIUM = process.env.LUMENOOK_CHROMIUM ?? "/usr/bin/chromium";
const TYPES: Record<string, string> = {
  ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".woff": "font/woff",
};

export interface Harness {
  origin: string;
  profile: string;
  context: BrowserContext;
  close(): Promise<void>;
}

/** Unknown paths answer the entry page, as the host's asset container does. */
export async function startHarness(): Promise<Harness> {
  const server: Server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url ?? "/", "http://x").pathname).replace(/^(\.\.[/\\])+/, "");
    let file = join(DIST, path === "/" ? "index.html" : path);
    const body = await readFile(file).catch(() => {
      file = join(DIST, "index.html");
      return readFile(file);
    });
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const profile = await mkdtemp(join(tmpdir(), "lumenook-pages-"));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
    });
  } catch (error) {
    // The caller gets no harness to close: what was made so far goes here.
    await new Promise<void>((resolve) => server.close(() => resolve()));
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    origin, profile, context,
    close: async () => {
      try {
        await context.close();
        await new Promise<void>((resolve) => server.close(() => resolve()));
      } finally {
        await rm(profile, { recursive: true, force: true });
      }
    },
  };
}

/** Where a test saves the screenshot `name` for a look. */
export function screenshotPath(name: string): string {
  return join(SCREENSHOTS, name);
}

/**
 * A harness and a stand-in back end (started with `backendArgs`) for the tests of one file: started
 * before the first, stopped after the last.
 */
export function harnessAndBackendForTheseTests(backendArgs: string[]): { readonly harness: Harness; readonly backend: RunningBackend } {
  let harness: Harness | undefined;
  let backend: RunningBackend | undefined;
  beforeAll(async () => {
    backend = await startFakeBackend(backendArgs);
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
    await backend?.stop();
  });
  return {
    get harness() {
      if (!harness) throw new Error("the harness is not started");
      return harness;
    },
    get backend() {
      if (!backend) throw new Error("the stand-in back end is not started");
      return backend;
    },
  };
}
