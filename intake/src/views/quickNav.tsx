// Slot `quickNav`: in the compact layout's top bar, round buttons for home, clients and new clients.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { NAV_ITEMS } from "../app/pages/navItems";
import { navigate, useLocation } from "../app/router";
import { Icon, type IconName } from "../ui/Icon";

const QUICK_PATHS = ["/pro/home", "/pro/clients", "/pro/client-creation"];
const TOOLTIP_DELAY_MS = 300;

function QuickButton({ path, icon, label, current, size }: { path: string; icon: IconName; label: string; current: boolean; size: number }) {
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
        style={{ width: size, height: size, padding: 0, borderRadius: size / 2, color: current ? "var(--lk-brand)" : undefined,
          background: current ? "var(--lk-brand-soft)" : undefined }}><Icon name={icon} size={18} /></button>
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
      <span aria-hidden style={{ width: 1, height: 24, background: "var(--lk-border-strong)" }} />
      {items.map((i) => <QuickButton key={i.path} path={i.path} icon={i.icon} label={t(i.key)} current={pathname.startsWith(i.path)} size={size} />)}
    </span>
  );
}
