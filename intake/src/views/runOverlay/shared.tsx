// Pieces shared by the run overlay's cards: the drag region, the content-size report, the gradient
// bar and the loader, and the overlay's logger.
import { useEffect, useLayoutEffect, useRef, type ReactNode, type PointerEvent } from "react";
import { Logger } from "../../desktop/logger";
import { markRunOverlayManuallyPositioned, resizeRunOverlay } from "../../desktop/overlayCommands";
import { currentWindow } from "../../desktop/plugins";

export const overlayLog = new Logger("desktopOverlay");
export const reviewOverlayLog = new Logger("desktopReviewOverlay");
export const INTERACTIVE = "button, a, input, textarea, select, [role='button']";
export const CARD_WIDTH = 372;
// The overlay's colours are the design system's tokens, so each card follows the window's theme. BRAND
// fills and outlines; a text in the brand colour uses LINK, which stays readable in the dark theme.
export const BRAND = "var(--lk-brand)";
export const LINK = "var(--lk-link)";
export const AMBER = "var(--lk-amber)";
export const RED = "var(--lk-red)";
export const GREEN = "var(--lk-green)";
export const MUTED = "var(--lk-muted)";

/** A press of the primary button outside interactive elements starts a window drag. */
export function startOverlayDrag(event: PointerEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if ((event.target as Element).closest?.(INTERACTIVE)) return;
  void (async () => {
    try {
      await markRunOverlayManuallyPositioned();
    } catch (error) {
      overlayLog.warn("Overlay manual-position marker failed", error);
    }
    try {
      await currentWindow.startDragging();
    } catch (error) {
      overlayLog.warn("Overlay drag failed", error);
    }
  })();
}

export function DragRegion({ children, style }: { children: ReactNode; style?: React.CSSProperties }) {
  return <div data-drag-region onPointerDown={startOverlayDrag} style={style}>{children}</div>;
}

/** Reports the card's size plus the 16 px page margin on both sides, once per frame, skipping ±1 px changes. */
export function useContentSize<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const last = useRef<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const box = element.getBoundingClientRect();
      const width = Math.ceil(box.width) + 32;
      const height = Math.ceil(box.height) + 32;
      if (box.width <= 0 || box.height <= 0) return;
      const previous = last.current;
      if (previous && Math.abs(previous.width - width) <= 1 && Math.abs(previous.height - height) <= 1) return;
      last.current = { width, height };
      resizeRunOverlay(width, height).catch(() => {});
    };
    const observer = new ResizeObserver(() => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  return ref;
}

export function GradientBar({ height = 3 }: { height?: number }) {
  return <div aria-hidden className="lk-gradient-run" style={{ height, background: `linear-gradient(90deg, ${BRAND}, var(--lk-blue), ${BRAND})` }} />;
}

export function Loader({ size = 28 }: { size?: number }) {
  return <span aria-hidden data-loader style={{ display: "inline-block", width: size, height: size, borderRadius: "50%",
    border: "3px solid var(--lk-brand-soft)", borderTopColor: BRAND }} className="lk-spin" />;
}

export function ProgressBar({ pct, height, color }: { pct: number | null; height: number; color?: string }) {
  return (
    <div data-progress={pct === null ? "indeterminate" : String(pct)} style={{ height, borderRadius: height, background: "var(--lk-border)", overflow: "hidden" }}>
      <div style={{ height: "100%", width: pct === null ? "100%" : `${pct}%`,
        background: color ?? `linear-gradient(90deg, ${BRAND}, var(--lk-blue))` }} className={color ? undefined : "lk-gradient-run"} />
    </div>
  );
}

// The animations (lk-spin, lk-pulse, ...) come from the shared stylesheet; the overlay's windows show
// their cards on a transparent page.
export const OVERLAY_STYLES = `
html:has([data-run-overlay-scope]), html:has([data-run-overlay-scope]) body,
html:has([data-review-overlay-scope]), html:has([data-review-overlay-scope]) body { background: transparent !important; }
`;

export function useOnce(condition: boolean, key: string | null, action: () => void, seen: Set<string>) {
  useEffect(() => {
    if (!condition || key === null || seen.has(key)) return;
    seen.add(key);
    action();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [condition, key]);
}
