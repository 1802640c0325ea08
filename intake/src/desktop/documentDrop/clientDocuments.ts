// The documents Document Drop sent, or is sending, from this PC to a client, as the main window's
// client page lists them. The host keeps a sent batch in its lists only while local clean-up is
// pending, so the main window remembers what it saw: each batch-updated notice and the batches in
// the manager snapshot's lists are read, and a batch with a client is kept for the page's life.
import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";
import { isDesktopHost } from "../host";
import { Logger } from "../logger";
import { reviewBelongsToTenant } from "./documentDropModel";
import { getBatchReview, getManagerSnapshot } from "./documentDropWindowCommands";
import type { DocumentDropActiveTenantContext } from "./documentDropWindowSchemas";
import type { BatchReview } from "./documentDropWorkflowSchemas";

const log = new Logger("documentDropClientDocuments");

export type DroppedPhase = "sending" | "sent" | "attention";

export interface DroppedBatch {
  localBatchId: string;
  clientId: string;
  taxYear: number | null;
  phase: DroppedPhase;
  revision: number;
  review: BatchReview;
  documents: { logicalDocumentId: string; displayName: string }[];
}

const PHASES: Partial<Record<string, DroppedPhase>> = {
  queued: "sending", syncing: "sending", cancelling: "sending", needs_attention: "attention", handed_off: "sent",
};

/** The batch as the client page shows it; null for a batch without a client or not (yet) on its way. */
export function droppedBatchOf(review: BatchReview): DroppedBatch | null {
  const { snapshot } = review;
  const phase = PHASES[snapshot.lifecycleState];
  if (phase === undefined) return null;
  const handoff = snapshot.secureHandoff;
  const destination = snapshot.destination.mode === "existing_client"
    ? { clientId: snapshot.destination.clientId, taxYear: snapshot.destination.taxYear }
    : handoff?.existingClientDestination ?? (handoff?.newClientDestination ? { clientId: handoff.newClientDestination.clientId, taxYear: null } : null);
  if (destination === null) return null;
  return {
    localBatchId: snapshot.localBatchId,
    clientId: destination.clientId,
    taxYear: destination.taxYear,
    phase,
    revision: snapshot.revision,
    review,
    documents: review.files.filter((f) => f.isSelectedForSend).map((f) => ({ logicalDocumentId: f.logicalDocumentId, displayName: f.displayName })),
  };
}

interface DroppedStore {
  batches: Record<string, DroppedBatch>;
}

export const useDroppedBatches = create<DroppedStore>(() => ({ batches: {} }));

/** Keeps what a fresh read of the batch says; an older revision than the one kept changes nothing. */
export function rememberBatchReview(review: BatchReview): void {
  const id = review.snapshot.localBatchId;
  const { batches } = useDroppedBatches.getState();
  const known = batches[id];
  if (known && known.revision > review.snapshot.revision) return;
  const next = droppedBatchOf(review);
  if (next === null) {
    if (!known) return;
    const { [id]: _gone, ...rest } = batches;
    useDroppedBatches.setState({ batches: rest });
    return;
  }
  useDroppedBatches.setState({ batches: { ...batches, [id]: next } });
}

/** Reads one batch again (after its batch-updated notice); a failed read keeps what was known. */
export async function refreshDroppedBatch(localBatchId: string): Promise<void> {
  try {
    rememberBatchReview(await getBatchReview(localBatchId));
  } catch (error) {
    log.warn("Document Drop batch read for the client page failed", error);
  }
}

async function readListedBatches(): Promise<number> {
  const manager = await getManagerSnapshot();
  const ids = [...new Set([...manager.queued, ...manager.needsAttention].map((b) => b.localBatchId))];
  await Promise.all(ids.map(refreshDroppedBatch));
  return ids.length;
}

/** The batches of the client sent from this PC in the active tenant, newest revision first. */
export function clientBatches(batches: Record<string, DroppedBatch>, clientId: string, tenant: DocumentDropActiveTenantContext | undefined): DroppedBatch[] {
  return Object.values(batches)
    .filter((b) => b.clientId === clientId && reviewBelongsToTenant(b.review, tenant))
    .sort((a, b) => b.revision - a.revision);
}

export function useClientDroppedBatches(clientId: string, tenant: DocumentDropActiveTenantContext | undefined): DroppedBatch[] {
  useQuery({ queryKey: ["documentDrop", "clientDocuments"], queryFn: readListedBatches, enabled: isDesktopHost(), staleTime: 30_000 });
  const batches = useDroppedBatches((s) => s.batches);
  return clientBatches(batches, clientId, tenant);
}
