// The inbox: the active business's batches in four lists, opening a batch, and merging batches that
// are still collecting. Revisions come only from the manager snapshot the user saw.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { openLumenookDropFolder } from "../../desktop/browserCommands";
import {
  LIST_NAMES,
  collectingGroups,
  dateText,
  findBatch,
  isAuthFailure,
  isMergeSource,
  isRevisionFailure,
  isSignedIn,
  mergeCandidates,
  rowMetaOf,
  toggledSelection,
  type BatchSummary,
  type ListName,
} from "../../desktop/documentDrop/documentDropModel";
import { markManagerStale, useDocumentDropSettings, useManagerSnapshot } from "../../desktop/documentDrop/documentDropQueries";
import { mergeGroups } from "../../desktop/documentDrop/documentDropWorkflowCommands";
import type { TraySnapshot } from "../../desktop/documentDrop/documentDropWindowSchemas";
import type { ManagerSnapshot } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import { COLORS, Dialog, SignInPrompt, navigateTo, rowStyle, useFrame } from "./shared";
import { Icon, type IconName } from "../../ui/Icon";

/** "Batch 3", or "Batch" without a number. */
export function useBatchTitle() {
  const { t } = useTranslation("documentDrop");
  return (number: number | undefined) => (number === undefined ? t("inbox.batchNoNumber") : t("inbox.batch", { number }));
}

/** The merge command with revisions from the manager snapshot, and its error text. */
export function useMerge() {
  const { t } = useTranslation("documentDrop");
  const client = useQueryClient();
  const { scope } = useFrame();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | undefined>(undefined);
  const merge = async (manager: ManagerSnapshot | undefined, sourceBatchId: string, targetBatchId: string): Promise<boolean> => {
    const sourceRevision = findBatch(manager, sourceBatchId)?.revision;
    const targetRevision = findBatch(manager, targetBatchId)?.revision;
    if (sourceRevision === undefined || targetRevision === undefined) {
      setError(t("inbox.conflict"));
      return false;
    }
    setRunning(true);
    try {
      await mergeGroups({ sourceBatchId, sourceExpectedRevision: sourceRevision, targetBatchId, targetExpectedRevision: targetRevision });
      setError(undefined);
      void markManagerStale(client, scope);
      return true;
    } catch (failure) {
      if (isRevisionFailure(failure)) {
        setError(t("inbox.conflict"));
        void markManagerStale(client, scope);
      } else setError(t("inbox.mergeFailed"));
      return false;
    } finally {
      setRunning(false);
    }
  };
  return { running, error, setError, merge };
}

/** Choosing the batch to merge into, among the candidates. */
export function TargetPicker({ candidates, text, running, error, onMerge, onClose }: {
  candidates: BatchSummary[];
  text: string;
  running: boolean;
  error?: string;
  onMerge(targetBatchId: string): void;
  onClose(): void;
}) {
  const { t, i18n } = useTranslation("documentDrop");
  const title = useBatchTitle();
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  return (
    <Dialog title={t("inbox.pickerTitle")} onClose={onClose}>
      <p>{text}</p>
      {error !== undefined && <p role="alert" style={{ color: COLORS.error }}>{error}</p>}
      {candidates.length === 0 ? <p>{t("inbox.noCandidates")}</p> : (
        <div role="listbox" aria-label={t("inbox.pickerList")} style={{ display: "grid", gap: 4 }}>
          {candidates.map((batch) => {
            const date = dateText(batch.createdAt, i18n.language);
            return (
              <div key={batch.localBatchId} role="option" aria-selected={chosen === batch.localBatchId} tabIndex={0}
                onClick={() => setChosen(batch.localBatchId)}
                style={{ border: `1px solid ${chosen === batch.localBatchId ? COLORS.brand : COLORS.border}`, borderRadius: 6, padding: 6, cursor: "pointer" }}>
                <strong>{title(batch.displayGroupNumber)}</strong>
                {date !== undefined && <div style={{ fontSize: 12 }}>{t("inbox.created", { date })}</div>}
                <div style={{ fontSize: 12 }}>{t("inbox.selectedOf", { selected: batch.selectedCount, total: batch.fileCount })}</div>
              </div>
            );
          })}
        </div>
      )}
      <div style={{ ...rowStyle, justifyContent: "flex-end", marginTop: 12 }}>
        <button type="button" onClick={onClose}>{t("inbox.cancel")}</button>
        <button type="button" disabled={chosen === undefined || running} onClick={() => chosen && onMerge(chosen)}>{t("inbox.mergeBatches")}</button>
      </div>
    </Dialog>
  );
}

