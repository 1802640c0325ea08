// Slot `diagnostics`: the main window's status footer. Its mount performs the window's desktop
// start-up (log forwarding, device registration, sidecar start, status subscription); it then shows
// the app version, Drake's state and the connection to the back end and the desktop agent.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { dateTimeText } from "../i18n/dates";
import { useDesktopConnectionHealth, useDesktopConnectionStore, useDesktopDeviceInfo, useDrakeReadiness } from "../desktop/connection";
import { registerDevice } from "../desktop/deviceCommands";
import { isDesktopHost, listen } from "../desktop/host";
import { Logger } from "../desktop/logger";
import { checkSidecarHealth, parseSidecarStatus, startSidecar, STOPPED_SIDECAR } from "../desktop/runCommands";
import { registerDesktopLogForwarding } from "../desktop/transportLogger";
import { WindowSnapMenu } from "./WindowSnapMenu";
import { connectionSummary, drakeState, LEVEL_COLOURS, type Level, type Signal } from "./diagnosticsState";

const log = new Logger("deviceConnection");

/** The footer's start-up, once per mount. */
export function useDesktopDeviceBootstrap(): void {
  const queryClient = useQueryClient();
  useEffect(() => {
    let cancelled = false;
    const { setConnectionStatus, setSidecar } = useDesktopConnectionStore.getState();
    registerDesktopLogForwarding();
    if (!isDesktopHost()) {
      setConnectionStatus("disconnected");
      return;
    }
    void (async () => {
      setConnectionStatus("connecting");
      try {
        await registerDevice();
      } catch (error) {
        log.error("Device bootstrap failed", error);
        if (!cancelled) setConnectionStatus("disconnected");
        return;
      }
      if (cancelled) return;
      setConnectionStatus("connected");
      try {
        const status = await startSidecar();
        await checkSidecarHealth();
        if (!cancelled) setSidecar(status);
      } catch (error) {
        log.error("Sidecar bootstrap failed", error);
        if (!cancelled) setSidecar(STOPPED_SIDECAR);
      }
      if (!cancelled) void queryClient.invalidateQueries({ queryKey: ["desktopDeviceInfo"] });
    })();
    return () => {
      cancelled = true;
    };
  }, [queryClient]);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let ended = false;
    listen("sidecar-status", (payload) => {
      const status = parseSidecarStatus(payload);
      if (status === undefined) {
        log.warn("Ignored invalid sidecar-status event payload", payload);
        return;
      }
      useDesktopConnectionStore.getState().setSidecar(status);
    })
      .then((stop) => {
        if (ended) stop();
        else unlisten = stop;
      })
      .catch((error: unknown) => log.error("Sidecar status listener setup failed", error));
    return () => {
      ended = true;
      unlisten?.();
    };
  }, []);
}

function Dot({ level }: { level: Level }) {
  return (
    <span
      data-level={level}
      style={{ display: "inline-block", width: 8, height: 8, borderRadius: "50%", background: LEVEL_COLOURS[level] }}
    />
  );
}

function SignalIcon({ signal }: { signal: Signal }) {
  const colour = signal === "full" ? LEVEL_COLOURS.connected : signal === "one" ? LEVEL_COLOURS.partial : LEVEL_COLOURS.disconnected;
  return (
    <svg data-signal={signal} width={signal === "one" ? 16 : 14} height={signal === "one" ? 16 : 14} viewBox="0 0 24 24"
      fill="none" stroke={colour} strokeWidth={2.5} strokeLinecap="round" aria-hidden="true">
      <circle cx="12" cy="19" r="1.5" fill={colour} />
      {signal !== "off" && <path d="M8.5 15.5a5 5 0 0 1 7 0" />}
      {signal === "full" && <path d="M5 12a10 10 0 0 1 14 0" />}
      {signal === "off" && <path d="M4 4l16 16M8.5 15.5a5 5 0 0 1 7 0M5 12a10 10 0 0 1 14 0" />}
    </svg>
  );
}

