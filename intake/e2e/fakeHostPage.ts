// Wires a FakeHost into a Playwright page: the page gets the host's global object before any script
// runs; its calls are answered by the FakeHost in the test process, and `emitToPage` pushes an event.
import type { Page } from "playwright-core";
import type { FakeHost } from "../src/testing/fakeHost";
import { routeBackend, type RunningBackend } from "./fakeBackend";
import type { Harness } from "./harness";

export async function connectFakeHost(page: Page, host: FakeHost): Promise<void> {
  await page.exposeBinding("__fakeHostInvoke", async (_source, command: string, args: Record<string, unknown>) => {
    try {
      return { ok: true, value: await host.invoke(command, args) };
    } catch (error) {
      return { ok: false, value: error instanceof Error ? error.message : error };
    }
  });
  await page.addInitScript((label: string | null) => {
    type Handler = (payload: unknown) => void;
    const listeners = new Map<string, Set<Handler>>();
    const w = window as unknown as {
      __fakeHostInvoke(command: string, args: unknown): Promise<{ ok: boolean; value: unknown }>;
      __fakeHostDispatch(event: string, payload: unknown): void;
    };
    w.__fakeHostDispatch = (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload));
    (window as unknown as { __fakeHostListening(event: string): boolean }).__fakeHostListening = (event) =>
      (listeners.get(event)?.size ?? 0) > 0;
    window.__LUMENOOK_DESKTOP__ = {
      windowLabel: label ?? undefined,
      invoke: async (command, args) => {
        const answer = await w.__fakeHostInvoke(command, args ?? {});
        if (!answer.ok) throw answer.value;
        return answer.value;
      },
      listen: async (event, handler) => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    };
  }, host.label ?? null);
}

/** A new page at `path` whose host is `host` and whose back-end requests go to the stand-in. */
export async function openHostPage(harness: Harness, host: FakeHost, backend: RunningBackend, path: string): Promise<Page> {
  const page = await harness.context.newPage();
  await connectFakeHost(page, host);
  await routeBackend(page, backend);
  await page.goto(harness.origin + path);
  return page;
}

/**
 * Waits until the page listens for `event`: its listeners are registered once the views that hold
 * them have mounted, which on a slow machine comes after the page's first content.
 */
export async function pageListensFor(page: Page, event: string): Promise<void> {
  await page.waitForFunction((e) => (window as unknown as { __fakeHostListening(e: string): boolean }).__fakeHostListening(e), event);
}

export async function emitToPage(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([e, p]) => (window as unknown as { __fakeHostDispatch(e: string, p: unknown): void }).__fakeHostDispatch(e, p), [event, payload] as const);
}
