// The companion window's frame: target routing, the feature gate, the header with its status and
// window actions, collapsing to the header, focus on interaction, refreshing on host events, and the
// receipt screen. Every screen moves through the host; the frame never changes its target itself.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { fetchUserFlags } from "../../app/pages/featureFlags";
import { openLumenookDropFolder } from "../../desktop/browserCommands";
import { listenDocumentDrop } from "../../desktop/documentDrop/documentDropEvents";
import {
  findBatch,
  headerStatusOf,
  isPreparing,
  isSignedIn,
  scopeKeyOf,
  type HeaderStatus,
} from "../../desktop/documentDrop/documentDropModel";
import { scheduleDocumentDropNotification } from "../../desktop/documentDrop/documentDropNotifications";
import {
  dropDocumentDropCache,
  keepListener,
  markManagerStale,
  markReviewStale,
  useBatchReview,
  useDocumentDropWindowState,
  useManagerSnapshot,
} from "../../desktop/documentDrop/documentDropQueries";
import {
  focusDocumentDropWindow,
  getTrayState,
  getWindowCollapsed,
  hideDocumentDropWindow,
  openDocumentDropLogin,
  resetDocumentDropDatabase,
  setMonitoringPaused,
  setWindowCollapsed,
} from "../../desktop/documentDrop/documentDropWindowCommands";
import type { DocumentDropWindowTarget, TraySnapshot } from "../../desktop/documentDrop/documentDropWindowSchemas";
import type { Unlisten } from "../../desktop/host";
import { Logger } from "../../desktop/logger";
import { currentWindow } from "../../desktop/plugins";
import { registerDesktopLogForwarding } from "../../desktop/transportLogger";
import { BatchScreen } from "./BatchScreen";
import { Inbox } from "./Inbox";
import { SettingsPanel, SetupFlow } from "./Settings";
import { COLORS, FrameContext, SignInPrompt, navigateTo, useCall, useFrame, type FrameValue } from "./shared";
import { Icon } from "../../ui/Icon";

const log = new Logger("documentDrop");
export const DEFAULT_HEADER_HEIGHT = 56;
const INTERACTIVE =
  'button, a[href], input, select, textarea, label, [role="button"], [role="checkbox"], [role="link"], [role="tab"], [role="switch"]';
const REVIEWING_STATES = ["collecting", "saved_for_later", "queued", "syncing", "needs_attention", "handed_off"];

// Plain tokens: the host's web engine on Linux predates color-mix(), and a colour it cannot read
// leaves the dot undrawn.
export const DOT_COLOR: Record<HeaderStatus, string> = {
  disabled: "var(--lk-border)", needsAttention: "var(--lk-signal-amber)", review: COLORS.brand,
  paused: "var(--lk-muted)", watching: "var(--lk-signal-green)",
};

type GateState = "authentication_required" | "loading" | "enabled" | "disabled";

function useGate(target: DocumentDropWindowTarget | undefined, signedIn: boolean): GateState {
  const flags = useQuery({ queryKey: ["featureFlags"], queryFn: fetchUserFlags, enabled: signedIn, staleTime: 300_000 });
  if (target?.kind === "login_prompt") return "enabled";
  if (!signedIn) return "authentication_required";
  if (flags.isPending) return "loading";
  return flags.data?.DOCUMENT_DROP_ENABLED === true ? "enabled" : "disabled";
}

function Gate({ state }: { state: "authentication_required" | "disabled" }) {
  const { t } = useTranslation("documentDrop");
  const [running, run] = useCall();
  if (state === "disabled") {
    return (
      <section data-screen="gate" style={{ padding: 16 }}>
        <h2 style={{ fontSize: 16 }}>{t("gate.unavailableTitle")}</h2>
        <p>{t("gate.unavailableText")}</p>
      </section>
    );
  }
  return (
    <section data-screen="gate" style={{ padding: 16 }}>
      <h2 style={{ fontSize: 16 }}>{t("gate.signInTitle")}</h2>
      <p>{t("gate.signInText")}</p>
      <button type="button" disabled={running} onClick={() => void run(openDocumentDropLogin)}>{t("gate.signIn")}</button>
    </section>
  );
}

/** A database found damaged: nothing else can be shown, a fresh start is offered. */
function DamagedDatabase() {
  const { t } = useTranslation("documentDrop");
  const client = useQueryClient();
  const [running, run] = useCall();
  const [failed, setFailed] = useState(false);
  const startFresh = async () => {
    const done = await run(resetDocumentDropDatabase);
    setFailed(!done);
    if (done) dropDocumentDropCache(client);
  };
  return (
    <section data-screen="database-damaged" style={{ padding: 16, display: "grid", gap: 8 }}>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("condition.damagedTitle")}</h2>
      <p style={{ margin: 0 }}>{t("condition.damagedText")}</p>
      {failed && <p role="alert" style={{ margin: 0, color: COLORS.error }}>{t("condition.startFreshFailed")}</p>}
      <div>
        <button type="button" disabled={running} onClick={() => void startFresh()}>
          {running ? t("condition.startingFresh") : t("condition.startFresh")}
        </button>
      </div>
    </section>
  );
}

