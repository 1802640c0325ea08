// The signed-in pages' own navigation: a side bar, or in the compact layout a top bar with the back
// and menu buttons followed by the quick navigation slot.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isChromelessRoute, navigate } from "../router";
import { signOut, useSession } from "../session";
import { useLayoutSize } from "../../desktop/layout";
import { DesktopSlot } from "../../desktop/slots";

export const NAV_ITEMS = [
  { path: "/pro/home", key: "nav.home" },
  { path: "/pro/clients", key: "nav.clients" },
  { path: "/pro/client-creation", key: "nav.clientCreation" },
  { path: "/pro/settings", key: "nav.settings" },
  { path: "/pro/support", key: "nav.support" },
] as const;

export function ProLayout({ pathname, children }: { pathname: string; children: ReactNode }) {
  const { t } = useTranslation("app");
  const { compact } = useLayoutSize();
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const links = NAV_ITEMS.map((item) => (
    <a key={item.path} href={item.path} aria-current={pathname.startsWith(item.path) ? "page" : undefined}
      style={{ color: "inherit", fontWeight: pathname.startsWith(item.path) ? 700 : 400 }}
      onClick={(e) => {
        e.preventDefault();
        navigate(item.path);
      }}>
      {t(item.key)}
    </a>
  ));
  const signOutButton = <button type="button" onClick={() => void signOut()}>{t("nav.signOut")}</button>;
  if (compact) {
    return (
      <div style={{ font: "14px system-ui, sans-serif" }}>
        <nav style={{ display: "flex", alignItems: "center", gap: 8, padding: 8, borderBottom: "1px solid #8884" }}>
          <button type="button" aria-label="Back" onClick={() => window.history.back()}>‹</button>
          <details>
            <summary aria-label="Menu">☰</summary>
            <div style={{ display: "grid", gap: 6, padding: 8 }}>{links}{signOutButton}</div>
          </details>
          {!isChromelessRoute(pathname) && <DesktopSlot name="quickNav" />}
        </nav>
        <div style={{ padding: 16 }}>{children}</div>
      </div>
    );
  }
  return (
    <div style={{ display: "flex", minHeight: "100%", font: "14px system-ui, sans-serif" }}>
      <nav style={{ display: "grid", alignContent: "start", gap: 8, padding: 16, width: 180, borderRight: "1px solid #8884" }}>
        <strong>Lumenook</strong>
        {links}
        <span style={{ fontSize: 12, opacity: 0.7 }}>{user?.business?.name ?? user?.email}</span>
        {signOutButton}
      </nav>
      <div style={{ flex: 1, padding: 24 }}>{children}</div>
    </div>
  );
}
