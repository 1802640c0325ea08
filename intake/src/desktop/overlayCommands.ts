// The run overlay window, bulk progress and bringing the main window forward.
import { commandFamily } from "./commands";

const family = commandFamily(
  [
    "show_run_overlay", "hide_run_overlay", "dismiss_run_overlay", "dismiss_run_overlay_keep_run", "focus_main_window",
    "close_run_overlay", "resize_run_overlay", "sync_run_overlay_position", "mark_run_overlay_manually_positioned",
    "set_bulk_progress", "get_bulk_progress",
  ],
  (name) => `Overlay command "${name}" failed`,
);
export const overlayCommandNames = family.names;

export const showRunOverlay = () => family.call<null>("show_run_overlay");
export const hideRunOverlay = () => family.call<null>("hide_run_overlay");
export const dismissRunOverlay = () => family.call<null>("dismiss_run_overlay");
export const dismissRunOverlayKeepRun = (rating: unknown) => family.call<null>("dismiss_run_overlay_keep_run", { rating });
export const focusMainWindow = () => family.call<null>("focus_main_window");
export const closeRunOverlay = () => family.call<null>("close_run_overlay");
export const resizeRunOverlay = (width: number, height: number) =>
  family.call<null>("resize_run_overlay", { width, height });
export const syncRunOverlayPosition = (drakeWindow: unknown) =>
  family.call<null>("sync_run_overlay_position", { drakeWindow });
export const markRunOverlayManuallyPositioned = () => family.call<null>("mark_run_overlay_manually_positioned");
export const setBulkProgress = (payload: unknown) => family.call<null>("set_bulk_progress", { payload });
export const getBulkProgress = <T = unknown>() => family.call<T | null>("get_bulk_progress");
