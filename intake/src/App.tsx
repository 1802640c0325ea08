// The label switch: each window shows the view of its label; an unknown or absent label shows main.
import { Component, type ErrorInfo, type ReactNode } from "react";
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

export function App({ label }: { label: string | undefined }) {
  const view = viewForLabel(label);
  return (
    <AppErrorBoundary>
      <ThemeSync>{view === "main" ? <MainView /> : <DesktopSlot name={view} />}</ThemeSync>
    </AppErrorBoundary>
  );
}
