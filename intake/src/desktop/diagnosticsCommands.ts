// Front-end diagnostics: calls that never reach the user, whatever happens to them.
import { currentWindowLabel, invoke, isDesktopHost } from "./host";

/** Tells the host that this window's entry module ran; "main" when the host gives no label. */
export async function reportWebviewMounted(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invoke("webview_mounted", { label: currentWindowLabel() ?? "main" });
  } catch {
    // The host's mount watchdog reports a missing mount; the page has nothing to add.
  }
}
