// Document Drop switched on, tuned and reached: the companion window's settings panel and set-up
// flow, the main window's settings card and client-creation card. The settings live in the host:
// these pages read them and change them with host commands, and never store one themselves.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSession } from "../../app/session";
import { openExternalUrl, openLumenookDropFolder } from "../../desktop/browserCommands";
import { getDeviceInfo } from "../../desktop/deviceCommands";
import { listenDocumentDrop } from "../../desktop/documentDrop/documentDropEvents";
import { isSignedIn } from "../../desktop/documentDrop/documentDropModel";
import { keepListener, markSettingsStale, useDocumentDropSettings, useDocumentDropWindowState } from "../../desktop/documentDrop/documentDropQueries";
import {
  disableMonitoring,
  enableMonitoring,
  hideDocumentDropWindow,
  setRetentionPreference,
  showDocumentDropWindow,
} from "../../desktop/documentDrop/documentDropWindowCommands";
import type { DocumentDropActiveTenantContext } from "../../desktop/documentDrop/documentDropWindowSchemas";
import type { DocumentDropSettings } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import type { Unlisten } from "../../desktop/host";
import { COLORS, Dialog, navigateTo, rowStyle, useCall, useFrame } from "./shared";
import { Icon } from "../../ui/Icon";

/** The product's public page explaining Document Drop: a setting of the web application. */
export const DOCUMENT_DROP_HOW_IT_WORKS_URL =
  (import.meta.env.VITE_DOCUMENT_DROP_HOW_IT_WORKS_URL as string | undefined) ?? "https://lumenook.com/document-drop";

type Retention = DocumentDropSettings["retentionPreference"];

function useSettingsChange() {
  const client = useQueryClient();
  const [running, run] = useCall();
  const change = async (call: () => Promise<unknown>) => {
    const ok = await run(call);
    if (ok) void markSettingsStale(client);
    return ok;
  };
  return [running, change] as const;
}

function WatchButton({ settings }: { settings: DocumentDropSettings }) {
  const { t } = useTranslation("documentDrop");
  const [running, change] = useSettingsChange();
  return settings.monitoringEnabled
    ? <button type="button" disabled={running} onClick={() => void change(disableMonitoring)}>{t("settings.stop")}</button>
    : <button type="button" disabled={running} onClick={() => void change(() => enableMonitoring(settings.retentionPreference, true))}>{t("settings.start")}</button>;
}

function StatusLine({ settings }: { settings: DocumentDropSettings }) {
  const { t } = useTranslation("documentDrop");
  const text = !settings.monitoringEnabled ? t("settings.statusOff") : settings.monitoringPaused ? t("settings.statusPaused") : t("settings.statusWatching");
  return <p data-watch-status style={{ margin: 0 }}>{text}</p>;
}

