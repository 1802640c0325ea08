// The batch screen: loading and keeping the batch fresh, choosing what to show by its lifecycle, and
// the review screen (selection, moving files to a new batch and undoing it, merging, the new-files
// banner, attention panels, the PDF password and the preview). Every change carries the revision of
// the review as last loaded; the host refuses a change to a batch that moved on.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  allSelectableSelected,
  canMove,
  dateText,
  findBatch,
  isAuthFailure,
  isEditable,
  isPreparing,
  isPreviewable,
  isSignedIn,
  mergeCandidates,
  selectableFiles,
  selectedFiles,
  sizeText,
  type FileRow,
} from "../../desktop/documentDrop/documentDropModel";
import {
  markReviewStale,
  useBatchReview,
  useManagerSnapshot,
} from "../../desktop/documentDrop/documentDropQueries";
import {
  continueBatch,
  moveFilesToNewBatch,
  resumeBatch,
  saveBatchForLater,
  setFileSelection,
  undoMoveFiles,
} from "../../desktop/documentDrop/documentDropWorkflowCommands";
import type { BatchReview, MoveAnswer } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import { revisionOfReview, useChanged, useFileActions } from "./batchActions";
import { DestinationScreens, UploadStatus } from "./Destination";
import { TargetPicker, useBatchTitle, useMerge } from "./Inbox";
import { Preview } from "./Preview";
import {
  AttentionPanel,
  COLORS,
  FileIcon,
  SignInPrompt,
  StatusPill,
  navigateTo,
  rowStyle,
  statusKeyOf,
  useCall,
  useFrame,
} from "./shared";
import { Icon } from "../../ui/Icon";

