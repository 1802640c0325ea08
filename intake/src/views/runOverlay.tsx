// The window `run-overlay`: the progress views of the run the main window drives, and review mode.
// It holds no run logic: statuses arrive from the main window and a slow backstop poll, every action
// is a host command.
import { useEffect, useRef, useState } from "react";
import { getBulkProgress } from "../desktop/overlayCommands";
import { useOverlayRunModel } from "../desktop/overlayModel";
import { onBulkProgressUpdated, TAKEOVER_STATES, type BulkRunProgressPayload } from "../desktop/runStatus";
import { Hud, TakeoverCard } from "./runOverlay/hud";
import { ReviewPanelView, ReviewPill, useOverlayReview } from "./runOverlay/review";
import { OVERLAY_STYLES, overlayLog } from "./runOverlay/shared";

function useBulkProgress(): BulkRunProgressPayload | null {
  const [bulk, setBulk] = useState<BulkRunProgressPayload | null>(null);
  useEffect(() => {
    let disposed = false;
    let stop: (() => void) | undefined;
    getBulkProgress<BulkRunProgressPayload>().then((p) => !disposed && setBulk(p ?? null), (e) => overlayLog.warn("Overlay bulk progress read failed", e));
    onBulkProgressUpdated((p) => !disposed && setBulk(p)).then((s) => (disposed ? s() : (stop = s)), () => {});
    return () => {
      disposed = true;
      stop?.();
    };
  }, []);
  return bulk;
}

export default function RunOverlayView() {
  const model = useOverlayRunModel();
  const bulk = useBulkProgress();
  const review = useOverlayReview();
  const handedOver = useRef(new Set<string>()).current;
  let view;
  if (review.target && review.collapsed) view = <ReviewPill target={review.target} onToggle={review.toggleCollapsed} />;
  else if (TAKEOVER_STATES.has(model.runState)) {
    view = <div data-run-overlay-scope style={{ padding: 16 }}><TakeoverCard model={model} /></div>;
  } else if (review.target) {
    // Another return is a fresh panel: its rating and open-return state are not the last one's.
    view = <ReviewPanelView key={`${review.target.clientId}:${review.target.taxYear}`} target={review.target} model={model} onToggle={review.toggleCollapsed} />;
  }
  else {
    view = (
      <div data-run-overlay-scope style={{ padding: 16 }}>
        <Hud model={model} bulk={bulk} canHide={!review.resolving} handedOver={handedOver} />
      </div>
    );
  }
  return (
    <div data-slot="runOverlay">
      <style>{OVERLAY_STYLES}</style>
      {view}
    </div>
  );
}
