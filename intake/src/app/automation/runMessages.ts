// The automation messages the web application's run controls build in the desktop build.
import { beginQuikPassLaunch, releaseQuikPassLaunch } from "../../desktop/runActivity";
import { isDesktopPlatform, type BulkAction } from "../../desktop/quikPass/queue";
import type { AutomationMessage } from "../../desktop/useSidecarRunStatus";
import type { Decision } from "../decisions/decisions";
import { sendOrExplain, useAutomationGate, withDispatchLock } from "./automation";

/** In the desktop build a client's automation always targets Drake Desktop. */
export const PROFILE_PLATFORM = "drake_desktop";

export const runActionId = (clientId: string, taxYear: number | null) => `run-quikpass:${clientId}:${taxYear ?? 0}`;

export function quikPassRunMessage(clientId: string, clientName: string | null, taxYear: number | null, platform: string, formCodes?: string[]): AutomationMessage {
  return {
    type: "RUN_BULK_ACTIONS",
    startImmediately: true,
    actions: [{
      id: runActionId(clientId, taxYear), label: clientName || clientId, clientId, clientName, actionType: "start_return",
      payload: { clientId, taxYear, platform, ...(formCodes ? { formCodes } : {}) },
    }],
  };
}

/** The client profile's "Run Quik-Pass" (and "Choose forms…" with form codes). */
export async function runQuikPassFromProfile(clientId: string, clientName: string | null, taxYear: number | null, platform = PROFILE_PLATFORM, formCodes?: string[]): Promise<boolean> {
  if (!isDesktopPlatform(platform)) {
    useAutomationGate.setState({ target: { platform } });
    return false;
  }
  beginQuikPassLaunch({ clientId, clientName, taxYear });
  const sent = await sendOrExplain(quikPassRunMessage(clientId, clientName, taxYear, platform, formCodes));
  if (!sent) releaseQuikPassLaunch(clientId);
  return sent;
}

/** The message of one decision row. */
export function decisionMessage(d: Decision): AutomationMessage {
  const clientId = d.clientId ?? "";
  const taxYear = d.taxYear ?? null;
  if (d.actionType === "start_return" && d.platform) {
    if (isDesktopPlatform(d.platform) && taxYear !== null) {
      return {
        type: "RUN_BULK_ACTIONS", startImmediately: true,
        actions: [{ id: runActionId(clientId, taxYear), label: d.actionText, clientId, clientName: d.actionText, actionType: "start_return",
          payload: { clientId, taxYear, platform: d.platform } }],
      };
    }
    return { type: "START_RETURN", clientId, taxYear, platform: d.platform, externalReturnId: d.externalReturnId ?? null };
  }
  if (d.actionType === "send_signature" && d.platform && taxYear !== null) {
    return { type: "SEND_SIGNATURE", clientId, taxYear, platform: d.platform, eroEmail: d.eroEmail ?? "", eroAutoSign: d.eroAutoSign ?? false };
  }
  if (d.actionType === "open_and_transmit" && d.platform && taxYear !== null) {
    return { type: "OPEN_AND_TRANSMIT", clientId, taxYear, platform: d.platform, externalReturnId: d.externalReturnId ?? null };
  }
  if (d.actionType === "run_quikpass") {
    return { type: "LOAD_CLIENT", clientId, taxYear, focusTaxSoftwareTab: true, mode: "quikpass", externalReturnId: d.externalReturnId ?? null };
  }
  return { type: "LOAD_CLIENT", clientId, taxYear, focusTaxSoftwareTab: true };
}

export const dispatchDecision = (d: Decision) => withDispatchLock(`decision:${d.id}`, () => sendOrExplain(decisionMessage(d)));

/** The bulk message for the selected decisions that have a client. */
export function selectedDecisionsMessage(decisions: Decision[]): AutomationMessage {
  const actions: BulkAction[] = decisions.filter((d) => d.clientId).map((d) => {
    const clientId = d.clientId as string;
    const taxYear = d.taxYear ?? null;
    const base = { id: runActionId(clientId, taxYear), label: d.actionText, clientId, clientName: d.clientName ?? d.actionText };
    if (d.actionType === "start_return" && d.platform) return { ...base, actionType: "start_return", payload: { clientId, taxYear, platform: d.platform } };
    if (d.actionType === "open_and_transmit" && d.platform && taxYear !== null) {
      return { ...base, actionType: "open_and_transmit", payload: { clientId, taxYear, externalReturnId: d.externalReturnId ?? null, platform: d.platform } };
    }
    return { ...base, actionType: "open_profile", payload: { clientId, taxYear, focusTaxSoftwareTab: true } as BulkAction["payload"] };
  });
  return { type: "RUN_BULK_ACTIONS", startImmediately: actions.length === 1, actions };
}

export const runSelectedDecisions = (decisions: Decision[]) => withDispatchLock("bulk", () => sendOrExplain(selectedDecisionsMessage(decisions)));
