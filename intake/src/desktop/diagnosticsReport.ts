// The diagnostic report a support ticket carries: system information, a screenshot and the recent
// part of each log, collected in parallel. Nothing here interrupts the user: each part that fails is
// logged and left out.
import { getDeviceInfo } from "./deviceCommands";
import { Logger } from "./logger";
import { readSidecarLogSince, type LogSource } from "./logCommands";
import { base64ToBytes } from "./plugins";
import { captureAppScreenshot } from "./screenshotCommands";

const log = new Logger("desktopTransport");

export interface DiagnosticAttachment {
  file: File;
  kind: "screenshot" | "log";
}

export interface DesktopDiagnostics {
  systemInfo: Record<string, string>;
  attachments: DiagnosticAttachment[];
}

const LOG_FILE_NAMES: Record<LogSource, string> = {
  frontend: "frontend.log",
  host: "qt-host.log",
  sidecar: "sidecar.log",
  process: "sidecar-process.log",
};
const LOG_ORDER: LogSource[] = ["frontend", "host", "sidecar", "process"];

async function collectSystemInfo(): Promise<Record<string, string>> {
  const browser = { userAgent: navigator.userAgent, language: navigator.language };
  try {
    const device = await getDeviceInfo();
    return { platform: "desktop", appVersion: device.appVersion, os: device.os, osVersion: device.osVersion, ...browser };
  } catch (error) {
    log.error("collectSystemInfo failed", error);
    return { platform: "desktop", userAgent: navigator.userAgent };
  }
}

async function collectScreenshot(): Promise<DiagnosticAttachment | null> {
  try {
    const base64 = await captureAppScreenshot();
    if (!base64) return null;
    const file = new File([base64ToBytes(base64) as BlobPart], "desktop-screenshot.png", { type: "image/png" });
    return { file, kind: "screenshot" };
  } catch (error) {
    log.error("collectScreenshot failed", error);
    return null;
  }
}

async function collectLogFile(source: LogSource): Promise<DiagnosticAttachment | null> {
  try {
    const chunk = await readSidecarLogSince(source, null);
    if (!chunk.exists || chunk.text.length === 0) return null;
    return { file: new File([chunk.text], LOG_FILE_NAMES[source], { type: "text/plain" }), kind: "log" };
  } catch (error) {
    log.error(`collectLogFile(${source}) failed`, error);
    return null;
  }
}

export async function collectDesktopDiagnostics(): Promise<DesktopDiagnostics> {
  const [systemInfo, screenshot, ...logs] = await Promise.all([
    collectSystemInfo(),
    collectScreenshot(),
    ...LOG_ORDER.map(collectLogFile),
  ]);
  const attachments = [screenshot, ...logs].filter((a): a is DiagnosticAttachment => a !== null);
  return { systemInfo, attachments };
}
