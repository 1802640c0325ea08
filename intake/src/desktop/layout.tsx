// The main window's layout size: compact below 820 px (re-evaluated 150 ms after the last resize) and
// on touch devices.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

export const COMPACT_WIDTH_PX = 820;
const RESIZE_SETTLE_MS = 150;

function isCompactNow(): boolean {
  const touch = typeof window.matchMedia === "function" && window.matchMedia("(pointer: coarse)").matches;
  return window.innerWidth < COMPACT_WIDTH_PX || touch;
}

const LayoutContext = createContext({ compact: false });

export function LayoutSizeProvider({ children }: { children: ReactNode }) {
  const [compact, setCompact] = useState(isCompactNow);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setCompact(isCompactNow()), RESIZE_SETTLE_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", onResize);
    };
  }, []);
  return <LayoutContext.Provider value={{ compact }}>{children}</LayoutContext.Provider>;
}

export const useLayoutSize = () => useContext(LayoutContext);

/** Hover hints open after this delay in every window that has them. */
export const TooltipDelayContext = createContext(100);
