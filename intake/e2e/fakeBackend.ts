// The stand-in back end as a program for browser tests, and the route that sends the page's back-end
// requests (to the build's base address) there.
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import type { Page } from "playwright-core";

const PROGRAM =
  process.env.LUMENOOK_FAKE_BACKEND ??
  join(import.meta.dirname, "..", "..", "build", "default", "bin", "lumenook-fake-backend");

// The page's build-time back-end base.
export const PAGE_BACKEND_BASE = "https://api.lumenook.com/";

export interface RunningBackend {
  baseUrl: string;
  stop(): Promise<void>;
}

export async function startFakeBackend(args: string[]): Promise<RunningBackend> {
  const child: ChildProcess = spawn(PROGRAM, args, { stdio: ["ignore", "pipe", "inherit"] });
  const baseUrl = await new Promise<string>((resolve, reject) => {
    let seen = "";
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`lumenook-fake-backend ended with ${code}`)));
    child.stdout!.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /listening (\S+)/.exec(seen);
      if (match) resolve(match[1]);
    });
  });
  return {
    baseUrl,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "Authorization, Content-Type, X-User-Language",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
};

/** Sends every request to the page's back-end base to the stand-in instead. */
export async function routeBackend(page: Page, backend: RunningBackend): Promise<void> {
  await page.route(`${PAGE_BACKEND_BASE}**`, async (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: CORS });
    const target = backend.baseUrl + new URL(request.url()).pathname + new URL(request.url()).search;
    const answer = await route.fetch({ url: target });
    await route.fulfill({ response: answer, headers: { ...answer.headers(), ...CORS } });
  });
}
