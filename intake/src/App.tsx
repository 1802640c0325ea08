// The label switch: each window shows the view of its label; an unknown or absent label shows main.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { Toaster } from "sonner";
import { LayoutSizeProvider, TooltipDelayContext, useLayoutSize } from "./desktop/layout";
import { DesktopSlot, type DesktopSlotName } from "./desktop/slots";
import { Logger } from "./desktop/logger";
import { ThemeSync } from "./theme";
import { MainView } from "./views/MainView";

const boundaryLogger = new Logger("appErrorBoundary");

class AppErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    boundaryLogger.error("Uncaught render error", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" style={{ minHeight: "100vh", display: "grid", placeItems: "center", textAlign: "center" }}>
        <div>
          <h2>Something went wrong</h2>
          <p>The app ran into an unexpected problem. Reloading usually fixes it.</p>
          <button type="button" onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}

const slotViewOfLabel: Record<string, DesktopSlotName> = {
  "run-overlay": "runOverlay",
  "document-drop": "documentDrop",
  "sidecar-log-viewer": "sidecarLogViewer",
};

export function viewForLabel(label: string | undefined): DesktopSlotName | "main" {
  return label !== undefined && Object.hasOwn(slotViewOfLabel, label) ? slotViewOfLabel[label] : "main";
}

/** Each window's own query cache: fresh for 5 minutes, one retry, no refetch on focus. */
export function createWindowQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: { queries: { staleTime: 300_000, retry: 1, refetchOnWindowFocus: false } },
  });
}

function WindowQueries({ children }: { children: ReactNode }) {
  const [client] = useState(createWindowQueryClient);
  return (
    <QueryClientProvider client={client}>
      <TooltipDelayContext.Provider value={100}>{children}</TooltipDelayContext.Provider>
    </QueryClientProvider>
  );
}

function MainToaster() {
  const { compact } = useLayoutSize();
  return <Toaster position={compact ? "top-center" : "bottom-right"} />;
}

export function App({ label }: { label: string | undefined }) {
  const view = viewForLabel(label);
  let content: ReactNode;
  if (view === "main") {
    content = (
      <WindowQueries>
        <LayoutSizeProvider>
          <MainView />
          <MainToaster />
        </LayoutSizeProvider>
      </WindowQueries>
    );
  } else if (view === "sidecarLogViewer") {
    content = <DesktopSlot name={view} />;
  } else {
    content = (
      <WindowQueries>
        <DesktopSlot name={view} />
        <Toaster position="bottom-right" />
      </WindowQueries>
    );
  }
  return (
    <AppErrorBoundary>
      <ThemeSync>{content}</ThemeSync>
    </AppErrorBoundary>
  );
}