const hidden = { position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" } as const;

function FileItem({ file, editable, onToggle, onView, children }: {
  file: FileRow;
  editable: boolean;
  onToggle(selected: boolean): void;
  onView(): void;
  children?: React.ReactNode;
}) {
  const { t } = useTranslation("documentDrop");
  const inputId = `dd-file-${file.logicalDocumentId}`;
  const status = t(`fileStatus.${statusKeyOf(file)}`);
  const previewable = isPreviewable(file);
  return (
    <li data-file-row={file.logicalDocumentId}>
      <div style={{ display: "flex", alignItems: "center", gap: 6, padding: "4px 0" }}>
        <input id={inputId} type="checkbox" checked={file.isSelectedForSend} aria-label={t("batch.include", { name: file.displayName })}
          disabled={!editable || file.fileState === "needs_attention"} onChange={(e) => onToggle(e.target.checked)} />
        <FileIcon name={file.displayName} />
        <label htmlFor={inputId} style={{ flex: 1, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
          {file.displayName}
        </label>
        <span data-size style={{ fontSize: 12, color: COLORS.muted }}>{sizeText(file.sizeBytes)}</span>
        <button type="button" disabled={!previewable} title={previewable ? t("batch.view") : t("batch.previewUnavailable", { status })}
          aria-label={t("batch.viewName", { name: file.displayName })} className="lk-icon-button" onClick={onView}><Icon name="eye" /></button>
        <StatusPill statusKey={statusKeyOf(file)} />
      </div>
      {children}
    </li>
  );
}

function ReviewScreen({ review, localBatchId }: { review: BatchReview; localBatchId: string }) {
  const { t, i18n } = useTranslation("documentDrop");
  const { tenant, pendingArrival, setPendingArrival } = useFrame();
  const manager = useManagerSnapshot(tenant).data;
  const title = useBatchTitle();
  const changed = useChanged(localBatchId);
  const client = useQueryClient();
  const { scope } = useFrame();
  const [selecting, runSelection] = useCall();
  const [moving, runMove] = useCall();
  const [undoing, runUndo] = useCall();
  const [saving, runSave] = useCall();
  const [continuing, runContinue] = useCall();
  const [resuming, runResume] = useCall();
  const [receipt, setReceipt] = useState<{ ids: string[]; answer: MoveAnswer } | undefined>(undefined);
  const [picking, setPicking] = useState(false);
  const [previewId, setPreviewId] = useState<string | undefined>(undefined);
  const mergeCommand = useMerge();
  const files = useFileActions(review, localBatchId, () => {});
  const state = review.snapshot.lifecycleState;
  const editable = isEditable(review);
  const summary = findBatch(manager, localBatchId);
  const created = dateText(summary?.createdAt, i18n.language);
  const selectable = selectableFiles(review);
  const allSelected = allSelectableSelected(review);
  const selectedCount = selectedFiles(review).length;
  const candidates = mergeCandidates(manager, localBatchId);
  const arrival = pendingArrival !== undefined ? findBatch(manager, pendingArrival) : undefined;
  const batch = () => revisionOfReview(review, localBatchId);
  const change = async (run: (call: () => Promise<unknown>) => Promise<boolean>, call: () => Promise<unknown>) => {
    const ok = await run(call);
    if (ok) changed();
    return ok;
  };
  const mergeInto = async (sourceBatchId: string, targetBatchId: string) => {
    const ok = await mergeCommand.merge(manager, sourceBatchId, targetBatchId);
    if (ok) {
      setPicking(false);
      void markReviewStale(client, scope, localBatchId);
      void markReviewStale(client, scope, sourceBatchId);
      navigateTo({ kind: "batch", localBatchId: targetBatchId });
    }
    return ok;
  };
  const previewable = review.files.filter(isPreviewable);
  return (
    <section data-screen="review" style={{ padding: 12, display: "flex", flexDirection: "column", gap: 8 }}>
      <div aria-live="polite" style={hidden}>{t("batch.live", { state: t(`lifecycle.${state}`), count: review.files.length })}</div>
      {state === "collecting" && arrival !== undefined && (
        <section role="region" aria-label={t("batch.bannerRegion")} aria-live="polite"
          style={{ border: `1px solid ${COLORS.brand}`, borderRadius: 8, padding: 8, position: "relative" }}>
          <button type="button" aria-label={t("batch.bannerDismiss")} onClick={() => setPendingArrival(undefined)}
            className="lk-icon-button lk-quiet lk-small" style={{ position: "absolute", top: 4, right: 4 }}><Icon name="close" size={14} /></button>
          <strong>{t("batch.bannerTitle")}</strong>
          <p style={{ margin: "4px 0" }}>{t("batch.bannerText", { number: arrival.displayGroupNumber, count: arrival.fileCount })}</p>
          <div style={rowStyle}>
            <button type="button" disabled={mergeCommand.running} onClick={async () => {
              await mergeInto(arrival.localBatchId, localBatchId);
              setPendingArrival(undefined);
            }}>{t("batch.addToThis")}</button>
            <button type="button" onClick={() => {
              setPendingArrival(undefined);
              navigateTo({ kind: "batch", localBatchId: arrival.localBatchId });
            }}>{t("batch.reviewSeparately")}</button>
          </div>
        </section>
      )}
      <header>
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <h2 style={{ fontSize: 16, margin: 0 }}>{title(summary?.displayGroupNumber)}</h2>
          {created !== undefined && <span style={{ fontSize: 12, color: COLORS.muted }}>{t("batch.created", { date: created })}</span>}
        </div>
        <p style={{ fontSize: 12, margin: "4px 0" }}>
          {state === "collecting" ? t("batch.hintCollecting") : state === "saved_for_later" ? t("batch.hintSaved") : t("batch.hintCancelled")}
        </p>
        {mergeCommand.error !== undefined && !picking && <p role="alert" style={{ color: COLORS.error }}>{mergeCommand.error}</p>}
      </header>
      {editable && (
        <div style={rowStyle}>
          {selectable.length > 0 && (
            <button type="button" disabled={selecting} onClick={() => void change(runSelection, () =>
              setFileSelection(batch(), selectable.map((f) => ({ logicalDocumentId: f.logicalDocumentId, isSelectedForSend: !allSelected }))))}>
              {allSelected ? t("batch.deselectAll") : t("batch.selectAll")}
            </button>
          )}
          <button type="button" disabled={!canMove(review) || moving} onClick={async () => {
            const ids = selectedFiles(review).map((f) => f.logicalDocumentId);
            let answer: MoveAnswer | undefined;
            if (await change(runMove, async () => (answer = await moveFilesToNewBatch({ sourceBatchId: localBatchId, logicalDocumentIds: ids, expectedRevision: batch().expectedRevision }))) && answer) {
              setReceipt({ ids, answer });
            }
          }}>{t("batch.moveToNew")}</button>
          {receipt !== undefined && (
            <button type="button" disabled={undoing} onClick={async () => {
              const { answer, ids } = receipt;
              const ok = await change(runUndo, () => undoMoveFiles({
                sourceBatchId: answer.sourceBatchId, sourceExpectedRevision: answer.sourceRevision,
                targetBatchId: answer.targetBatchId, targetExpectedRevision: answer.targetRevision, logicalDocumentIds: ids,
              }));
              if (ok) setReceipt(undefined);
            }}>{t("batch.undoSplit")}</button>
          )}
          {state === "collecting" && candidates.length > 0 && (
            <button type="button" disabled={mergeCommand.running} onClick={() => {
              mergeCommand.setError(undefined);
              setPicking(true);
            }}>{t("batch.mergeWith")}</button>
          )}
        </div>
      )}
      <ul style={{ listStyle: "none", margin: 0, padding: 0, overflow: "auto" }}>
        {review.files.map((file) => (
          <FileItem key={file.logicalDocumentId} file={file} editable={editable}
            onToggle={(selected) => void change(runSelection, () => setFileSelection(batch(), [{ logicalDocumentId: file.logicalDocumentId, isSelectedForSend: selected }]))}
            onView={() => setPreviewId(file.logicalDocumentId)}>
            {file.fileState === "needs_attention" && (
              <AttentionPanel attentionReason={file.attentionReason} busy={files.busy} onAction={(action) => files.onAction(file, action)} />
            )}
          </FileItem>
        ))}
      </ul>
      {editable && (
        <p style={{ fontSize: 12, margin: 0 }}>
          {t("batch.selectedOf", { selected: selectedCount, total: review.files.length })} · {t("batch.onlySelected")}
        </p>
      )}
      <footer style={{ ...rowStyle, justifyContent: "space-between" }}>
        <button type="button" onClick={() => navigateTo({ kind: "inbox" })}>{t("batch.inbox")}</button>
        <div style={rowStyle}>
          {state === "collecting" && <>
            <button type="button" disabled={saving} onClick={() => void change(runSave, () => saveBatchForLater(batch()))}>{t("batch.saveForLater")}</button>
            <button type="button" disabled={continuing} onClick={() => void change(runContinue, () => continueBatch(batch()))}>
              {t("batch.continue", { count: selectedCount })}
            </button>
          </>}
          {state === "saved_for_later" && (
            <button type="button" disabled={resuming} onClick={() => void change(runResume, () => resumeBatch(batch()))}>{t("batch.resume")}</button>
          )}
        </div>
      </footer>
      {picking && (
        <TargetPicker candidates={candidates} text={t("inbox.pickerTextReview")} running={mergeCommand.running} error={mergeCommand.error}
          onMerge={(target) => void mergeInto(localBatchId, target)} onClose={() => setPicking(false)} />
      )}
      {files.dialog}
      {previewId !== undefined && <Preview files={previewable} currentId={previewId} onMove={setPreviewId} onClose={() => setPreviewId(undefined)} />}
    </section>
  );
}

export function BatchScreen({ localBatchId }: { localBatchId: string }) {
  const { t } = useTranslation("documentDrop");
  const { tenant, snapshot } = useFrame();
  const review = useBatchReview(tenant, localBatchId);
  if (review.isPending && review.fetchStatus !== "idle") return <p style={{ padding: 12 }}>{t("batch.loading")}</p>;
  if (!isSignedIn(tenant) || (review.isError && isAuthFailure(review.error))) {
    return <SignInPrompt count={snapshot.pendingUnclaimedArrivalCount ?? 0} dismissable={false} />;
  }
  const data = review.data;
  if (review.isError || data === undefined) {
    return (
      <section data-screen="batch-error" style={{ padding: 12 }}>
        <p role="alert" style={{ color: COLORS.error }}>{t("batch.loadError")}</p>
        <div style={rowStyle}>
          <button type="button" onClick={() => navigateTo({ kind: "inbox" })}>{t("batch.backToInbox")}</button>
          <button type="button" disabled={review.isFetching} onClick={() => void review.refetch()}>{t("batch.tryAgain")}</button>
        </div>
      </section>
    );
  }
  if (isPreparing(data)) {
    return (
      <section role="status" aria-busy="true" data-screen="preparing" style={{ padding: 12 }}>
        <Icon name="refresh" className="lk-spin" /> <strong>{t("batch.preparing")}</strong>
        <p>{t("batch.preparingText")}</p>
      </section>
    );
  }
  const state = data.snapshot.lifecycleState;
  if (state === "awaiting_destination" || state === "ready_to_send") return <DestinationScreens review={data} localBatchId={localBatchId} />;
  if (state === "collecting" || state === "saved_for_later" || state === "cancelled") return <ReviewScreen review={data} localBatchId={localBatchId} />;
  return <UploadStatus review={data} localBatchId={localBatchId} />;
}
