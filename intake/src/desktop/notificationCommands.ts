// End-of-run announcements: the chime and a desktop notification.
import { commandFamily } from "./commands";

const family = commandFamily(["play_run_alert_chime", "send_run_notification"], (name) => `Notification command "${name}" failed`);
export const notificationCommandNames = family.names;

export const playRunAlertChime = () => family.call<null>("play_run_alert_chime");
export const sendRunNotification = (title: string, body: string) =>
  family.call<null>("send_run_notification", { title, body });
