// The window snap menu: six ways to place the main window beside Drake.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Logger } from "../desktop/logger";
import { snapMainWindow, type SnapTarget } from "../desktop/windowSnapCommands";

const log = new Logger("desktopWindowSnap");

// Each choice: its filled part of a 20 × 14 screen picture, and whether it spans both columns.
export const SNAP_CHOICES: { target: SnapTarget; fill: [number, number, number, number]; wide: boolean }[] = [
  { target: "leftHalf", fill: [0, 0, 10, 14], wide: false },
  { target: "rightHalf", fill: [10, 0, 10, 14], wide: false },
  { target: "leftThird", fill: [0, 0, 6.7, 14], wide: false },
  { target: "rightThird", fill: [13.3, 0, 6.7, 14], wide: false },
  { target: "full", fill: [0, 0, 20, 14], wide: true },
  { target: "minimize", fill: [2, 12, 16, 2], wide: true },
];

function ScreenPicture({ fill, size }: { fill: [number, number, number, number]; size: number }) {
  const [x, y, w, h] = fill;
  return (
    <svg aria-hidden width={size} height={(size * 14) / 20} viewBox="0 0 20 14">
      <rect x="0.5" y="0.5" width="19" height="13" rx="1.5" fill="none" stroke="currentColor" />
      <rect x={x} y={y} width={w} height={h} rx="1" fill="currentColor" opacity="0.6" />
    </svg>
  );
}

export function WindowSnapMenu({ variant = "footer" }: { variant?: "footer" | "floating" }) {
  const { t } = useTranslation("desktopQuikPass");
  const [open, setOpen] = useState(false);
  const short = typeof window !== "undefined" && window.innerHeight <= 640;
  const size = variant === "footer" ? 24 : short ? 36 : 40;
  const choose = (target: SnapTarget) => {
    setOpen(false);
    snapMainWindow(target).catch(() => log.warn(`Window snap to "${target}" failed`));
  };
  return (
    <span style={{ position: "relative", display: "inline-flex" }} data-window-snap={variant}>
      <button type="button" aria-label={t("windowSnap.trigger")} aria-expanded={open} onClick={() => setOpen(!open)}
        style={{ width: size, height: size, borderRadius: size / 2, display: "inline-grid", placeItems: "center", padding: 0 }}>
        <ScreenPicture fill={[0, 0, 10, 14]} size={variant === "footer" ? 14 : 20} />
      </button>
      {open && (
        <div role="dialog" aria-label={t("windowSnap.title")} style={{ position: "absolute", bottom: "100%", left: 0, marginBottom: 6, zIndex: 70,
          background: "var(--lk-surface)", color: "var(--lk-fg)", border: "1px solid var(--lk-border)", boxShadow: "var(--lk-shadow-lg)", borderRadius: 10, padding: 8, width: 220 }}>
          <strong style={{ display: "block", marginBottom: 6 }}>{t("windowSnap.title")}</strong>
          <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 6 }}>
            {SNAP_CHOICES.map((c) => (
              <button key={c.target} type="button" data-snap={c.target} style={{ gridColumn: c.wide ? "span 2" : undefined, display: "flex", gap: 6, alignItems: "center" }}
                onClick={() => choose(c.target)}>
                <ScreenPicture fill={c.fill} size={20} /> {t(`windowSnap.${c.target}`)}
              </button>
            ))}
          </div>
        </div>
      )}
    </span>
  );
}

export default WindowSnapMenu;
