import "./zodPolicy";
import { createRoot } from "react-dom/client";
import "./ui/lumenook.css";
import { App, viewForLabel } from "./App";
import { currentWindowLabel } from "./desktop/host";
import { languageReady } from "./i18n";

const label = currentWindowLabel();

// The main window forwards its log once its footer starts; the single-view windows do it at once.
if (viewForLabel(label) !== "main") {
  void import("./desktop/transportLogger").then((m) => m.registerDesktopLogForwarding());
}

// A window that starts in another language than English waits for its texts rather than show English first.
void languageReady.then(() => {
  createRoot(document.getElementById("root")!).render(<App label={label} />);
  void import("./desktop/diagnosticsCommands").then((m) => m.reportWebviewMounted());
});
