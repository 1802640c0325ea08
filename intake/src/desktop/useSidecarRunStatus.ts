// The desktop receiver of the web application's automation messages for Drake, and the run-status
// polling of the main window.
import { useEffect, useRef } from "react";
import { isDesktopHost } from "./host";
import { Logger } from "./logger";
import { dispatchDrakeOpenReturn } from "./openReturnDispatch";
import { isDesktopPlatform } from "./quikPass/queue";
import { getRunStatus } from "./runCommands";
import { normalizeRunStatus, type RunStatus } from "./runStatus";

const transportLog = new Logger("desktopTransport");

export interface AutomationMessage {
  type: string;
  [key: string]: unknown;
}

export type AutomationHandler = (message: AutomationMessage) => void;

const receivers: AutomationHandler[] = [];

/** Registers a receiver of routed messages; answers the function that removes it. */
export function subscribeDesktopAutomation(handler: AutomationHandler): () => void {
  receivers.push(handler);
  return () => {
    const at = receivers.indexOf(handler);
    if (at >= 0) receivers.splice(at, 1);
  };
}

/** A message for Drake: opening a return goes to the host at once, everything else to the receivers. */
export async function routeDesktopAutomation(message: AutomationMessage): Promise<boolean> {
  if (message.type === "START_RETURN" && isDesktopPlatform(message.platform)) {
    const taxYear = typeof message.taxYear === "number" ? message.taxYear : null;
    return dispatchDrakeOpenReturn(String(message.clientId ?? ""), taxYear);
  }
  if (receivers.length === 0) {
    transportLog.info(`Routed "${message.type}" to desktop receiver, but no banner is mounted yet`);
    return true;
  }
  for (const receiver of [...receivers]) receiver(message);
  return true;
}

export const RUN_STATUS_POLL_MS = 2_000;

/** Reads the run status at once and every 2 s while enabled; each answer goes to the latest `onStatus`. */
export function useSidecarRunStatus(enabled: boolean, onStatus: (status: RunStatus) => void): void {
  const latest = useRef(onStatus);
  latest.current = onStatus;
  useEffect(() => {
    if (!enabled || !isDesktopHost()) return;
    let stopped = false;
    const read = () => {
      getRunStatus().then(
        (answer) => {
          if (!stopped) latest.current(normalizeRunStatus(answer));
        },
        (error) => transportLog.warn("Run status poll failed", error),
      );
    };
    read();
    const timer = setInterval(read, RUN_STATUS_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [enabled]);
}