const LIST_LOOK: Record<ListName, { heading: string; empty: string; color: string; icon: IconName }> = {
  needsReview: { heading: "inbox.needsReview", empty: "inbox.emptyNeedsReview", color: COLORS.link, icon: "inbox" },
  savedForLater: { heading: "inbox.savedForLater", empty: "inbox.emptySavedForLater", color: COLORS.muted, icon: "clock" },
  queued: { heading: "inbox.queued", empty: "inbox.emptyQueued", color: COLORS.success, icon: "check" },
  needsAttention: { heading: "inbox.needsAttention", empty: "inbox.emptyNeedsAttention", color: COLORS.warning, icon: "warning" },
};

function Row({ list, batch, selecting, selected, mergeSource, onToggle, onMergeInto }: {
  list: ListName;
  batch: BatchSummary;
  selecting: boolean;
  selected: boolean;
  mergeSource: boolean;
  onToggle(): void;
  onMergeInto(): void;
}) {
  const { t, i18n } = useTranslation("documentDrop");
  const title = useBatchTitle()(batch.displayGroupNumber);
  const date = dateText(batch.createdAt, i18n.language);
  const meta = rowMetaOf(list, batch);
  const [metaText, action, chevron] =
    meta.kind === "sendingAttention" ? [t("inbox.sendingNeedsAttention"), t("inbox.trySendingAgain"), true]
      : meta.kind === "filesAttention" ? [t("inbox.filesNeedAttention", { count: meta.count }), t("inbox.resolve"), true]
        : meta.kind === "sending" ? [t("inbox.sendingFiles", { count: meta.count }), t("inbox.sending"), true]
          : meta.kind === "waiting" ? [t("inbox.waitingFiles", { count: meta.count }), t("inbox.queuedLabel"), false]
            : [t("inbox.selectedOf", { selected: meta.selected, total: meta.total }), t("inbox.open"), true];
  const attention = meta.kind === "sendingAttention" || meta.kind === "filesAttention";
  const selectable = selecting && list === "needsReview";
  const open = () => !selecting && navigateTo({ kind: "batch", localBatchId: batch.localBatchId });
  return (
    <li data-batch-row={batch.localBatchId} data-list={list}
      style={{ display: "flex", alignItems: "center", gap: 6, padding: 8, borderRadius: 8, background: attention ? "var(--lk-amber-soft)" : "transparent" }}>
      {selectable && (
        <input type="checkbox" checked={selected} aria-label={t("inbox.selectForMerge", { label: title })} onChange={onToggle} />
      )}
      <div role={selecting ? undefined : "button"} tabIndex={selecting ? undefined : 0} onClick={open}
        onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), open())}
        style={{ flex: 1, minWidth: 0, cursor: selecting ? "default" : "pointer" }}>
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <strong>{title}</strong>
          {date !== undefined && <span style={{ fontSize: 12, color: COLORS.muted }}>{date}</span>}
        </div>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: 12 }}>
          <span data-meta>{metaText}</span>
          <span>{action}{chevron ? " ›" : ""}</span>
        </div>
      </div>
      {!selecting && list === "needsReview" && mergeSource && (
        <button type="button" onClick={(e) => (e.stopPropagation(), onMergeInto())}>{t("inbox.mergeInto")}</button>
      )}
    </li>
  );
}

type MergeFlow = { kind: "row"; source: string } | { kind: "selection"; first: string; second: string } | undefined;

