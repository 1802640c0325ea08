// Snapping the main window beside Drake.
import { callHostCommand } from "./commands";

export const windowSnapCommandNames = ["snap_main_window"] as const;
export type SnapTarget = "leftHalf" | "rightHalf" | "leftThird" | "rightThird" | "full" | "minimize";

// The failure line names the target, not the command.
export const snapMainWindow = (target: SnapTarget) =>
  callHostCommand<null>(() => `Window snap to "${target}" failed`, "snap_main_window", { target });
