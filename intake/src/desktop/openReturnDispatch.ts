// Opening a client's return in Drake from anywhere in the page, with progress toasts; and the pause
// rule ids the run views decide their buttons by.
import { toast } from "sonner";
import i18n from "../i18n";
import { Logger } from "./logger";
import { openClientReturn } from "./runCommands";

export const RETURN_IDENTITY_MISMATCH_RULE_ID = "return_identity_mismatch";
export const DRAKE_SECURITY_LOCK_RULE_ID = "drake_security_lock";
export const SKIPPABLE_PAUSE_RULE_IDS: ReadonlySet<string> = new Set([
  "required_fields_efile", "data_entry_help", "unknown_modal", "custom_message_box_validation",
  "drake_application_error", "surface_unproven",
]);

const log = new Logger("desktopTransport");
const t = (key: string) => i18n.t(`desktopQuikPass:${key}`);

export interface OpenReturnResult {
  success: boolean;
  message: string | null;
  pauseRuleId?: string | null;
}

export function mapOpenReturnMessage(message: string | null | undefined): string {
  return typeof message === "string" && message.trim().length > 0 ? message : t("openReturn.failed");
}

export function formatOpenReturnError(error: unknown): string {
  if (error instanceof Error) return mapOpenReturnMessage(error.message);
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return mapOpenReturnMessage((error as { message: string }).message);
  }
  return mapOpenReturnMessage(null);
}

/** Opens the return; answers true in every case (the request was handled) and reports by toast. */
export async function dispatchDrakeOpenReturn(clientId: string, taxYear: number | null | undefined): Promise<boolean> {
  if (taxYear === null || taxYear === undefined || taxYear === 0) {
    toast.error(t("openReturn.missingTaxYear"));
    return true;
  }
  const id = toast.loading(t("openReturn.opening"));
  try {
    const answer = await openClientReturn<OpenReturnResult>(clientId, taxYear);
    if (answer?.success === true) toast.success(t("openReturn.success"), { id });
    else toast.error(mapOpenReturnMessage(answer?.message), { id });
  } catch (error) {
    log.error("dispatchDrakeOpenReturn failed", error);
    toast.error(formatOpenReturnError(error), { id });
  }
  return true;
}
