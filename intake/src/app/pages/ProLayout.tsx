// The signed-in pages' own navigation: a side bar, or in the compact layout a top bar with the back
// and menu buttons followed by the quick navigation slot.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isChromelessRoute, navigate } from "../router";
import { signOut, useSession } from "../session";
import { useLayoutSize } from "../../desktop/layout";
import { DesktopSlot } from "../../desktop/slots";
import { Icon } from "../../ui/Icon";
import { NAV_ITEMS } from "./navItems";

/** A link that moves within the web application without reloading the page. */
export function PageLink({ to, className, children, ...rest }: { to: string; className?: string; children: ReactNode } & Record<`data-${string}`, string>) {
  return (
    <a href={to} className={className} {...rest} onClick={(e) => {
      if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey) return;
      e.preventDefault();
      navigate(to);
    }}>{children}</a>
  );
}

// "/pro/client/…" belongs to the clients' entry of the navigation.
const isCurrent = (pathname: string, path: string) =>
  pathname.startsWith(path) || (path === "/pro/clients" && pathname.startsWith("/pro/client/"));

export function ProLayout({ pathname, children }: { pathname: string; children: ReactNode }) {
  const { t } = useTranslation("app");
  const { compact } = useLayoutSize();
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const links = NAV_ITEMS.map((item) => (
    <a key={item.path} href={item.path} className="lk-nav-link" aria-current={isCurrent(pathname, item.path) ? "page" : undefined}
      onClick={(e) => {
        e.preventDefault();
        (e.currentTarget.closest("details") as HTMLDetailsElement | null)?.removeAttribute("open");
        navigate(item.path);
      }}>
      <Icon name={item.icon} size={18} />{t(item.key)}
    </a>
  ));
  const signOutButton = (
    <button type="button" className="lk-quiet lk-small" style={{ justifyContent: "flex-start" }} onClick={() => void signOut()}>
      <Icon name="signOut" />{t("nav.signOut")}
    </button>
  );
  const who = <span className="lk-muted lk-small-text" data-signed-in-as style={{ overflowWrap: "anywhere" }}>{user?.business?.name ?? user?.email}</span>;
  if (compact) {
    return (
      <div>
        <nav className="lk-topbar">
          <button type="button" className="lk-icon-button lk-quiet" aria-label="Back" onClick={() => window.history.back()}><Icon name="back" size={18} /></button>
          <details className="lk-menu">
            <summary aria-label="Menu" className="lk-button lk-icon-button lk-quiet"><Icon name="menu" size={18} /></summary>
            <div className="lk-menu-panel">{links}<div className="lk-sidebar-foot">{who}{signOutButton}</div></div>
          </details>
          {!isChromelessRoute(pathname) && <DesktopSlot name="quickNav" />}
        </nav>
        <div style={{ padding: 16 }}>{children}</div>
      </div>
    );
  }
  return (
    <div style={{ display: "flex", minHeight: "100%" }}>
      <nav className="lk-sidebar" aria-label="Lumenook">
        <span className="lk-brand"><span className="lk-brand-mark"><Icon name="file" size={16} /></span>Lumenook</span>
        {links}
        <div className="lk-sidebar-foot">{who}{signOutButton}</div>
      </nav>
      <div style={{ flex: 1, minWidth: 0, padding: "24px 32px" }}>{children}</div>
    </div>
  );
}
