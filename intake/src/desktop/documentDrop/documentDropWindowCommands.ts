// The Document Drop reads, settings and companion-window commands. Answers the contracts cover are
// validated before a view sees them; a value that fails counts as a failed read.
import type { z } from "zod";
import { commandFamily } from "../commands";
import {
  batchReviewSchema,
  managerSnapshotSchema,
  settingsSchema,
  type BatchReview,
  type DocumentDropSettings,
  type ManagerSnapshot,
} from "./documentDropWorkflowSchemas";
import {
  windowNavigationSchema,
  windowTargetSchema,
  type DocumentDropWindowNavigation,
  type DocumentDropWindowTarget,
  type TraySnapshot,
} from "./documentDropWindowSchemas";

const family = commandFamily(
  [
    "get_document_drop_manager_snapshot", "get_document_drop_batch_review", "get_document_drop_settings",
    "enable_document_drop_monitoring", "disable_document_drop_monitoring", "set_document_drop_retention_preference",
    "get_document_drop_tray_state", "set_document_drop_monitoring_paused", "show_document_drop_window",
    "hide_document_drop_window", "dismiss_document_drop_login_prompt", "open_document_drop_login",
    "open_document_drop_client_profile", "focus_document_drop_window", "set_document_drop_window_collapsed",
    "get_document_drop_window_collapsed", "get_document_drop_window_navigation",
    "take_initial_document_drop_receipt_target", "reset_document_drop_database",
  ],
  (name) => `Document Drop command "${name}" failed`,
);
export const documentDropWindowCommandNames = family.names;

/** The answer checked against its contract; throws the validation failure otherwise. */
export function validated<S extends z.ZodType>(schema: S, value: unknown): z.infer<S> {
  return schema.parse(value);
}

/** A nullable answer whose invalid value is ignored (undefined) rather than failing. */
function validOrIgnored<S extends z.ZodType>(schema: S, value: unknown): z.infer<S> | null | undefined {
  if (value === null) return null;
  const parsed = schema.safeParse(value);
  return parsed.success ? parsed.data : undefined;
}

export async function getManagerSnapshot(): Promise<ManagerSnapshot> {
  return validated(managerSnapshotSchema, await family.call("get_document_drop_manager_snapshot"));
}
export async function getBatchReview(localBatchId: string): Promise<BatchReview> {
  return validated(batchReviewSchema, await family.call("get_document_drop_batch_review", { query: { localBatchId } }));
}
export async function getDocumentDropSettings(): Promise<DocumentDropSettings> {
  return validated(settingsSchema, await family.call("get_document_drop_settings"));
}
export const enableMonitoring = (retentionPreference: string, enableAutostart = true) =>
  family.call<null>("enable_document_drop_monitoring", { request: { retentionPreference, enableAutostart } });
export const disableMonitoring = () => family.call<null>("disable_document_drop_monitoring", { request: {} });
export const setRetentionPreference = (preference: string) =>
  family.call<null>("set_document_drop_retention_preference", { request: { preference } });
// Not validated: used as it comes.
export const getTrayState = () => family.call<TraySnapshot>("get_document_drop_tray_state");
/** Sets a damaged Document Drop database aside and starts with a new one; the documents stay. */
export const resetDocumentDropDatabase = () => family.call<null>("reset_document_drop_database");
export const setMonitoringPaused = (paused: boolean) => family.call<null>("set_document_drop_monitoring_paused", { paused });
export const showDocumentDropWindow = (target: DocumentDropWindowTarget, presentation: "explicit" | "automatic") =>
  family.call<null>("show_document_drop_window", { request: { target, presentation } });
export const hideDocumentDropWindow = () => family.call<null>("hide_document_drop_window");
export const dismissLoginPrompt = () => family.call<null>("dismiss_document_drop_login_prompt");
export const openDocumentDropLogin = () => family.call<null>("open_document_drop_login");
export const openClientProfile = (clientId: string) =>
  family.call<null>("open_document_drop_client_profile", { request: { clientId } });
export const focusDocumentDropWindow = () => family.call<null>("focus_document_drop_window");
export const setWindowCollapsed = (collapsed: boolean, headerHeight?: number) =>
  family.call<null>("set_document_drop_window_collapsed", { request: { collapsed, headerHeight } });
// Not validated: used as it comes.
export const getWindowCollapsed = () => family.call<boolean>("get_document_drop_window_collapsed");
/** The stored navigation; null when none, undefined when the host's value is not a navigation. */
export async function getWindowNavigation(): Promise<DocumentDropWindowNavigation | null | undefined> {
  return validOrIgnored(windowNavigationSchema, await family.call("get_document_drop_window_navigation"));
}
/** The start-up receipt target, once; null when none, undefined when the value is not a target. */
export async function takeInitialReceiptTarget(): Promise<DocumentDropWindowTarget | null | undefined> {
  return validOrIgnored(windowTargetSchema, await family.call("take_initial_document_drop_receipt_target"));
}
