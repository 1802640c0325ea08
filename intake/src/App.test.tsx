import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClientProvider } from "@tanstack/react-query";
import { App, createWindowQueryClient, viewForLabel } from "./App";
import { DesktopShell } from "./desktop/DesktopShell";
import { DesktopSlot } from "./desktop/slots";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: ReturnType<typeof createRoot>[] = [];

async function render(element: React.ReactElement): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  roots.push(root);
  await act(async () => root.render(element));
  return container;
}

// Roots left mounted would go on rendering after the test environment is gone.
afterEach(async () => {
  for (const root of roots) await act(async () => root.unmount());
  roots = [];
  document.body.innerHTML = "";
  vi.unstubAllGlobals();
});

// Outside the host the main view asks the back end whether anyone is signed in; nobody is.
beforeEach(() => {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ detail: "no" }), { status: 401 })));
});

describe("label switch", () => {
  it.each([
    ["run-overlay", "runOverlay"],
    ["document-drop", "documentDrop"],
    ["sidecar-log-viewer", "sidecarLogViewer"],
    ["main", "main"],
    ["something-else", "main"],
    [undefined, "main"],
  ])("%s shows %s", async (label, view) => {
    expect(viewForLabel(label)).toBe(view);
    const container = await render(<App label={label} />);
    const selector = view === "main" ? '[data-view="main"]' : `[data-slot="${view}"]`;
    // A slot's view loads on its first render.
    await vi.waitFor(() => expect(container.querySelector(selector)).not.toBeNull(), { timeout: 5_000 });
  });

  it("a slot name that is not registered renders nothing", async () => {
    const container = await render(<DesktopSlot name="toString" />);
    expect(container.innerHTML).toBe("");
  });
});

describe("DesktopShell", () => {
  const shell = (pathname: string) => (
    <QueryClientProvider client={createWindowQueryClient()}>
      <DesktopShell pathname={pathname}><p data-page>page</p></DesktopShell>
    </QueryClientProvider>
  );
  const slots = (container: HTMLElement) =>
    [...container.querySelectorAll("[data-slot], [data-page]")].map((e) => e.getAttribute("data-slot") ?? "page");

  it.each([
    ["/pro/support", ["documentDropNavigationBridge", "page"]],
    ["/getting-started", ["documentDropNavigationBridge", "windowControls", "page"]],
  ])("on %s shows %j", async (pathname, expected) => {
    const container = await render(shell(pathname));
    await vi.waitFor(() => expect(slots(container)).toEqual(expected), { timeout: 5_000 });
  });

  it("a signed-in route shows the update strip above and the banner and footer below the page", async () => {
    const container = await render(shell("/pro/home"));
    // Outside the host the update strip draws nothing.
    await vi.waitFor(() => expect(slots(container)).toEqual(["documentDropNavigationBridge", "page", "quikPassBanner", "diagnostics"]), { timeout: 5_000 });
  });
});
