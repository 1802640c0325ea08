// The footer's derived states: Drake's state from the stored sidecar status and the last readiness
// answer, and the connection summary from the health probe or, before it, the connection store.
import type { ConnectionProbe, ConnectionStatus } from "../desktop/connection";
import type { SidecarStatus } from "../desktop/runCommands";

export type Level = "connected" | "partial" | "disconnected";
export type DrakeState = "unknown" | "checking" | "openWithReturn" | "openNoReturn" | "unreachable" | "closed";

export interface DrakeReadiness {
  drakeOpen: boolean;
  returnOpen: boolean;
  processRunning: boolean;
}

export function drakeState(sidecar: SidecarStatus, readiness: DrakeReadiness | undefined): { state: DrakeState; level: Level } {
  if (!sidecar.healthy) return { state: "unknown", level: "partial" };
  if (readiness === undefined) return { state: "checking", level: "partial" };
  if (readiness.drakeOpen && readiness.returnOpen) return { state: "openWithReturn", level: "connected" };
  if (readiness.drakeOpen) return { state: "openNoReturn", level: "connected" };
  if (readiness.processRunning) return { state: "unreachable", level: "partial" };
  return { state: "closed", level: "disconnected" };
}

export type Signal = "full" | "one" | "off";

export interface ConnectionSummary {
  backendConnected: boolean;
  connectionStatus: ConnectionStatus;
  sidecar: SidecarStatus;
  signal: Signal;
  backendLevel: Level;
  sidecarLevel: Level;
}

export function connectionSummary(
  probe: ConnectionProbe | undefined,
  stored: { connectionStatus: ConnectionStatus; sidecar: SidecarStatus },
): ConnectionSummary {
  const connectionStatus: ConnectionStatus = probe
    ? probe.backendReachable ? "connected" : "disconnected"
    : stored.connectionStatus;
  const sidecar = probe ? probe.sidecar : stored.sidecar;
  const backendConnected = connectionStatus === "connected";
  const signal: Signal =
    backendConnected && sidecar.healthy ? "full" : backendConnected || sidecar.healthy || sidecar.running ? "one" : "off";
  const backendLevel: Level =
    connectionStatus === "connected" ? "connected" : connectionStatus === "disconnected" ? "disconnected" : "partial";
  const sidecarLevel: Level = sidecar.healthy ? "connected" : sidecar.running ? "partial" : "disconnected";
  return { backendConnected, connectionStatus, sidecar, signal, backendLevel, sidecarLevel };
}

export const LEVEL_COLOURS: Record<Level, string> = {
  connected: "var(--lk-signal-green)",
  partial: "var(--lk-signal-amber)",
  disconnected: "var(--lk-signal-red)",
};
