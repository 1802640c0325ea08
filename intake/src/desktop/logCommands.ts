// Reading the host's and the sidecar's log files by byte cursor.
import { commandFamily } from "./commands";

const family = commandFamily(["get_sidecar_log_paths", "read_sidecar_log_since"], (name) => `Log command "${name}" failed`);
export const logCommandNames = family.names;

export type LogSource = "frontend" | "host" | "sidecar" | "process";

export interface SidecarLogChunk {
  path: string;
  exists: boolean;
  cursor: number;
  text: string;
  truncated: boolean;
  rotated: boolean;
}

export interface SidecarLogPaths {
  sidecarLogPath: string | null;
  processLogPath: string | null;
}

export const getSidecarLogPaths = () => family.call<SidecarLogPaths>("get_sidecar_log_paths");
export const readSidecarLogSince = (source: LogSource, cursor: number | null, maxBytes?: number) =>
  family.call<SidecarLogChunk>("read_sidecar_log_since", { request: { source, cursor, maxBytes } });
