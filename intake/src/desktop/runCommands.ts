// Sidecar, run, Drake-operation and client-operation commands. Status and health answers are checked
// before a view sees them.
import { z } from "zod";
import { commandFamily } from "./commands";

const family = commandFamily(
  [
    "start_sidecar", "stop_sidecar", "get_sidecar_status", "check_sidecar_health", "get_run_status", "cancel_run",
    "resume_run", "check_drake_window", "desktop_drake_portals_sync", "desktop_drake_portals_accounts",
    "desktop_drake_documents_close", "desktop_drake_portals_sign_in", "reset_quikpass_run_state", "start_client_run",
    "open_client_return", "print_client_1040", "write_client_notes", "navigate_drake_form",
  ],
  (name) => `Run command "${name}" failed`,
);
export const runCommandNames = family.names;

// Members the host adds beyond these four are dropped.
export const sidecarStatusSchema = z.object({
  running: z.boolean(),
  port: z.number().nullable(),
  pid: z.number().nullable(),
  healthy: z.boolean(),
});
export type SidecarStatus = z.infer<typeof sidecarStatusSchema>;
export const STOPPED_SIDECAR: SidecarStatus = { running: false, port: null, pid: null, healthy: false };

export const sidecarHealthSchema = z.object({
  status: z.string(),
  sidecarVersion: z.string(),
  protocolVersion: z.string(),
  supportedAdapters: z.array(z.string()),
  uiaAvailable: z.boolean(),
});
export type SidecarHealth = z.infer<typeof sidecarHealthSchema>;

/** A status from a command answer or the "sidecar-status" event; undefined when it is not one. */
export function parseSidecarStatus(value: unknown): SidecarStatus | undefined {
  const parsed = sidecarStatusSchema.safeParse(value);
  return parsed.success ? parsed.data : undefined;
}

function validStatus(value: unknown, command: string): SidecarStatus {
  const status = parseSidecarStatus(value);
  if (status === undefined) throw new Error(`${command} returned an invalid sidecar status payload`);
  return status;
}

export interface DrakeWindowCheck {
  ready: boolean;
  drakeOpen: boolean;
  returnOpen: boolean;
  setupAvailable: boolean;
  processRunning: boolean;
  message: string;
}

export async function startSidecar(): Promise<SidecarStatus> {
  return validStatus(await family.call("start_sidecar"), "start_sidecar");
}
export const stopSidecar = () => family.call<null>("stop_sidecar");
export async function getSidecarStatus(): Promise<SidecarStatus> {
  return validStatus(await family.call("get_sidecar_status"), "get_sidecar_status");
}
export async function checkSidecarHealth(): Promise<SidecarHealth> {
  const parsed = sidecarHealthSchema.safeParse(await family.call("check_sidecar_health"));
  if (!parsed.success) throw new Error("check_sidecar_health returned an invalid health payload");
  return parsed.data;
}
export const getRunStatus = <T = unknown>() => family.call<T>("get_run_status");
export const cancelRun = () => family.call<null>("cancel_run");
export const resumeRun = (action = "resume") => family.call<unknown>("resume_run", { action });
export const checkDrakeWindow = () => family.call<DrakeWindowCheck>("check_drake_window");

export interface PortalsSyncRequest {
  matchKey: string;
  portalName: string;
  portalLastFour: string;
  restartDocuments: boolean;
  taxYear: number;
  extraFolderPaths: string[];
  archivePath: string | null;
}
export const drakePortalsSync = <T = unknown>(request: PortalsSyncRequest) =>
  family.call<T>("desktop_drake_portals_sync", { ...request });
export const drakePortalsAccounts = <T = unknown>() => family.call<T>("desktop_drake_portals_accounts");
export const drakeDocumentsClose = <T = unknown>() => family.call<T>("desktop_drake_documents_close");
export const drakePortalsSignIn = <T = unknown>() => family.call<T>("desktop_drake_portals_sign_in");

export const resetQuikPassRunState = (clientId: string, taxYear: number, sequential: boolean) =>
  family.call<null>("reset_quikpass_run_state", { clientId, taxYear, sequential });
export const startClientRun = <T = unknown>(request: {
  clientId: string;
  taxYear: number;
  sequential: boolean;
  clientName?: string | null;
  formCodes?: string[] | null;
}) => family.call<T>("start_client_run", { ...request });
export const openClientReturn = <T = unknown>(clientId: string, taxYear: number) =>
  family.call<T>("open_client_return", { clientId, taxYear });
// `force` is always sent: the host has no default for it and refuses a call without it.
export const printClient1040 = <T = unknown>(clientId: string, taxYear: number, force: boolean) =>
  family.call<T>("print_client_1040", { clientId, taxYear, force });
export const writeClientNotes = <T = unknown>(request: {
  clientId: string;
  taxYear: number;
  notes: unknown[];
  preparer?: string | null;
  notesTarget?: string;
}) => family.call<T>("write_client_notes", { ...request, notesTarget: request.notesTarget ?? "return_notes" });
// A page without an instance of its screen opens the first one: the host takes only a whole number
// from 0, never null.
export const navigateDrakeForm = <T = unknown>(clientId: string, taxYear: number, screenCode: string, formIndex?: number | null) =>
  family.call<T>("navigate_drake_form", { clientId, taxYear, screenCode, formIndex: formIndex ?? 0 });