/** The sentence for what keeps the host from collecting files, when it can go on by itself later. */
function conditionBanner(t: TFunction<"documentDrop">, snapshot: TraySnapshot): string | undefined {
  if (snapshot.condition === "folder_unavailable") return t("condition.folderUnavailable");
  if (snapshot.condition === "disk_full") return t("condition.diskFull");
  return undefined;
}

function Receipt({ localBatchId, logicalDocumentId }: { localBatchId: string; logicalDocumentId: string }) {
  const { t } = useTranslation("documentDrop");
  const { tenant } = useFrame();
  const review = useBatchReview(tenant, localBatchId);
  const file = review.data?.files.find((f) => f.logicalDocumentId === logicalDocumentId);
  return (
    <section data-screen="receipt" style={{ padding: 16, display: "grid", gap: 8 }}>
      <div><button type="button" onClick={() => navigateTo({ kind: "inbox" })}>{t("receipt.back")}</button></div>
      <div style={{ color: COLORS.success }}><Icon name="checkCircle" size={40} /></div>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("receipt.title")}</h2>
      <p style={{ margin: 0 }}>{t("receipt.text")}</p>
      <div style={{ border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 8 }}>
        {review.isPending && review.fetchStatus !== "idle" ? <p>{t("receipt.loading")}</p>
          : file ? <><strong>{file.displayName}</strong><p style={{ margin: 0, color: COLORS.success }}><Icon name="check" size={14} /> {t("receipt.inLumenook")}</p></>
            : <p role="alert">{t("receipt.unavailable")}</p>}
      </div>
      <p style={{ fontSize: 12, color: COLORS.muted }}>{t("receipt.note")}</p>
    </section>
  );
}

function Body({ target }: { target: DocumentDropWindowTarget }) {
  switch (target.kind) {
    // Keyed by batch: the undo receipt, the open steps and remembered names belong to one batch.
    case "batch": return <BatchScreen key={target.localBatchId} localBatchId={target.localBatchId} />;
    case "settings": return <SettingsPanel />;
    case "enable": return <SetupFlow />;
    case "receipt": return <Receipt localBatchId={target.localBatchId} logicalDocumentId={target.logicalDocumentId} />;
    case "login_prompt": return <SignInPrompt count={target.pendingArrivalCount} dismissable />;
    default: return <Inbox />;
  }
}

function statusText(t: TFunction<"documentDrop">, status: HeaderStatus, snapshot: TraySnapshot, dot: boolean): string {
  switch (status) {
    case "disabled": return t("header.disabled");
    case "needsAttention": return t("header.needsAttention");
    case "review": return t("header.review", { count: snapshot.pendingReviewCount });
    case "paused": return t("header.paused");
    default: return dot ? t("header.dotWatching") : t("header.watching");
  }
}

