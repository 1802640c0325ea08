// Slot `quickNav`: in the compact layout's top bar, round buttons for home, clients and new clients.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { NAV_ITEMS } from "../app/pages/ProLayout";
import { navigate, useLocation } from "../app/router";

const QUICK_PATHS = ["/pro/home", "/pro/clients", "/pro/client-creation"];
const ICONS: Record<string, string> = { "/pro/home": "⌂", "/pro/clients": "☷", "/pro/client-creation": "+" };
const TOOLTIP_DELAY_MS = 300;

function QuickButton({ path, label, current, size }: { path: string; label: string; current: boolean; size: number }) {
  const [tip, setTip] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const show = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setTip(true), TOOLTIP_DELAY_MS);
  };
  const hide = () => {
    clearTimeout(timer.current);
    setTip(false);
  };
  return (
    <span style={{ position: "relative" }}>
      <button type="button" aria-label={label} aria-current={current ? "page" : undefined} onClick={() => navigate(path)}
        onMouseEnter={show} onMouseLeave={hide} onFocus={show} onBlur={hide}
        style={{ width: size, height: size, borderRadius: size / 2, fontWeight: current ? 700 : 400,
          background: current ? "#ede9fe" : undefined }}>{ICONS[path]}</button>
      {tip && <span role="tooltip" style={{ position: "absolute", top: "100%", left: 0, whiteSpace: "nowrap", fontSize: 11 }}>{label}</span>}
    </span>
  );
}

export default function QuickNav() {
  const { t } = useTranslation("app");
  const { pathname } = useLocation();
  const items = NAV_ITEMS.filter((i) => QUICK_PATHS.includes(i.path));
  if (items.length === 0) return null;
  const size = typeof window !== "undefined" && window.innerHeight <= 640 ? 36 : 40;
  return (
    <span data-slot="quickNav" style={{ display: "inline-flex", alignItems: "center", gap: 6 }}>
      <span aria-hidden style={{ width: 1, height: 24, background: "#d1d5db" }} />
      {items.map((i) => <QuickButton key={i.path} path={i.path} label={t(i.key)} current={pathname.startsWith(i.path)} size={size} />)}
    </span>
  );
}
