// The label switch: each window shows the view of its label; an unknown or absent label shows main.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Component, Suspense, lazy, useState, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Toaster } from "sonner";
import i18n from "./i18n";
import { LayoutSizeProvider, TooltipDelayContext, useLayoutSize } from "./desktop/layout";
import { DesktopSlot, type DesktopSlotName } from "./desktop/slots";
import { Logger } from "./desktop/logger";
import { ThemeSync } from "./theme";

// Every window loads this entry; the main window's web application is a chunk of its own, so that the
// overlay, Document Drop and log-viewer windows never load it.
const MainView = lazy(() => import("./views/MainView").then((m) => ({ default: m.MainView })));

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
          <h2>{i18n.t("app:errorBoundary.title")}</h2>
          <p>{i18n.t("app:errorBoundary.text")}</p>
          <button type="button" onClick={() => window.location.reload()}>
            {i18n.t("app:errorBoundary.reload")}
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

// The toasts' region is named in the interface language too.
function WindowToaster({ position }: { position: "top-center" | "bottom-right" }) {
  const { t } = useTranslation("app");
  return <Toaster position={position} containerAriaLabel={t("toasts")} />;
}

function MainToaster() {
  const { compact } = useLayoutSize();
  return <WindowToaster position={compact ? "top-center" : "bottom-right"} />;
}

export function App({ label }: { label: string | undefined }) {
  const view = viewForLabel(label);
  let content: ReactNode;
  if (view === "main") {
    content = (
      <WindowQueries>
        <LayoutSizeProvider>
          <Suspense fallback={null}>
            <MainView />
          </Suspense>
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
        <WindowToaster position="bottom-right" />
      </WindowQueries>
    );
  }
  return (
    <AppErrorBoundary>
      <ThemeSync>{content}</ThemeSync>
    </AppErrorBoundary>
  );
}