function Header({ collapsed, context, headerRef }: { collapsed: boolean; context: string | undefined; headerRef: React.RefObject<HTMLElement | null> }) {
  const { t } = useTranslation("documentDrop");
  const { snapshot, tenant, pendingArrival } = useFrame();
  const status = headerStatusOf(snapshot);
  const text = statusText(t, status, snapshot, false);
  const signedIn = isSignedIn(tenant);
  let subtitle: string | undefined;
  if (signedIn && tenant.businessName !== "" && context === undefined) subtitle = t("header.activeBusiness", { businessName: tenant.businessName });
  else if (context !== undefined) subtitle = context;
  else if (status !== "watching") subtitle = text;
  const banner = !signedIn ? t("header.signedOutBanner") : tenant.parked ? t("header.parkedBanner") : undefined;
  const condition = signedIn ? conditionBanner(t, snapshot) : undefined;
  const paused = snapshot.monitoring === "paused";
  const arrival = collapsed && pendingArrival !== undefined;
  const startDrag = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    currentWindow.startDragging().catch((error) => log.error("Document Drop window drag failed", error));
  };
  const toggleCollapsed = () => {
    if (collapsed) return setWindowCollapsed(false).catch(() => {});
    const measured = headerRef.current?.getBoundingClientRect().height ?? 0;
    return setWindowCollapsed(true, measured > 0 ? measured : DEFAULT_HEADER_HEIGHT).catch(() => {});
  };
  return (
    <header ref={headerRef as React.RefObject<HTMLElement>} data-header
      style={{ padding: "8px 10px", borderBottom: collapsed ? "none" : `1px solid ${COLORS.border}` }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <div data-drag-handle onPointerDown={startDrag} style={{ flex: 1, minWidth: 0, cursor: "move", userSelect: "none" }}>
          <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
            <span aria-hidden="true" style={{ width: 18, height: 18, borderRadius: 5, background: COLORS.brand, display: "inline-block" }} />
            <strong style={{ fontSize: 13 }}>{t("windowTitle")}</strong>
            <span role="img" data-status-dot={status} aria-label={statusText(t, status, snapshot, true)} title={context ?? text}
              style={{ width: 8, height: 8, borderRadius: "50%", background: DOT_COLOR[status], display: "inline-block" }} />
          </div>
          <div aria-live="polite" data-subtitle style={{ fontSize: 12, color: COLORS.muted, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>
            {subtitle ?? ""}
          </div>
        </div>
        <button type="button" aria-label={t("header.openFolder")} title={t("header.openFolder")}
          className="lk-icon-button lk-quiet" onClick={() => void openLumenookDropFolder().catch(() => {})}><Icon name="folder" /></button>
        {snapshot.enabled && snapshot.monitoring !== "disabled" && (
          <button type="button" className="lk-icon-button lk-quiet" aria-label={paused ? t("header.resume") : t("header.pause")}
            onClick={() => void setMonitoringPaused(!paused).catch(() => {})}><Icon name={paused ? "play" : "pause"} /></button>
        )}
        <button type="button" aria-pressed={collapsed}
          aria-label={arrival ? t("header.expandArrival") : collapsed ? t("header.expand") : t("header.collapse")}
          className="lk-icon-button lk-quiet" onClick={() => void toggleCollapsed()} style={{ position: "relative" }}>
          <Icon name={collapsed ? "square" : "minus"} />
          {arrival && <span data-arrival-dot style={{ position: "absolute", top: 0, right: 0, width: 6, height: 6, borderRadius: "50%", background: COLORS.error }} />}
        </button>
        <button type="button" className="lk-icon-button lk-quiet" aria-label={t("header.hide")} onClick={() => void hideDocumentDropWindow().catch(() => {})}><Icon name="close" /></button>
      </div>
      {banner !== undefined && <div role="status" aria-live="polite" style={{ fontSize: 12, marginTop: 4 }}>{banner}</div>}
      {condition !== undefined && !collapsed && (
        <div role="alert" data-condition={snapshot.condition}
          style={{ fontSize: 12, marginTop: 4, padding: "6px 8px", borderRadius: 6, background: "var(--lk-amber-soft)", color: "var(--lk-fg)" }}>{condition}</div>
      )}
    </header>
  );
}

function useCollapsed(): boolean {
  const [collapsed, setCollapsed] = useState(false);
  useEffect(() => {
    let gone = false;
    const kept: Unlisten[] = [];
    getWindowCollapsed().then((value) => !gone && setCollapsed(value === true), () => {});
    keepListener(listenDocumentDrop("collapsed-state", ({ collapsed: value }) => setCollapsed(value)), () => gone, kept);
    return () => {
      gone = true;
      kept.forEach((unlisten) => unlisten());
    };
  }, []);
  return collapsed;
}

/** Marks the cached answers stale on the host's batch events and keeps the pending arrival. */
function useBatchEvents(value: FrameValue, batchInView: string | undefined, lifecycle: string | undefined) {
  const client = useQueryClient();
  const latest = useRef({ value, batchInView, lifecycle });
  latest.current = { value, batchInView, lifecycle };
  useEffect(() => {
    let gone = false;
    const kept: Unlisten[] = [];
    const attentionCheck = (localBatchId: string) => {
      getTrayState().then((tray) => {
        if (tray.pendingReviewCount > 0 || tray.needsAttention) {
          scheduleDocumentDropNotification(tray.pendingReviewCount, tray.needsAttention, localBatchId);
        }
      }, () => {});
    };
    keepListener(listenDocumentDrop("batch-updated", (event) => {
      const { value: frame, batchInView: inView, lifecycle: state } = latest.current;
      void markManagerStale(client, frame.scope);
      void markReviewStale(client, frame.scope, event.localBatchId);
      const arrivalReason = event.reason === "file_state_changed" || event.reason === "attention_required";
      if (arrivalReason) attentionCheck(event.localBatchId);
      if (arrivalReason && inView !== undefined && event.localBatchId !== inView && (state === undefined || state === "collecting")) {
        frame.setPendingArrival(event.localBatchId);
      }
    }), () => gone, kept);
    keepListener(listenDocumentDrop("attention-required", (event) => {
      const { value: frame, batchInView: inView } = latest.current;
      void markManagerStale(client, frame.scope);
      void markReviewStale(client, frame.scope, event.localBatchId);
      attentionCheck(event.localBatchId);
      if (inView !== undefined && inView !== event.localBatchId) void markReviewStale(client, frame.scope, inView);
    }), () => gone, kept);
    return () => {
      gone = true;
      kept.forEach((unlisten) => unlisten());
    };
  }, [client]);
  // No batch shown, or one whose lifecycle is known and not collecting: no arrival waits.
  useEffect(() => {
    if (batchInView === undefined || (lifecycle !== undefined && lifecycle !== "collecting")) value.setPendingArrival(undefined);
  }, [batchInView, lifecycle]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** Calls `focus_document_drop_window` right after a primary pointer-down on an interactive element. */
function useFocusOnInteraction(root: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const onPointerDown = (event: PointerEvent | MouseEvent) => {
      if (event.button !== 0 || !(event.target instanceof Element) || event.target.closest(INTERACTIVE) === null) return;
      setTimeout(() => void focusDocumentDropWindow().catch(() => {}), 0);
    };
    element.addEventListener("pointerdown", onPointerDown, true);
    return () => element.removeEventListener("pointerdown", onPointerDown, true);
  });
}

function Card({ children, collapsed, cardRef }: { children: ReactNode; collapsed: boolean; cardRef?: React.RefObject<HTMLElement | null> }) {
  const { t } = useTranslation("documentDrop");
  return (
    <div data-slot="documentDrop" style={{ position: "fixed", inset: 0, padding: 12, background: "transparent", boxSizing: "border-box" }}>
      <section ref={cardRef as React.RefObject<HTMLElement>} aria-label={t("cardLabel")} data-collapsed={collapsed}
        style={{ background: "var(--lk-surface)", color: "var(--lk-fg)", border: `1px solid ${COLORS.border}`, borderRadius: 12,
          boxShadow: "var(--lk-shadow-lg)", display: "flex", flexDirection: "column", overflow: "hidden",
          height: collapsed ? "auto" : "100%", boxSizing: "border-box" }}>
        {children}
      </section>
    </div>
  );
}

export default function DocumentDropView() {
  const { t } = useTranslation("documentDrop");
  useEffect(() => registerDesktopLogForwarding(), []);
  const windowState = useDocumentDropWindowState();
  const client = useQueryClient();
  const tenant = windowState.snapshot.activeTenant;
  const scope = scopeKeyOf(tenant);
  const seenScope = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (seenScope.current !== undefined && seenScope.current !== scope) dropDocumentDropCache(client);
    seenScope.current = scope;
  }, [scope, client]);
  const collapsed = useCollapsed();
  const [pendingArrival, setPendingArrival] = useState<string | undefined>(undefined);
  const target = windowState.target;
  const batchInView = target?.kind === "batch" ? target.localBatchId : undefined;
  const signedIn = isSignedIn(tenant);
  const manager = useManagerSnapshot(target !== undefined ? tenant : undefined);
  const review = useBatchReview(tenant, batchInView);
  const value: FrameValue = { target, snapshot: windowState.snapshot, tenant, scope, pendingArrival, setPendingArrival };
  useBatchEvents(value, batchInView, review.data?.snapshot.lifecycleState);
  const gate = useGate(target, signedIn);
  const cardRef = useRef<HTMLElement | null>(null);
  const headerRef = useRef<HTMLElement | null>(null);
  useFocusOnInteraction(cardRef);

  if (target === undefined) {
    return (
      <Card collapsed={false}>
        <div data-screen="placeholder" style={{ flex: 1, display: "grid", placeItems: "center" }}>{t("windowTitle")}</div>
      </Card>
    );
  }
  const number = findBatch(manager.data, batchInView)?.displayGroupNumber;
  const context = number !== undefined && review.data && !isPreparing(review.data) && REVIEWING_STATES.includes(review.data.snapshot.lifecycleState)
    ? t("header.reviewingGroup", { number }) : undefined;
  return (
    <FrameContext.Provider value={value}>
      <Card collapsed={collapsed} cardRef={cardRef}>
        <Header collapsed={collapsed} context={context} headerRef={headerRef} />
        {!collapsed && (
          <div data-body style={{ flex: 1, overflow: "auto", minHeight: 0 }}>
            {gate === "authentication_required" || gate === "disabled" ? <Gate state={gate} />
              : windowState.snapshot.condition === "database_damaged" && target.kind !== "login_prompt" ? <DamagedDatabase />
                : <Body target={target} />}
          </div>
        )}
      </Card>
    </FrameContext.Provider>
  );
}
