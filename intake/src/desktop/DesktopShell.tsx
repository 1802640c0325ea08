// The main window's column around every signed-in page: the desktop slots above and below the page
// content, by route. Chromeless routes get no banner, footer or update strip; "/pro/support" gets no
// window controls either.
import type { ReactNode } from "react";
import { isChromelessRoute } from "../app/router";
import { DesktopSlot } from "./slots";

export function DesktopShell({ pathname, children }: { pathname: string; children: ReactNode }) {
  const chromeless = isChromelessRoute(pathname);
  return (
    <div data-desktop-shell style={{ display: "flex", flexDirection: "column", height: "100vh",
      ["--desktop-footer-height" as string]: "2rem" }}>
      <DesktopSlot name="documentDropNavigationBridge" />
      {chromeless && !pathname.startsWith("/pro/support") && <DesktopSlot name="windowControls" />}
      {!chromeless && <DesktopSlot name="appUpdate" />}
      <div style={{ flex: 1, minHeight: 0, overflow: "auto" }}>{children}</div>
      {!chromeless && <DesktopSlot name="quikPassBanner" />}
      {!chromeless && <DesktopSlot name="diagnostics" />}
    </div>
  );
}
