// Slot `appUpdate`: the update strip above the main window's pages. Checks the feed every 6 hours;
// installing stops the sidecar, downloads and restarts. Not while a QuikPass run is live: installing
// stops the sidecar under it.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { currentWindowLabel, isDesktopHost } from "../desktop/host";
import { Logger } from "../desktop/logger";
import { getRunStatus } from "../desktop/runCommands";
import { checkForDesktopUpdate, downloadAndInstallDesktopUpdate } from "../desktop/updaterCommands";

const log = new Logger("desktopAppUpdate");
export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;
const LIVE_STATES = new Set(["starting", "running", "paused", "navigating", "capturing", "cancelling"]);

export type UpdatePhase = "idle" | "available" | "downloading" | "error";

export function updatePhase(state: { installing: boolean; failed: boolean; dismissedVersion: string | null },
  version: string | undefined): UpdatePhase {
  if (state.installing) return "downloading";
  if (version === undefined || version === state.dismissedVersion) return "idle";
  return state.failed ? "error" : "available";
}

function isLiveRun(status: unknown): boolean {
  const state = typeof status === "object" && status !== null ? (status as { state?: unknown }).state : undefined;
  return typeof state === "string" && LIVE_STATES.has(state);
}

export default function AppUpdateBanner() {
  const { t } = useTranslation("desktop");
  const enabled = isDesktopHost() && currentWindowLabel() !== "run-overlay";
  const check = useQuery({
    queryKey: ["desktopAppUpdate"],
    queryFn: checkForDesktopUpdate,
    enabled,
    refetchInterval: UPDATE_CHECK_INTERVAL_MS,
    staleTime: UPDATE_CHECK_INTERVAL_MS,
    retry: false,
  });
  const run = useQuery({
    queryKey: ["desktopAppUpdateRunGuard"],
    queryFn: () => getRunStatus(),
    enabled: enabled && check.data != null,
    refetchInterval: 2_000,
    retry: false,
  });
  const [state, setState] = useState({ installing: false, failed: false, progress: null as number | null, dismissedVersion: null as string | null });
  const version = check.data?.version;
  const phase = updatePhase(state, version ?? undefined);
  if (phase === "idle" || version === undefined) return null;
  const runLive = isLiveRun(run.data);

  const install = () => {
    setState((s) => ({ ...s, installing: true, failed: false, progress: null }));
    downloadAndInstallDesktopUpdate(({ downloaded, contentLength }) => {
      setState((s) => ({ ...s, progress: contentLength ? downloaded / contentLength : null }));
    }).catch((error: unknown) => {
      log.error("Update install failed", error);
      setState((s) => ({ ...s, installing: false, failed: true }));
    });
  };

  const message =
    phase === "downloading"
      ? `${t("update.downloading")}${state.progress === null ? "" : ` ${Math.round(state.progress * 100)}%`}`
      : t("update.available", { version });

  return (
    <div data-slot="appUpdate" data-phase={phase} role="status" style={{ display: "flex", alignItems: "center", gap: 10,
      padding: "6px 12px", borderBottom: "1px solid var(--lk-border)", fontSize: 13 }}>
      <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
        <path d="M12 3v12M7 10l5 5 5-5M5 21h14" />
      </svg>
      <span style={{ flex: 1, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{message}</span>
      {runLive && phase !== "downloading" && <span data-update-blocked>Finish or cancel the Quik-Pass run first</span>}
      <button type="button" onClick={install} disabled={phase === "downloading" || runLive}
        className={phase === "error" ? "lk-danger-solid" : "lk-primary"}>
        {phase === "error" ? t("update.retry") : t("update.install")}
      </button>
      {phase !== "downloading" && (
        <button type="button" aria-label={t("update.dismiss")} onClick={() => setState((s) => ({ ...s, dismissedVersion: version }))}>
          ×
        </button>
      )}
    </div>
  );
}
