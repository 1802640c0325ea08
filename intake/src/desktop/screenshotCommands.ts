// A screenshot of the first monitor, for support reports.
import { callHostCommand } from "./commands";

export const screenshotCommandNames = ["capture_app_screenshot"] as const;

/** Base64 text of a PNG image; empty when there is none. */
export const captureAppScreenshot = () =>
  callHostCommand<string>(() => "Screenshot command failed", "capture_app_screenshot");
