// The main window: the web application. Sign-in pages stand alone; every signed-in page sits in
// `DesktopShell` with the desktop slots around it.
import { useEffect } from "react";
import { restoreSession, useSession } from "../app/session";
import { clientIdOfPath, navigate, useLocation } from "../app/router";
import { DesktopShell } from "../desktop/DesktopShell";
import { useLogTelemetry } from "../desktop/useLogTelemetry";
import { LoginPage } from "../app/pages/LoginPage";
import { ProLayout } from "../app/pages/ProLayout";
import { HomePage } from "../app/pages/HomePage";
import { ClientsPage } from "../app/pages/ClientsPage";
import { ClientPage } from "../app/pages/ClientPage";
import { ClientCreationPage } from "../app/pages/ClientCreationPage";
import { SettingsPage } from "../app/pages/SettingsPage";
import { SupportPage } from "../app/pages/SupportPage";
import { AutomationGateDialog } from "../app/automation/GateDialog";

function SignedInPage({ pathname, search }: { pathname: string; search: URLSearchParams }) {
  const clientId = clientIdOfPath(pathname);
  let page = <HomePage />;
  if (pathname.startsWith("/pro/support")) page = <SupportPage />;
  else if (pathname.startsWith("/pro/clients")) page = <ClientsPage />;
  else if (clientId !== undefined) page = <ClientPage clientId={clientId} tab={search.get("tab") ?? "intake"} />;
  else if (pathname.startsWith("/pro/client-creation")) page = <ClientCreationPage />;
  else if (pathname.startsWith("/pro/settings")) page = <SettingsPage tab={search.get("tab") ?? "general"} />;
  return <ProLayout pathname={pathname}>{page}</ProLayout>;
}

export function MainView() {
  const session = useSession((s) => s.state);
  const { pathname, search } = useLocation();
  useLogTelemetry();

  useEffect(() => {
    void restoreSession();
  }, []);

  useEffect(() => {
    if (session.step === "signedIn" && (pathname === "/" || pathname.startsWith("/login") || pathname === "/index.html")) {
      navigate("/pro/home", { replace: true });
    } else if (session.step !== "signedIn" && session.step !== "checking" && !pathname.startsWith("/login")) {
      navigate("/login", { replace: true });
    }
  }, [session.step, pathname]);

  if (session.step === "checking") return <main data-view="main" aria-busy="true" style={{ minHeight: "100vh" }} />;
  if (session.step !== "signedIn") {
    return (
      <main data-view="main">
        <LoginPage />
      </main>
    );
  }
  return (
    <main data-view="main">
      <DesktopShell pathname={pathname}>
        <SignedInPage pathname={pathname} search={search} />
      </DesktopShell>
      <AutomationGateDialog />
    </main>
  );
}