// A card that opens above its indicator 200 ms after the pointer arrives and closes 100 ms after it leaves.
function HoverCard({ trigger, children }: { trigger: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const later = (value: boolean, ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(value), ms);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <span style={{ position: "relative" }} onPointerEnter={() => later(true, 200)} onPointerLeave={() => later(false, 100)}>
      {trigger}
      {open && (
        <span role="dialog" style={{ position: "absolute", bottom: "100%", right: 0, marginBottom: 6, padding: 8,
          borderRadius: 6, border: "1px solid var(--lk-border)", background: "var(--lk-surface)",
          boxShadow: "var(--lk-shadow-lg)", whiteSpace: "nowrap", zIndex: 20 }}>
          {children}
        </span>
      )}
    </span>
  );
}

function buildTime(language: string): string {
  return dateTimeText(import.meta.env.VITE_LUMENOOK_BUILD_TIME as string | undefined, language) ?? "";
}

export default function DiagnosticsFooter() {
  const { t, i18n } = useTranslation("desktop");
  useDesktopDeviceBootstrap();
  const stored = useDesktopConnectionStore();
  const health = useDesktopConnectionHealth();
  const device = useDesktopDeviceInfo();
  const drake = useDrakeReadiness();
  const summary = connectionSummary(health.data, stored);
  const drakeView = drakeState(stored.sidecar, drake.data);
  const version = device.data?.appVersion;
  const commit = (import.meta.env.VITE_LUMENOOK_BUILD_COMMIT as string | undefined) ?? "dev";
  const connectionText = summary.signal === "full" ? t("footer.connected") : t("footer.disconnected");
  const drakeHint = drakeView.state === "checking" ? undefined : t(`footer.drakeHint.${drakeView.state}`);

  return (
    <footer data-slot="diagnostics" style={{ minHeight: "var(--desktop-footer-height, 2rem)", display: "flex",
      alignItems: "center", justifyContent: "space-between", gap: 12, padding: "0 10px", borderTop: "1px solid var(--lk-border)",
      fontSize: 11 }}>
      <span style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <WindowSnapMenu />
        <span style={{ fontVariantNumeric: "tabular-nums" }} title={t("footer.versionTooltip", { commit, time: buildTime(i18n.language) })}>
          {version ? t("footer.version", { version }) : "—"}
        </span>
      </span>
      <span style={{ display: "flex", alignItems: "center", gap: 14 }}>
        <HoverCard trigger={
          <button type="button" data-indicator="drake" disabled={drake.isFetching} onClick={() => void drake.refetch()}
            style={{ display: "inline-flex", alignItems: "center", gap: 5, font: "inherit", color: "inherit", background: "none", border: 0 }}>
            <Dot level={drakeView.level} /> {t("footer.drake")}
          </button>}>
          <span style={{ display: "block", fontWeight: 600 }} data-drake-state={drakeView.state}>{t(`footer.drakeState.${drakeView.state}`)}</span>
          {drakeHint && <span style={{ display: "block", maxWidth: "13rem", whiteSpace: "normal" }}>{drakeHint}</span>}
          <button type="button" disabled={drake.isFetching} onClick={() => void drake.refetch()}>{t("footer.refreshDrake")}</button>
        </HoverCard>
        <HoverCard trigger={
          <button type="button" data-indicator="connection" aria-label={`${t("footer.connection")}: ${connectionText}`}
            disabled={health.isFetching} onClick={() => void health.refetch()}
            style={{ display: "inline-flex", alignItems: "center", gap: 5, font: "inherit", color: "inherit", background: "none", border: 0 }}>
            <SignalIcon signal={summary.signal} /> {t("footer.connection")}
          </button>}>
          <span style={{ display: "flex", alignItems: "center", gap: 6 }}><Dot level={summary.backendLevel} /> {t("footer.backend")}</span>
          <span style={{ display: "flex", alignItems: "center", gap: 6 }}><Dot level={summary.sidecarLevel} /> {t("footer.sidecar")}</span>
          <button type="button" disabled={health.isFetching} onClick={() => void health.refetch()}
            aria-label={t("footer.refreshConnection")}>{t("footer.refreshConnection")}</button>
        </HoverCard>
      </span>
    </footer>
  );
}
