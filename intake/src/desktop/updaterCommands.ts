// Self-update through the framework's updater: check the configured feed, then stop the sidecar,
// download, verify, install and restart.
import { SidecarUnavailableError } from "./commands";
import { isDesktopHost } from "./host";
import { Logger } from "./logger";
import { processPlugin, updater, type UpdateInfo } from "./plugins";
import { stopSidecar } from "./runCommands";

const log = new Logger("desktopAppUpdate");

export interface UpdateCheckResult {
  version: string;
  currentVersion: string;
  notes: string;
}

export interface InstallProgress {
  downloaded: number;
  contentLength?: number;
}

// The update found by the last successful check in this page.
let pendingUpdate: UpdateInfo | null = null;

export async function checkForDesktopUpdate(): Promise<UpdateCheckResult | null> {
  if (!isDesktopHost()) throw new SidecarUnavailableError("check_update");
  try {
    const found = await updater.check();
    pendingUpdate = found;
    return found === null ? null : { version: found.version, currentVersion: found.currentVersion, notes: found.notes };
  } catch (error) {
    const text = error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error);
    if (text.toLowerCase().includes("does not have any endpoints set")) {
      log.info("Desktop updater skipped — no release endpoint configured for this build");
      return null;
    }
    log.error("Update check failed", error);
    throw error;
  }
}

export async function downloadAndInstallDesktopUpdate(onProgress?: (progress: InstallProgress) => void): Promise<void> {
  if (!isDesktopHost()) throw new SidecarUnavailableError("install_update");
  const update = pendingUpdate;
  if (update === null) throw new SidecarUnavailableError("install_update (no pending update)");
  try {
    await stopSidecar();
  } catch (error) {
    log.warn("Failed to stop sidecar before update; continuing", error);
  }
  try {
    let downloaded = 0;
    let contentLength: number | undefined;
    await updater.downloadAndInstall(update.rid, (event) => {
      if (event.event === "Started") contentLength = event.data.contentLength ?? undefined;
      else if (event.event === "Progress") {
        downloaded += event.data.chunkLength;
        onProgress?.({ downloaded, contentLength });
      }
    });
    log.info("Update installed; relaunching");
    await processPlugin.restart();
  } catch (error) {
    log.error("Update download/install failed", error);
    throw error;
  }
}

/** For tests: forget the pending update. */
export function resetPendingUpdate(): void {
  pendingUpdate = null;
}
