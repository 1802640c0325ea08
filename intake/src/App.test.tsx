import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App, viewForLabel } from "./App";
import { DesktopSlot } from "./desktop/slots";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function render(element: React.ReactElement): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(element));
  return container;
}

afterEach(() => {
  document.body.innerHTML = "";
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
    await vi.waitFor(() => expect(container.querySelector(selector)).not.toBeNull());
  });

  it("a slot name that is not registered renders nothing", async () => {
    const container = await render(<DesktopSlot name="toString" />);
    expect(container.innerHTML).toBe("");
  });
});