function Lists({ manager }: { manager: ManagerSnapshot }) {
  const { t } = useTranslation("documentDrop");
  const title = useBatchTitle();
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [flow, setFlow] = useState<MergeFlow>(undefined);
  const [survivor, setSurvivor] = useState<string | undefined>(undefined);
  const { running, error, setError, merge } = useMerge();
  const groups = collectingGroups(manager);
  const total = LIST_NAMES.reduce((sum, list) => sum + manager[list].length, 0);
  const ready = selecting && selection.length === 2 && selection.every((id) => groups.some((g) => g.localBatchId === id));
  const setMode = (on: boolean) => {
    setSelecting(on);
    setSelection([]);
    setError(undefined);
  };
  const finish = async (source: string, target: string) => {
    if (!(await merge(manager, source, target))) return;
    setFlow(undefined);
    setSurvivor(undefined);
    setMode(false);
    navigateTo({ kind: "batch", localBatchId: target });
  };
  const startSelectionMerge = () => {
    const [a, b] = selection.map((id) => findBatch(manager, id));
    if (!a || !b) return;
    setSurvivor(b.displayGroupNumber < a.displayGroupNumber ? b.localBatchId : a.localBatchId);
    setFlow({ kind: "selection", first: a.localBatchId, second: b.localBatchId });
    setError(undefined);
  };
  return (
    <section data-screen="inbox" style={{ padding: 12 }}>
      <div aria-live="polite" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>
        {t("inbox.live", { count: total })}
      </div>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("inbox.title")}</h2>
      <p style={{ fontSize: 12, marginTop: 4 }}>{t("inbox.text")}</p>
      {groups.length >= 2 && (
        <div style={rowStyle}>
          {!selecting ? <button type="button" onClick={() => setMode(true)}>{t("inbox.selectBatches")}</button> : <>
            <button type="button" disabled={!ready || running} onClick={startSelectionMerge}>{t("inbox.mergeSelected")}</button>
            <button type="button" onClick={() => setMode(false)}>{t("inbox.cancelSelection")}</button>
          </>}
        </div>
      )}
      {error !== undefined && flow === undefined && <p role="alert" style={{ color: COLORS.error }}>{error}</p>}
      {LIST_NAMES.map((list) => {
        const look = LIST_LOOK[list];
        return (
          <section key={list} data-list-name={list} style={{ marginTop: 10 }}>
            <h3 style={{ fontSize: 11, textTransform: "uppercase", color: look.color, margin: "0 0 4px" }}>
              <Icon name={look.icon} size={14} /> {t(look.heading)}
              {manager[list].length > 0 && <span data-count style={{ marginLeft: 6, borderRadius: 999, padding: "0 6px", background: "var(--lk-subtle)" }}>{manager[list].length}</span>}
            </h3>
            {manager[list].length === 0 ? <p style={{ fontSize: 12, color: COLORS.muted, margin: 0 }}>{t(look.empty)}</p> : (
              <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
                {manager[list].map((batch) => (
                  <Row key={batch.localBatchId} list={list} batch={batch} selecting={selecting}
                    selected={selection.includes(batch.localBatchId)} mergeSource={isMergeSource(manager, batch.localBatchId)}
                    onToggle={() => setSelection((s) => toggledSelection(s, batch.localBatchId))}
                    onMergeInto={() => {
                      setError(undefined);
                      setFlow({ kind: "row", source: batch.localBatchId });
                    }} />
                ))}
              </ul>
            )}
          </section>
        );
      })}
      {flow?.kind === "row" && (
        <TargetPicker candidates={mergeCandidates(manager, flow.source)} text={t("inbox.pickerText")} running={running} error={error}
          onMerge={(target) => void finish(flow.source, target)} onClose={() => setFlow(undefined)} />
      )}
      {flow?.kind === "selection" && (
        <Dialog title={t("inbox.survivorTitle")} onClose={() => (setFlow(undefined), setSurvivor(undefined))}>
          <p>{t("inbox.survivorText")}</p>
          {error !== undefined && <p role="alert" style={{ color: COLORS.error }}>{error}</p>}
          <div role="radiogroup" style={{ display: "grid", gap: 4 }}>
            {[flow.first, flow.second].map((id) => {
              const batch = findBatch(manager, id)!;
              return (
                <div key={id} role="radio" aria-checked={survivor === id} tabIndex={0} onClick={() => setSurvivor(id)}
                  style={{ border: `1px solid ${survivor === id ? COLORS.brand : COLORS.border}`, borderRadius: 6, padding: 6, cursor: "pointer" }}>
                  <strong>{title(batch.displayGroupNumber)}</strong>
                  <div style={{ fontSize: 12 }}>{t("inbox.selectedOf", { selected: batch.selectedCount, total: batch.fileCount })}</div>
                </div>
              );
            })}
          </div>
          <div style={{ ...rowStyle, justifyContent: "flex-end", marginTop: 12 }}>
            <button type="button" onClick={() => (setFlow(undefined), setSurvivor(undefined))}>{t("inbox.cancel")}</button>
            <button type="button" disabled={survivor === undefined || running}
              onClick={() => survivor && void finish(survivor === flow.first ? flow.second : flow.first, survivor)}>{t("inbox.mergeBatches")}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}

/** The files the host left out of the drop folder, each with what to do about it. */
function SkippedFiles({ snapshot }: { snapshot: TraySnapshot }) {
  const { t } = useTranslation("documentDrop");
  const files = snapshot.skippedFiles ?? [];
  if (files.length === 0) return null;
  const more = (snapshot.skippedFileCount ?? files.length) - files.length;
  return (
    <section data-skipped-files style={{ margin: 12, padding: 8, borderRadius: 8, background: "var(--lk-amber-soft)" }}>
      <h3 style={{ fontSize: 12, margin: "0 0 4px", color: COLORS.warning }}>{t("skipped.title")}</h3>
      <p style={{ fontSize: 12, margin: "0 0 4px" }}>{t("skipped.text")}</p>
      <ul style={{ margin: 0, paddingLeft: 16, fontSize: 12 }}>
        {files.map((file) => (
          <li key={`${file.reason}:${file.path}`} data-skipped-reason={file.reason}>
            <code style={{ wordBreak: "break-all" }}>{file.path}</code> — {t(`skipped.${file.reason}`)}
          </li>
        ))}
      </ul>
      {more > 0 && <p style={{ fontSize: 12, margin: "4px 0 0" }}>{t("skipped.more", { count: more })}</p>}
    </section>
  );
}

export function Inbox() {
  const { t } = useTranslation("documentDrop");
  const { tenant, snapshot } = useFrame();
  const manager = useManagerSnapshot(tenant);
  const settings = useDocumentDropSettings(tenant);
  if (!isSignedIn(tenant) || (manager.isError && isAuthFailure(manager.error))) {
    return <SignInPrompt count={snapshot.pendingUnclaimedArrivalCount ?? 0} dismissable={false} />;
  }
  if (manager.isPending || settings.isPending) return <p style={{ padding: 12 }}>{t("inbox.loading")}</p>;
  if (manager.isError || !manager.data) return <p style={{ padding: 12, color: COLORS.error }}>{t("inbox.loadError")}</p>;
  const known = settings.data;
  if (known && !known.monitoringEnabled) {
    return (
      <section data-screen="inbox-off" style={{ padding: 12 }}>
        <p>{t("inbox.notWatching")}</p>
        <button type="button" onClick={() => navigateTo({ kind: "enable" })}>{t("inbox.enable")}</button>
      </section>
    );
  }
  if (known?.monitoringPaused) return <p data-screen="inbox-paused" style={{ padding: 12 }}>{t("inbox.paused")}</p>;
  if (known && LIST_NAMES.every((list) => manager.data[list].length === 0)) {
    return (<>
      <SkippedFiles snapshot={snapshot} />
      <section data-screen="inbox-empty" style={{ padding: 16, textAlign: "center", display: "grid", gap: 8, justifyItems: "center" }}>
        <span className="lk-empty-icon" style={{ width: 56, height: 56 }}><Icon name="inbox" size={28} /></span>
        <strong>{t("inbox.emptyTitle")}</strong>
        <p style={{ margin: 0 }}>{t("inbox.emptyText")}</p>
        <code style={{ fontSize: 12, border: `1px solid ${COLORS.border}`, borderRadius: 999, padding: "2px 8px",
          maxWidth: "100%", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}><Icon name="folder" size={13} /> {known.managedFolderPath}</code>
        <button type="button" onClick={() => void openLumenookDropFolder().catch(() => {})}>{t("inbox.openFolder")}</button>
      </section>
    </>);
  }
  return <><SkippedFiles snapshot={snapshot} /><Lists manager={manager.data} /></>;
}
