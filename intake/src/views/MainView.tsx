// The main window: the web application. Sign-in pages stand alone; every signed-in page sits in
// `DesktopShell` with the desktop slots around it.
import { Suspense, lazy, useEffect } from "react";
import { restoreSession, useSession } from "../app/session";
import { clientIdOfPath, navigate, useLocation } from "../app/router";
import { DesktopShell } from "../desktop/DesktopShell";
import { useLogTelemetry } from "../desktop/useLogTelemetry";
import { LoginPage } from "../app/pages/LoginPage";

// The sign-in page is the first view of a start without a stored sign-in and comes with this module;
// each signed-in page loads when its route is first shown.
const ProLayout = lazy(() => import("../app/pages/ProLayout").then((m) => ({ default: m.ProLayout })));
const HomePage = lazy(() => import("../app/pages/HomePage").then((m) => ({ default: m.HomePage })));
const ClientsPage = lazy(() => import("../app/pages/ClientsPage").then((m) => ({ default: m.ClientsPage })));
const ClientPage = lazy(() => import("../app/pages/ClientPage").then((m) => ({ default: m.ClientPage })));
const ClientCreationPage = lazy(() =>
  import("../app/pages/ClientCreationPage").then((m) => ({ default: m.ClientCreationPage })));
const SettingsPage = lazy(() => import("../app/pages/SettingsPage").then((m) => ({ default: m.SettingsPage })));
const SupportPage = lazy(() => import("../app/pages/SupportPage").then((m) => ({ default: m.SupportPage })));
const AutomationGateDialog = lazy(() =>
  import("../app/automation/GateDialog").then((m) => ({ default: m.AutomationGateDialog })));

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
        <Suspense fallback={null}>
          <SignedInPage pathname={pathname} search={search} />
        </Suspense>
      </DesktopShell>
      <Suspense fallback={null}>
        <AutomationGateDialog />
      </Suspense>
    </main>
  );
}