export function RetentionChooser({ settings }: { settings: DocumentDropSettings }) {
  const { t } = useTranslation("documentDrop");
  const [running, change] = useSettingsChange();
  const [held, setHeld] = useState<Retention | undefined>(undefined);
  const choose = (value: Retention) => {
    if (value === "remove_after_handoff" && settings.retentionPreference === "keep_local") return setHeld(value);
    void change(() => setRetentionPreference(value));
  };
  return (
    <div>
      <p style={{ margin: "0 0 4px", fontSize: 12 }}>{t("settings.retentionText")}</p>
      <div style={rowStyle}>
        {(["keep_local", "remove_after_handoff"] as const).map((value) => (
          <button key={value} type="button" aria-pressed={settings.retentionPreference === value} disabled={running} onClick={() => choose(value)}>
            {value === "keep_local" ? t("settings.keepLocal") : t("settings.removeAfter")}
          </button>
        ))}
      </div>
      {held !== undefined && (
        <Dialog title={t("settings.confirmTitle")} onClose={() => setHeld(undefined)}>
          <p>{t("settings.confirmText")}</p>
          <div style={{ ...rowStyle, justifyContent: "flex-end" }}>
            <button type="button" onClick={() => setHeld(undefined)}>{t("settings.confirmKeep")}</button>
            <button type="button" className="lk-danger-solid" disabled={running} onClick={async () => {
              if (await change(() => setRetentionPreference(held))) setHeld(undefined);
            }}>{t("settings.confirmDelete")}</button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

function AccountBlock({ tenant }: { tenant: DocumentDropActiveTenantContext | undefined }) {
  const { t } = useTranslation("documentDrop");
  const signedIn = isSignedIn(tenant);
  return (
    <dl style={{ margin: 0, fontSize: 12 }}>
      <dt>{t("settings.signedInAs")}</dt><dd>{signedIn ? tenant.userEmail : t("settings.notSignedIn")}</dd>
      <dt>{t("settings.activeBusiness")}</dt><dd>{signedIn ? tenant.businessName : t("settings.noBusiness")}</dd>
      {signedIn && <>
        <dt>{t("settings.pending")}</dt>
        <dd>{t("settings.review", { count: tenant.pendingReviewCount })}<br />{t("settings.queued", { count: tenant.pendingQueuedCount })}</dd>
      </>}
      <p>{t("settings.claimRule")}</p>
      <p>{t("settings.keepRule")}</p>
    </dl>
  );
}

function AutostartLine({ settings }: { settings: DocumentDropSettings }) {
  const { t } = useTranslation("documentDrop");
  return <p style={{ margin: 0 }}>{t("settings.autostartText", { status: settings.autostartEnabled ? t("settings.on") : t("settings.off") })}</p>;
}

function OpenFolderButton() {
  const { t } = useTranslation("documentDrop");
  const [running, run] = useCall();
  return <button type="button" disabled={running} onClick={() => void run(openLumenookDropFolder)}>{t("settings.openFolder")}</button>;
}

function Card({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section style={{ border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 10, display: "grid", gap: 6 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}><strong>{title}</strong>{action}</div>
      {children}
    </section>
  );
}

export function SettingsPanel() {
  const { t } = useTranslation("documentDrop");
  const { tenant } = useFrame();
  const settings = useDocumentDropSettings(tenant);
  return (
    <section data-screen="settings" style={{ padding: 12, display: "grid", gap: 8 }}>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("settings.title")}</h2>
      <p style={{ margin: 0, fontSize: 12 }}>{t("settings.text")}</p>
      {settings.isPending ? <p>{t("settings.loading")}</p> : settings.isError ? <p style={{ color: COLORS.error }}>{t("settings.loadError")}</p> : <>
        <Card title={t("settings.watchingTitle")} action={<WatchButton settings={settings.data} />}><StatusLine settings={settings.data} /></Card>
        <Card title={t("settings.folderTitle")} action={<OpenFolderButton />}><p style={{ margin: 0 }}>{t("settings.folderText")}</p></Card>
        <Card title={t("settings.originalsTitle")}><RetentionChooser settings={settings.data} /></Card>
        <Card title={t("settings.autostartTitle")}><AutostartLine settings={settings.data} /></Card>
        <Card title={t("settings.accountTitle")}><AccountBlock tenant={settings.data.activeTenant ?? tenant} /></Card>
      </>}
    </section>
  );
}

export function WorksWith({ extra = [] }: { extra?: string[] }) {
  const { t } = useTranslation("documentDrop");
  const chip = (mark: ReactNode, name: string) => (
    <span key={name} style={{ display: "inline-flex", alignItems: "center", gap: 4, border: `1px solid ${COLORS.border}`, borderRadius: 999, padding: "0 6px" }}>
      {mark}{name}
    </span>
  );
  const letter = (text: string) => (
    <span aria-hidden="true" style={{ background: "var(--lk-blue)", color: "var(--lk-on-solid)", borderRadius: 4, fontSize: 9, padding: "0 3px" }}>{text}</span>
  );
  return (
    <div role="group" aria-label={t("worksWith.label")} style={{ ...rowStyle, fontSize: 12 }}>
      <span>{t("worksWith.saveFrom")}</span>
      {chip(letter("TD"), "TaxDome")}
      {chip(<svg aria-hidden="true" width={10} height={10} viewBox="0 0 10 10"><path d="M5 1l4 8H1z" fill="currentColor" /></svg>, "Canopy")}
      {chip(letter("A"), "Atom")}
      {extra.map((name) => chip(null, name))}
      <span>{t("worksWith.anythingElse")}</span>
    </div>
  );
}

const TOTAL_STEPS = 4;

/** The name of the signed-in web user: first and last names, else the e-mail, else "you". */
export function setupUserName(user: { firstName?: string | null; lastName?: string | null; email?: string | null } | undefined, you: string): string {
  const names = [user?.firstName?.trim() ?? "", user?.lastName?.trim() ?? ""].filter((n) => n !== "");
  if (names.length > 0) return names.join(" ");
  const email = user?.email?.trim() ?? "";
  return email !== "" ? email : you;
}

export function SetupFlow() {
  const { t } = useTranslation("documentDrop");
  const { tenant } = useFrame();
  const client = useQueryClient();
  const settings = useDocumentDropSettings(tenant);
  const session = useSession((s) => s.state);
  const user = session.step === "signedIn" ? session.user : undefined;
  const device = useQuery({ queryKey: ["deviceInfo"], queryFn: getDeviceInfo });
  const [step, setStep] = useState(0);
  const [retention, setRetention] = useState<Retention>("keep_local");
  const [turningOn, setTurningOn] = useState(false);
  const [failed, setFailed] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => content.current?.scrollTo?.({ top: 0 }), [step]);
  useEffect(() => {
    if (settings.data?.monitoringEnabled) navigateTo({ kind: "inbox" });
  }, [settings.data?.monitoringEnabled]);
  const turnOn = async () => {
    setTurningOn(true);
    setFailed(false);
    try {
      await enableMonitoring(retention, true);
      void markSettingsStale(client);
      navigateTo({ kind: "inbox" });
    } catch {
      setFailed(true);
    } finally {
      setTurningOn(false);
    }
  };
  const computer = device.data?.computerName?.trim() || t("setup.thisComputer");
  const business = user?.business?.name?.trim() || settings.data?.activeTenant?.businessName.trim() || t("setup.yourBusiness");
  const path = settings.data?.managedFolderPath ?? t("setup.defaultPath");
  const option = (value: Retention, title: string, text: string, badge?: string) => (
    <button type="button" role="radio" aria-checked={retention === value} onClick={() => setRetention(value)}
      style={{ border: `1px solid ${retention === value ? COLORS.brand : COLORS.border}`, borderRadius: 8, padding: 8, textAlign: "left", background: "transparent" }}>
      <strong>{title}</strong>{badge && <span style={{ marginLeft: 6, fontSize: 10, color: COLORS.link }}>{badge}</span>}
      <div style={{ fontSize: 12 }}>{text}</div>
    </button>
  );
  const label = { current: step + 1, total: TOTAL_STEPS };
  return (
    <section data-screen="setup" data-step={step} style={{ display: "flex", flexDirection: "column", height: "100%" }}>
      <div role="progressbar" aria-label={t("setup.stepLabel", label)} aria-valuemin={1} aria-valuemax={TOTAL_STEPS} aria-valuenow={step + 1}
        style={{ padding: "8px 12px" }}>
        <div style={{ display: "flex", gap: 4 }}>
          {Array.from({ length: TOTAL_STEPS }, (_, i) => (
            <span key={i} style={{ flex: 1, height: 4, borderRadius: 2, background: i <= step ? COLORS.brand : COLORS.border }} />
          ))}
        </div>
        <span style={{ fontSize: 11 }}>{t("setup.step", label)}</span>
      </div>
      <div ref={content} style={{ flex: 1, overflow: "auto", padding: "0 12px", display: "grid", gap: 8, alignContent: "start" }}>
        {step === 0 && <>
          <h2 style={{ fontSize: 16, margin: 0 }}>{t("setup.overviewTitle")}</h2>
          <p style={{ margin: 0 }}>{t("setup.overviewText")}</p>
          <a href={DOCUMENT_DROP_HOW_IT_WORKS_URL} onClick={(e) => {
            e.preventDefault();
            void openExternalUrl(DOCUMENT_DROP_HOW_IT_WORKS_URL).catch(() => {});
          }}>{t("setup.watch")}</a>
          {(["oneFolder", "choose", "filed"] as const).map((key) => (
            <Card key={key} title={t(`setup.${key}Title`)}><p style={{ margin: 0, fontSize: 12 }}>{t(`setup.${key}Text`)}</p></Card>
          ))}
          <WorksWith extra={[t("setup.scanner")]} />
        </>}
        {step === 1 && <>
          <h2 style={{ fontSize: 16, margin: 0 }}>{t("setup.deviceTitle")}</h2>
          <p style={{ margin: 0 }}>{t("setup.deviceText")}</p>
          <Card title={computer}>
            <p data-set-up-by style={{ margin: 0, fontSize: 12 }}>{t("setup.setUpBy", { userName: setupUserName(user, t("setup.you")), businessName: business })}</p>
          </Card>
          <p role="note" style={{ margin: 0, fontSize: 12, color: COLORS.warning }}>{t("setup.sharedWarning")}</p>
        </>}
        {step === 2 && <>
          <h2 style={{ fontSize: 16, margin: 0 }}>{t("setup.retentionTitle")}</h2>
          <p style={{ margin: 0 }}>{t("setup.retentionText")}</p>
          <div role="radiogroup" style={{ display: "grid", gap: 6 }}>
            {option("keep_local", t("setup.keepTitle"), t("setup.keepText"), t("setup.recommended"))}
            {option("remove_after_handoff", t("setup.removeTitle"), t("setup.removeText"))}
          </div>
          <p style={{ margin: 0, fontSize: 12 }}>{t("setup.changeLater")}</p>
        </>}
        {step === 3 && <>
          <h2 style={{ fontSize: 16, margin: 0 }}>{t("setup.turnOnTitle")}</h2>
          <p style={{ margin: 0 }}>{t("setup.turnOnText")}</p>
          <ul style={{ margin: 0, fontSize: 12 }}>
            <li>{t("setup.createFolder", { path })}</li>
            <li>{t("setup.startAtSignIn")}</li>
            <li>{t("setup.stayInTray")}</li>
          </ul>
          <strong>{t("setup.trayTitle")}</strong>
          <p style={{ margin: 0, fontSize: 12 }}>{t("setup.trayText")}</p>
          <div aria-hidden="true" style={{ display: "flex", justifyContent: "flex-end", gap: 6, background: "var(--lk-subtle)", color: "var(--lk-fg)", border: `1px solid ${COLORS.border}`, borderRadius: 6, padding: "4px 8px", fontSize: 11 }}>
            <span style={{ width: 12, height: 12, borderRadius: 3, background: COLORS.brand, display: "inline-block" }} />
            <span>{t("setup.trayTime")}</span>
          </div>
          <p style={{ margin: 0, fontSize: 12 }}>
            {retention === "keep_local" ? t("setup.closingKeep") : t("setup.closingRemove")} {t("setup.futureFolder")}
          </p>
          {failed && (
            <div role="alert" style={{ border: `1px solid ${COLORS.error}`, borderRadius: 8, padding: 8 }}>
              <p style={{ margin: 0 }}>{t("setup.failed")}</p>
              <button type="button" disabled={turningOn} onClick={() => void turnOn()}>{t("setup.tryAgain")}</button>
            </div>
          )}
        </>}
      </div>
      <footer style={{ ...rowStyle, justifyContent: "space-between", padding: 12 }}>
        <div style={rowStyle}>
          {step > 0 && <button type="button" disabled={turningOn} onClick={() => setStep((s) => Math.max(0, s - 1))}>{t("setup.back")}</button>}
          {step <= 1 && <button type="button" disabled={turningOn} onClick={() => void hideDocumentDropWindow().catch(() => {})}>{t("setup.notNow")}</button>}
        </div>
        {step < 3
          ? <button type="button" disabled={turningOn} onClick={() => setStep((s) => s + 1)}>{t("setup.continue")}</button>
          : <button type="button" disabled={turningOn} onClick={() => void turnOn()}>{t("setup.enable")}</button>}
      </footer>
    </section>
  );
}

// ---- the main window's cards -----------------------------------------------------------------------

/** Slot `documentDropSettings`: the settings page's "Document Drop" card. */
export function DocumentDropSettingsCard() {
  const { t } = useTranslation("documentDrop");
  const { snapshot } = useDocumentDropWindowState(/* companionWindow= */ false);
  const tenant = snapshot.activeTenant;
  const settings = useDocumentDropSettings(tenant);
  const [open, setOpen] = useState(false);
  return (
    <section data-slot="documentDropSettings" style={{ border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 12, display: "grid", gap: 8 }}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <strong>{t("settings.cardTitle")}</strong>
        {settings.data && <WatchButton settings={settings.data} />}
      </div>
      {settings.isPending ? <p>{t("settings.loading")}</p> : settings.isError ? <p style={{ color: COLORS.error }}>{t("settings.loadError")}</p> : <>
        <StatusLine settings={settings.data} />
        <div>
          <strong style={{ fontSize: 12 }}>{t("settings.folderTitle")}</strong>
          <p style={{ margin: "2px 0" }}>{t("settings.folderText")}</p>
          <OpenFolderButton />
        </div>
        <details open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
          <summary>{t("settings.disclosure")}</summary>
          {open && <div style={{ display: "grid", gap: 8, marginTop: 8 }}>
            <Card title={t("settings.originalsTitle")}><RetentionChooser settings={settings.data} /></Card>
            <Card title={t("settings.autostartTitle")}><AutostartLine settings={settings.data} /></Card>
            <Card title={t("settings.accountTitle")}><AccountBlock tenant={settings.data.activeTenant ?? tenant} /></Card>
          </div>}
        </details>
      </>}
    </section>
  );
}

/** Slot `documentDropClientCreationCard`: set-up or the watched folder on the client-creation page. */
export function DocumentDropClientCreationCard() {
  const { t } = useTranslation("documentDrop");
  const client = useQueryClient();
  const { snapshot } = useDocumentDropWindowState(/* companionWindow= */ false);
  const settings = useDocumentDropSettings(snapshot.activeTenant);
  // Follow pauses and resumes made in the tray or the companion window.
  const lastMonitoring = useRef<string | undefined>(undefined);
  useEffect(() => {
    let gone = false;
    const kept: Unlisten[] = [];
    keepListener(listenDocumentDrop("tray-state", ({ snapshot: tray }) => {
      if (lastMonitoring.current !== tray.monitoring) {
        lastMonitoring.current = tray.monitoring;
        void markSettingsStale(client);
      }
    }), () => gone, kept);
    return () => {
      gone = true;
      kept.forEach((unlisten) => unlisten());
    };
  }, [client]);
  const show = (kind: "enable" | "inbox") => void showDocumentDropWindow({ kind }, "explicit").catch(() => {});
  let body: ReactNode;
  if (settings.isPending) body = <p role="status" aria-label={t("card.loading")}><Icon name="refresh" className="lk-spin" /></p>;
  else if (settings.isError || !settings.data) body = <p style={{ color: COLORS.error }}>{t("card.unavailable")}</p>;
  else if (!settings.data.monitoringEnabled) {
    body = <>
      <p style={{ margin: 0 }}>{t("card.setupText")} <span style={{ fontSize: 10, color: COLORS.link }}>{t("card.new")}</span></p>
      <div><button type="button" onClick={() => show("enable")}>{t("card.setUp")}</button></div>
    </>;
  } else {
    const paused = settings.data.monitoringPaused;
    body = <>
      <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
        <span title={settings.data.managedFolderPath} style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
          {t("card.watching", { path: settings.data.managedFolderPath })}
        </span>
        <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: "50%", background: paused ? COLORS.muted : COLORS.success, display: "inline-block" }} />
        <span data-card-status>{paused ? t("card.paused") : t("card.on")}</span>
      </div>
      <div style={rowStyle}>
        <button type="button" onClick={() => void openLumenookDropFolder().catch(() => {})}>{t("card.dropFolder")}</button>
        <button type="button" onClick={() => show("inbox")}>{t("card.openWindow")}</button>
      </div>
    </>;
  }
  return (
    <div data-slot="documentDropClientCreationCard" style={{ display: "grid", gap: 8 }}>
      {body}
      <WorksWith />
    </div>
  );
}
