// The batch screens' shared actions: the revision a change carries, the refresh after a change, and
// the file actions of attention panels and the password dialog.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { PanelAction } from "../../desktop/documentDrop/documentDropModel";
import { markManagerStale, markReviewStale } from "../../desktop/documentDrop/documentDropQueries";
import {
  removeFileFromBatch,
  retryFileStaging,
  setEncryptedPdfPassword,
  type BatchRevision,
} from "../../desktop/documentDrop/documentDropWorkflowCommands";
import type { BatchReview } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import { PasswordDialog, useCall, useFrame } from "./shared";

/** The expected revision of the loaded review; a change before it loaded fails at once. */
export function revisionOfReview(review: BatchReview | undefined, localBatchId: string): BatchRevision {
  if (review === undefined) throw new Error("Batch review not loaded");
  return { localBatchId, expectedRevision: review.snapshot.revision };
}

/** After a successful change: the batch's review and the manager snapshot read again. */
export function useChanged(localBatchId: string) {
  const client = useQueryClient();
  const { scope } = useFrame();
  return () => {
    void markReviewStale(client, scope, localBatchId);
    void markManagerStale(client, scope);
  };
}

/** The file actions of attention panels and the password dialog, shared with the upload status screen. */
export function useFileActions(review: BatchReview, localBatchId: string, onResult: (ok: boolean) => void) {
  const changed = useChanged(localBatchId);
  const [busy, run] = useCall();
  const [asking, setAsking] = useState<{ id: string; name: string } | undefined>(undefined);
  const act = async (call: () => Promise<unknown>) => {
    const ok = await run(call);
    if (ok) changed();
    onResult(ok);
    return ok;
  };
  const onAction = (file: { logicalDocumentId: string; displayName: string }, action: PanelAction) => {
    if (action === "enterPassword") return setAsking({ id: file.logicalDocumentId, name: file.displayName });
    const batch = revisionOfReview(review, localBatchId);
    void act(() => (action === "retry" ? retryFileStaging(batch, file.logicalDocumentId) : removeFileFromBatch(batch, file.logicalDocumentId)));
  };
  const dialog = asking && (
    <PasswordDialog fileName={asking.name} onClose={() => setAsking(undefined)}
      onSubmit={(password) => act(() => setEncryptedPdfPassword(revisionOfReview(review, localBatchId), asking.id, password))} />
  );
  return { busy, onAction, dialog };
}
