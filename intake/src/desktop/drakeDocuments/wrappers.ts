// The Drake Documents source's composite wrappers over the host's cabinet and Drake Documents
// commands: a client's files listed then read one by one, the 1040 capture that answers "skipped"
// instead of failing, and the Drake Portals commands with their answer off Windows.
import { isWindowsPlatform, lastSegment, mimeTypeForName } from "../browserCommands";
import { transportLogger } from "../commands";
import { fetchHostBytes } from "../host";
import {
  drakeCaptureReturn1040, drakeDocumentsClientSsn, readDrakeDocumentsFile, readDrakeDocumentsFiles as listDrakeDocumentsFiles,
} from "../drakeDocumentsCommands";
import { drakeDocumentsClose, drakePortalsAccounts, drakePortalsSignIn, drakePortalsSync, type PortalsSyncRequest } from "../runCommands";
import type { PortalAccount } from "./stores";

interface Listing {
  files: { path: string; relativePath: string }[];
  errors: { path: string; reason: string }[];
  truncated: boolean;
}

export interface DrakeFile extends File {
  relativePath?: string;
}

export interface ReadFilesAnswer {
  files: DrakeFile[];
  expected: number;
  listingIncomplete: boolean;
}

function fileOf(bytes: number[] | Uint8Array, name: string, relativePath: string): DrakeFile {
  const file = new File([new Uint8Array(bytes)], name, { type: mimeTypeForName(name) }) as DrakeFile;
  Object.defineProperty(file, "relativePath", { value: relativePath, enumerable: true });
  return file;
}

/** Lists the folders, then reads one file after another; an unreadable file is left out. */
export async function readDrakeDocumentsFiles(taxYear: number, manualRoots: string[], paths: string[]): Promise<ReadFilesAnswer> {
  const listing = await listDrakeDocumentsFiles<Listing>({ taxYear, manualRoots, paths });
  const listingIncomplete = listing.errors.length > 0 || listing.truncated;
  if (listingIncomplete) {
    transportLogger.error("Drake document listing was incomplete", {
      errorCount: listing.errors.length, truncated: listing.truncated, reasons: listing.errors.map((e) => e.reason),
    });
  }
  const files: DrakeFile[] = [];
  for (const entry of listing.files) {
    try {
      const fetched = await fetchHostBytes("drake-documents/file", [
        ["taxYear", String(taxYear)], ["path", entry.path], ...manualRoots.map((root): [string, string] => ["manualRoot", root]),
      ]);
      if (fetched) {
        files.push(fileOf(fetched.bytes, lastSegment(entry.path), entry.relativePath));
        continue;
      }
      const answer = await readDrakeDocumentsFile<{ name: string; relativePath: string; bytes: number[] }>({
        taxYear, manualRoots, path: entry.path, relativePath: entry.relativePath,
      });
      files.push(fileOf(answer.bytes, answer.name, answer.relativePath));
    } catch {
      transportLogger.warn("Skipped an unreadable Drake document");
    }
  }
  return { files, expected: listing.files.length, listingIncomplete };
}

export type CaptureAnswer = { kind: "captured"; bytes: Uint8Array<ArrayBuffer> } | { kind: "skipped"; reason: string };

export interface CaptureRequest {
  matchKey: string;
  taxYear: number;
  firstName: string;
  lastName: string;
  enteredSsn?: string;
}

export async function captureDrakeReturn1040(request: CaptureRequest): Promise<CaptureAnswer> {
  try {
    const answer = await drakeCaptureReturn1040<{ outcome?: string; bytes?: number[] | null; reason?: string | null; message?: string | null }>(
      { ...request },
    );
    if (answer?.outcome === "captured" && Array.isArray(answer.bytes)) return { kind: "captured", bytes: new Uint8Array(answer.bytes) };
    transportLogger.info("Drake 1040 capture skipped", { reason: answer?.reason ?? null, message: answer?.message ?? null });
    return { kind: "skipped", reason: answer?.reason || "capture_failed" };
  } catch {
    transportLogger.error("Drake 1040 capture failed");
    return { kind: "skipped", reason: "capture_failed" };
  }
}

/** The client's dashed SSN, or null; a failure passes on without a log line of its own. */
export async function readDrakeClientSsn(matchKey: string): Promise<string | null> {
  const answer = (await drakeDocumentsClientSsn(matchKey)) as unknown as { ssn?: string | null } | null;
  return answer?.ssn ?? null;
}

export const NOT_ON_WINDOWS = "Drake Portals sync only runs on the Windows desktop app.";

export interface PortalsAccountsAnswer {
  success: boolean;
  accounts: PortalAccount[];
  portalsSignedOut: boolean;
  cabinet: "working" | "archive" | "unknown";
  archiveRoot: string | null;
  cabinetMismatch: boolean;
  message: string | null;
}

export async function readDrakePortalsAccounts(): Promise<PortalsAccountsAnswer> {
  if (!isWindowsPlatform()) {
    return { success: false, accounts: [], portalsSignedOut: false, cabinet: "unknown", archiveRoot: null, cabinetMismatch: false, message: NOT_ON_WINDOWS };
  }
  return drakePortalsAccounts<PortalsAccountsAnswer>();
}

export async function openDrakePortalsSignIn(): Promise<{ success: boolean; signInVisible: boolean; message: string | null }> {
  if (!isWindowsPlatform()) return { success: false, signInVisible: false, message: NOT_ON_WINDOWS };
  return drakePortalsSignIn();
}

export const closeDrakeDocuments = () => drakeDocumentsClose<{ success: boolean; message: string | null }>();

export interface SyncRequest {
  matchKey: string;
  portalName: string | null;
  portalLastFour: string | null;
  restartDocuments: boolean;
  taxYear: number;
  extraFolderPaths: string[][];
  archivePath: string[];
}

export interface SyncAnswer {
  success: boolean;
  portalsSignedOut: boolean;
  requiresManualAttach: boolean;
  cabinet: "working" | "archive" | "unknown";
  cabinetMismatch: boolean;
  message: string | null;
  foldersVisited: { path: string[]; inScope: boolean }[];
  collisions: string[];
}

export async function syncDrakePortalsClient(request: SyncRequest): Promise<SyncAnswer> {
  if (!isWindowsPlatform()) {
    return { success: false, portalsSignedOut: false, requiresManualAttach: false, cabinet: "unknown", cabinetMismatch: false,
      message: NOT_ON_WINDOWS, foldersVisited: [], collisions: [] };
  }
  // Saved folders travel as lists of segments and the archive path as a list of parts.
  return drakePortalsSync<SyncAnswer>(request as unknown as PortalsSyncRequest);
}
