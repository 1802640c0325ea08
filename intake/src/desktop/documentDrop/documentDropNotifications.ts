// The page-wide Document Drop notification scheduler: every request within 750 ms replaces the one
// still waiting, so several window-state hooks and event handlers raising at once give one
// notification. Outside the desktop shell it does nothing.
import i18n from "../../i18n";
import { isDesktopHost } from "../host";
import { Logger } from "../logger";
import { notification } from "../plugins";

export const NOTIFICATION_DELAY_MS = 750;
const log = new Logger("documentDrop");

let waiting: ReturnType<typeof setTimeout> | undefined;

export function notificationBody(pendingReviewCount: number, needsAttention: boolean): string {
  const t = i18n.getFixedT(null, "documentDrop");
  if (needsAttention) {
    return pendingReviewCount > 1 ? t("notification.attentionMany", { count: pendingReviewCount }) : t("notification.attentionOne");
  }
  return pendingReviewCount > 1 ? t("notification.readyMany", { count: pendingReviewCount }) : t("notification.readyOne");
}

async function permitted(): Promise<boolean> {
  const page = typeof Notification === "undefined" ? "default" : Notification.permission;
  if (page !== "default") return page === "granted";
  if ((await notification.isPermissionGranted()) === true) return true;
  return (await notification.requestPermission()) === "granted";
}

async function show(pendingReviewCount: number, needsAttention: boolean): Promise<void> {
  try {
    if (!(await permitted())) return;
    await notification.notify(i18n.getFixedT(null, "documentDrop")("notification.title"), notificationBody(pendingReviewCount, needsAttention));
  } catch (error) {
    log.error("Document Drop notification failed", error);
  }
}

/** Shows a notification 750 ms from now unless another request comes first. The batch id is not shown. */
export function scheduleDocumentDropNotification(pendingReviewCount: number, needsAttention: boolean, _localBatchId?: string): void {
  if (!isDesktopHost()) return;
  clearTimeout(waiting);
  waiting = setTimeout(() => {
    waiting = undefined;
    void show(pendingReviewCount, needsAttention);
  }, NOTIFICATION_DELAY_MS);
}
