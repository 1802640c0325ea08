// Rendering a view for a Vitest case: its own query cache, act() around the mount, cleanup after.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createWindowQueryClient } from "../App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  client: QueryClient;
  unmount(): Promise<void>;
}

let mounted: Root[] = [];

export async function renderView(element: ReactElement, client: QueryClient = createWindowQueryClient()): Promise<Rendered> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  mounted.push(root);
  await act(async () => root.render(<QueryClientProvider client={client}>{element}</QueryClientProvider>));
  return { container, client, unmount: () => act(async () => root.unmount()) };
}

export async function unmountAll(): Promise<void> {
  for (const root of mounted) await act(async () => root.unmount());
  mounted = [];
  document.body.innerHTML = "";
}

/** Lets pending promises and effects run. */
export const flush = () => act(async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
});

export function buttonByText(container: ParentNode, text: string): HTMLButtonElement | undefined {
  return [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
}

export async function click(element: Element | undefined | null): Promise<void> {
  if (!element) throw new Error("nothing to click");
  await act(async () => (element as HTMLElement).click());
}
