// The shared connection state of a window (host, sidecar, back end): the store the footer, the
// QuikPass banner and the preflight read, the health probe and the device information.
import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";
import { backendRequest } from "./backendRequest";
import { getDeviceInfo } from "./deviceCommands";
import { currentWindowLabel, isDesktopHost } from "./host";
import { Logger } from "./logger";
import { useQuikPassRunActive } from "./runActivity";
import { checkDrakeWindow, checkSidecarHealth, getSidecarStatus, STOPPED_SIDECAR, type SidecarStatus } from "./runCommands";

const log = new Logger("deviceConnection");

export type ConnectionStatus = "disconnected" | "connecting" | "connected" | "reconnecting";

interface ConnectionStore {
  connectionStatus: ConnectionStatus;
  sidecar: SidecarStatus;
  setConnectionStatus(status: ConnectionStatus): void;
  setSidecar(status: SidecarStatus): void;
}

export const useDesktopConnectionStore = create<ConnectionStore>((set) => ({
  connectionStatus: "disconnected",
  sidecar: STOPPED_SIDECAR,
  setConnectionStatus: (connectionStatus) => set({ connectionStatus }),
  setSidecar: (sidecar) => set({ sidecar }),
}));

export interface ConnectionProbe {
  backendReachable: boolean;
  sidecar: SidecarStatus;
}

async function probeBackend(): Promise<boolean> {
  try {
    await backendRequest("api/desktop/devices/health/");
    return true;
  } catch (error) {
    log.warn("Desktop device health probe failed", error);
    return false;
  }
}

async function probeSidecar(): Promise<SidecarStatus> {
  if (!isDesktopHost()) return STOPPED_SIDECAR;
  const first = await getSidecarStatus();
  if (!first.running) return first;
  try {
    await checkSidecarHealth();
    return await getSidecarStatus();
  } catch (error) {
    log.warn("Sidecar health probe failed", error);
    return { ...first, healthy: false };
  }
}

export async function probeDesktopConnection(): Promise<ConnectionProbe> {
  const [backendReachable, sidecar] = await Promise.all([probeBackend(), probeSidecar()]);
  return { backendReachable, sidecar };
}

export const HEALTH_PROBE_INTERVAL_MS = 300_000;

export function connectionProbeKey(sidecar: SidecarStatus): string {
  return [String(sidecar.running), String(sidecar.healthy), sidecar.pid === null ? "none" : String(sidecar.pid)].join(":");
}

/** The periodic probe: inside the host, never in the run overlay. */
export function useDesktopConnectionHealth() {
  const sidecar = useDesktopConnectionStore((s) => s.sidecar);
  return useQuery({
    queryKey: ["desktopConnectionHealth", connectionProbeKey(sidecar)],
    queryFn: probeDesktopConnection,
    enabled: isDesktopHost() && currentWindowLabel() !== "run-overlay",
    refetchInterval: HEALTH_PROBE_INTERVAL_MS,
    refetchIntervalInBackground: false,
    staleTime: HEALTH_PROBE_INTERVAL_MS,
    retry: false,
    placeholderData: (previous) => previous,
  });
}

export function useDesktopDeviceInfo() {
  return useQuery({
    queryKey: ["desktopDeviceInfo"],
    queryFn: getDeviceInfo,
    enabled: isDesktopHost(),
    staleTime: Infinity,
  });
}

const DRAKE_FRESH_MS = 20_000;
const DRAKE_OPEN_INTERVAL_MS = 300_000;

/**
 * Drake's readiness, one query per window (the footer and the home page read the same answer): asked
 * only through a healthy sidecar and never while a run owns Drake; every 20 s while Drake is closed,
 * every 5 minutes while it is open.
 */
export function useDrakeReadiness() {
  const sidecarHealthy = useDesktopConnectionStore((s) => s.sidecar.healthy);
  const runActive = useQuikPassRunActive();
  return useQuery({
    queryKey: ["drakeReadiness"],
    queryFn: checkDrakeWindow,
    enabled: isDesktopHost() && currentWindowLabel() !== "run-overlay" && sidecarHealthy && !runActive,
    staleTime: DRAKE_FRESH_MS,
    retry: false,
    refetchIntervalInBackground: false,
    refetchInterval: (query) => (query.state.data?.drakeOpen ? DRAKE_OPEN_INTERVAL_MS : DRAKE_FRESH_MS),
    placeholderData: (previous) => previous,
  });
}
