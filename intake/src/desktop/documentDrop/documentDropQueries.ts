// The Document Drop reads in the window's query cache, keyed by the scope key of the active tenant,
// and the window-state hook every Document Drop page uses. Every key starts with "documentDrop" so a
// scope change can drop them all at once.
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { Unlisten } from "../host";
import { listenDocumentDrop } from "./documentDropEvents";
import {
  INITIAL_TRAY_SNAPSHOT,
  isSignedIn,
  reviewBelongsToTenant,
  reviewNeedsPolling,
  scopeKeyOf,
  snapshotNotifies,
} from "./documentDropModel";
import { scheduleDocumentDropNotification } from "./documentDropNotifications";
import {
  getBatchReview,
  getDocumentDropSettings,
  getManagerSnapshot,
  getTrayState,
  getWindowNavigation,
  takeInitialReceiptTarget,
} from "./documentDropWindowCommands";
import type { DocumentDropActiveTenantContext, DocumentDropWindowTarget, TraySnapshot } from "./documentDropWindowSchemas";

export const REVIEW_POLL_MS = 2500;

export const documentDropKeys = {
  all: ["documentDrop"] as const,
  manager: (scope: string) => ["documentDrop", "manager", scope] as const,
  review: (scope: string, localBatchId: string) => ["documentDrop", "batchReview", scope, localBatchId] as const,
  settingsAll: ["documentDrop", "settings"] as const,
  settings: (scope: string) => ["documentDrop", "settings", scope] as const,
};

export const markManagerStale = (client: QueryClient, scope: string) =>
  client.invalidateQueries({ queryKey: documentDropKeys.manager(scope) });
export const markReviewStale = (client: QueryClient, scope: string, localBatchId: string) =>
  client.invalidateQueries({ queryKey: documentDropKeys.review(scope, localBatchId) });
/** Every cached settings answer, of every scope. */
export const markSettingsStale = (client: QueryClient) => client.invalidateQueries({ queryKey: documentDropKeys.settingsAll });
export const dropDocumentDropCache = (client: QueryClient) => client.removeQueries({ queryKey: documentDropKeys.all });

export function useManagerSnapshot(tenant: DocumentDropActiveTenantContext | undefined) {
  return useQuery({
    queryKey: documentDropKeys.manager(scopeKeyOf(tenant)),
    queryFn: getManagerSnapshot,
    enabled: isSignedIn(tenant),
  });
}

export function useDocumentDropSettings(tenant: DocumentDropActiveTenantContext | undefined) {
  return useQuery({ queryKey: documentDropKeys.settings(scopeKeyOf(tenant)), queryFn: getDocumentDropSettings });
}

/** The review of a batch; a review of another tenant than the active one is never shown. */
export function useBatchReview(tenant: DocumentDropActiveTenantContext | undefined, localBatchId: string | undefined) {
  return useQuery({
    queryKey: documentDropKeys.review(scopeKeyOf(tenant), localBatchId ?? ""),
    queryFn: () => getBatchReview(localBatchId!),
    enabled: localBatchId !== undefined && isSignedIn(tenant),
    select: (review) => (reviewBelongsToTenant(review, tenant) ? review : undefined),
    refetchInterval: (query) => (query.state.data !== undefined && reviewNeedsPolling(query.state.data) ? REVIEW_POLL_MS : false),
  });
}

export interface DocumentDropWindowState {
  target: DocumentDropWindowTarget | undefined;
  presentation: "automatic" | "explicit";
  snapshot: TraySnapshot;
  previousSnapshot: TraySnapshot | undefined;
}

/** Keeps a listener until the component goes; one that registers after that is removed at once. */
export function keepListener(registering: Promise<Unlisten>, isGone: () => boolean, kept: Unlisten[]): void {
  void registering.then((unlisten) => {
    if (isGone()) unlisten();
    else kept.push(unlisten);
  }, () => {});
}

/**
 * The window's target and the tray snapshot: events first, then the stored navigation (unless an
 * event came first), the tray state and, last and winning, the start-up receipt target. Each mounted
 * instance keeps its own copy and compares its own snapshots for notifications.
 *
 * The main window's cards pass `companionWindow` false: they follow the tray snapshot only, so they
 * neither take the companion window's one-shot receipt target nor raise a second notification for
 * a change the companion window already announces.
 */
export function useDocumentDropWindowState(companionWindow = true): DocumentDropWindowState {
  const [state, setState] = useState<DocumentDropWindowState>({
    target: undefined, presentation: "automatic", snapshot: INITIAL_TRAY_SNAPSHOT, previousSnapshot: undefined,
  });
  useEffect(() => {
    let gone = false;
    let eventArrived = false;
    let last: TraySnapshot | undefined;
    const kept: Unlisten[] = [];
    const takeSnapshot = (snapshot: TraySnapshot) => {
      const previous = last;
      last = snapshot;
      if (companionWindow && snapshotNotifies(previous, snapshot)) scheduleDocumentDropNotification(snapshot.pendingReviewCount, snapshot.needsAttention);
      setState((s) => ({ ...s, snapshot, previousSnapshot: previous }));
    };
    if (companionWindow) {
      keepListener(listenDocumentDrop("window-target", (navigation) => {
        eventArrived = true;
        setState((s) => ({ ...s, target: navigation.target, presentation: navigation.presentation }));
      }), () => gone, kept);
    }
    keepListener(listenDocumentDrop("tray-state", ({ snapshot }) => takeSnapshot(snapshot)), () => gone, kept);
    // Start-up reads that fail leave the initial values.
    const quietly = async (read: () => Promise<void>) => read().catch(() => {});
    void (async () => {
      if (companionWindow) {
        await quietly(async () => {
          const navigation = await getWindowNavigation();
          if (!gone && !eventArrived && navigation) {
            setState((s) => ({ ...s, target: navigation.target, presentation: navigation.presentation }));
          }
        });
      }
      await quietly(async () => {
        const snapshot = await getTrayState();
        if (!gone) takeSnapshot(snapshot);
      });
      if (companionWindow) {
        await quietly(async () => {
          const receipt = await takeInitialReceiptTarget();
          if (!gone && receipt) setState((s) => ({ ...s, target: receipt, presentation: "explicit" }));
        });
      }
    })();
    return () => {
      gone = true;
      for (const unlisten of kept) unlisten();
    };
  }, [companionWindow]);
  return state;
}
