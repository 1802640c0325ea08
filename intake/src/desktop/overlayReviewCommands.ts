// Review mode of the run overlay. Outside the host these answer null without calling anything.
import { commandFamily } from "./commands";

const family = commandFamily(
  ["open_overlay_review", "open_overlay_review_for_last_run", "get_overlay_review_target", "set_overlay_collapsed",
    "close_overlay_review"],
  (name) => `${name} failed`,
  "answerNull",
);
export const overlayReviewCommandNames = family.names;

export const openOverlayReview = (target: unknown) => family.call<null>("open_overlay_review", { target });
export const openOverlayReviewForLastRun = () => family.call<null>("open_overlay_review_for_last_run");
export const getOverlayReviewTarget = <T = unknown>() => family.call<T | null>("get_overlay_review_target");
export const setOverlayCollapsed = (collapsed: boolean) => family.call<null>("set_overlay_collapsed", { collapsed });
export const closeOverlayReview = () => family.call<null>("close_overlay_review");
