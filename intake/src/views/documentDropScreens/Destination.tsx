// The batch screen after review: choosing the destination (new client, or an existing client found
// through the web application's client search, with one tax year), confirming and sending, and the
// upload status with cancel, retry, local clean-up and the client profile.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useEffect, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { z } from "zod";
import { backendRequest } from "../../desktop/backendRequest";
import { accessTokenForRequest } from "../../desktop/desktopToken";
import {
  cleanupPhaseOf,
  clientDetailLine,
  clientDisplayName,
  clientOfBatch,
  dateText,
  dateTimeText,
  findBatch,
  isExistingClientBatch,
  isPreviewable,
  selectedFiles,
  sizeText,
  taxYearsOffered,
  type ClientRecord,
} from "../../desktop/documentDrop/documentDropModel";
import { useManagerSnapshot } from "../../desktop/documentDrop/documentDropQueries";
import { openClientProfile } from "../../desktop/documentDrop/documentDropWindowCommands";
import {
  backBatch,
  cancelQueuedBatch,
  confirmBatchAndSend,
  retryLocalCleanup,
  retrySync,
  setBatchDestination,
} from "../../desktop/documentDrop/documentDropWorkflowCommands";
import type { BatchReview, DocumentDropDestination } from "../../desktop/documentDrop/documentDropWorkflowSchemas";
import { revisionOfReview, useChanged, useFileActions } from "./batchActions";
import { useBatchTitle } from "./Inbox";
import { Preview } from "./Preview";
import { AttentionPanel, COLORS, Dialog, FileIcon, StatusPill, navigateTo, rowStyle, useCall, useFrame } from "./shared";
import { Icon, type IconName } from "../../ui/Icon";

const CLIENT_PAGE_SIZE = 25;

const clientRecordSchema = z
  .object({
    clientId: z.union([z.string(), z.number()]).optional(),
    id: z.union([z.string(), z.number()]).optional(),
    firstName: z.string().nullish(),
    lastName: z.string().nullish(),
    displayName: z.string().nullish(),
    email: z.string().nullish(),
    assignee: z.object({ firstName: z.string().nullish(), lastName: z.string().nullish() }).nullish(),
    status: z.string().nullish(),
  })
  .transform((c) => ({ ...c, clientId: String(c.clientId ?? c.id ?? "") }));
const clientPageSchema = z.object({
  clients: z.array(clientRecordSchema),
  pagination: z.object({ hasNext: z.boolean(), currentPage: z.number().int() }),
});

/** One page of the client search (the screen asks only for page 1). */
export async function searchClients(search: string, page = 1) {
  const answer = await backendRequest("api/ext/client-list/", { query: { search, page, limit: CLIENT_PAGE_SIZE } });
  return clientPageSchema.parse(answer);
}

function subscribeOnline(listener: () => void) {
  window.addEventListener("online", listener);
  window.addEventListener("offline", listener);
  return () => {
    window.removeEventListener("online", listener);
    window.removeEventListener("offline", listener);
  };
}
const useOnline = () => useSyncExternalStore(subscribeOnline, () => navigator.onLine);

interface ClientSummary {
  clientId: string;
  clientDisplayName: string;
  clientEmail: string;
}

function ExistingClientStep({ review, busy, onBack, onChoose }: {
  review: BatchReview;
  busy: boolean;
  onBack(): void;
  onChoose(client: ClientSummary, taxYear: number): void;
}) {
  const { t } = useTranslation("documentDrop");
  const online = useOnline();
  const [token, setToken] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    let gone = false;
    void accessTokenForRequest().then((answer) => !gone && setToken(answer !== undefined));
    return () => {
      gone = true;
    };
  }, []);
  const available = online && token === true;
  const [text, setText] = useState("");
  const [chosen, setChosen] = useState<(ClientRecord & { clientId: string }) | undefined>(undefined);
  const [year, setYear] = useState<number | undefined>(undefined);
  const [mixed, setMixed] = useState(false);
  const search = text.trim();
  const results = useQuery({
    queryKey: ["clientList", search, CLIENT_PAGE_SIZE, CLIENT_PAGE_SIZE],
    queryFn: () => searchClients(search),
    enabled: available && search !== "",
    staleTime: 30_000,
    placeholderData: keepPreviousData,
  });
  const count = selectedFiles(review).length;
  let status: string | undefined;
  if (!available) status = t("destination.offline");
  else if (search === "") status = t("destination.typeToSearch");
  else if (results.isPending) status = t("destination.searching");
  else if (results.isError) status = t("destination.searchFailed");
  else if ((results.data?.clients.length ?? 0) === 0) status = t("destination.noClients");
  const summary = (client: ClientRecord & { clientId: string }): ClientSummary => ({
    clientId: client.clientId, clientDisplayName: clientDisplayName(client), clientEmail: client.email ?? "",
  });
  return (
    <section data-screen="existing-client" style={{ padding: 12, display: "grid", gap: 8 }}>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("destination.existingTitle", { count })}</h2>
      <p style={{ margin: 0, fontSize: 12 }}>{t("destination.existingText")}</p>
      <label style={{ display: "grid", gap: 4 }}>
        {t("destination.search")}
        <input type="search" value={text} placeholder={t("destination.searchPlaceholder")} disabled={!available}
          onChange={(e) => {
            setText(e.target.value);
            setChosen(undefined);
          }} />
      </label>
      {status !== undefined ? <p data-search-status style={{ fontSize: 12, margin: 0 }}>{status}</p> : (
        <div role="listbox" aria-label={t("destination.results")} style={{ display: "grid", gap: 4, maxHeight: 180, overflow: "auto" }}>
          {results.data!.clients.map((client) => (
            <div key={client.clientId} role="option" aria-selected={chosen?.clientId === client.clientId}
              onPointerDown={() => setChosen(client)}
              style={{ border: `1px solid ${chosen?.clientId === client.clientId ? COLORS.brand : COLORS.border}`, borderRadius: 6, padding: 6, cursor: "pointer" }}>
              <div>{clientDisplayName(client)}</div>
              {clientDetailLine(client) !== "" && <div style={{ fontSize: 12, color: COLORS.muted }}>{clientDetailLine(client)}</div>}
            </div>
          ))}
        </div>
      )}
      {chosen !== undefined && <p style={{ margin: 0 }}>{t("destination.selected", { name: clientDisplayName(chosen) })}</p>}
      <label style={{ display: "grid", gap: 4 }}>
        {t("destination.taxYear")}
        <select value={year ?? ""} disabled={chosen === undefined} onChange={(e) => setYear(e.target.value === "" ? undefined : Number(e.target.value))}>
          <option value="">{t("destination.selectYear")}</option>
          {taxYearsOffered(new Date()).map((y) => <option key={y} value={y}>{y}</option>)}
        </select>
      </label>
      <p style={{ fontSize: 12, margin: 0 }}>{t("destination.yearHint")}</p>
      <footer style={{ ...rowStyle, justifyContent: "space-between" }}>
        <button type="button" disabled={busy} onClick={onBack}>{t("destination.back")}</button>
        <button type="button" disabled={chosen === undefined || year === undefined || !available || busy} onClick={() => {
          // A single file cannot cover two tax years: only a batch of several is asked.
          if (count > 1) setMixed(true);
          else if (chosen !== undefined && year !== undefined) onChoose(summary(chosen), year);
        }}>
          {t("destination.continue")}
        </button>
      </footer>
      {mixed && chosen !== undefined && year !== undefined && (
        <Dialog title={t("destination.mixedTitle")} onClose={() => setMixed(false)}>
          <p>{t("destination.mixedText")}</p>
          <div style={{ ...rowStyle, justifyContent: "flex-end" }}>
            <button type="button" onClick={() => setMixed(false)}>{t("destination.goBack")}</button>
            <button type="button" disabled={busy} onClick={() => {
              setMixed(false);
              onChoose(summary(chosen), year);
            }}>{t("destination.continueYear")}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}

/** The destination the confirmation shows and sends: the snapshot's, with the names remembered here. */
function shownDestination(destination: DocumentDropDestination, remembered: ClientSummary | undefined): DocumentDropDestination {
  if (destination.mode !== "existing_client" || remembered?.clientId !== destination.clientId) return destination;
  return {
    ...destination,
    ...(remembered.clientDisplayName !== "" ? { clientDisplayName: remembered.clientDisplayName } : {}),
    ...(remembered.clientEmail !== "" ? { clientEmail: remembered.clientEmail } : {}),
  };
}

export function DestinationScreens({ review, localBatchId }: { review: BatchReview; localBatchId: string }) {
  const { t } = useTranslation("documentDrop");
  const changed = useChanged(localBatchId);
  const [backing, runBack] = useCall();
  const [setting, runSet] = useCall();
  const [sending, runSend] = useCall();
  const [stepOpen, setStepOpen] = useState(false);
  const [remembered, setRemembered] = useState<ClientSummary | undefined>(undefined);
  const [previewId, setPreviewId] = useState<string | undefined>(undefined);
  const batch = () => revisionOfReview(review, localBatchId);
  const change = async (run: (call: () => Promise<unknown>) => Promise<boolean>, call: () => Promise<unknown>) => {
    if (await run(call)) changed();
  };
  const count = selectedFiles(review).length;
  const back = () => void change(runBack, () => backBatch(batch()));
  if (review.snapshot.lifecycleState === "awaiting_destination") {
    if (stepOpen) {
      return (
        <ExistingClientStep review={review} busy={backing || setting} onBack={() => setStepOpen(false)}
          onChoose={(client, taxYear) => {
            setStepOpen(false);
            setRemembered(client);
            void change(runSet, () => setBatchDestination(batch(), {
              mode: "existing_client", clientId: client.clientId, taxYear, clientDisplayName: client.clientDisplayName, clientEmail: client.clientEmail,
            }));
          }} />
      );
    }
    const card = { border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 10, textAlign: "left" as const, background: "transparent" };
    return (
      <section data-screen="destination" style={{ padding: 12, display: "grid", gap: 8 }}>
        <h2 style={{ fontSize: 16, margin: 0 }}>{t("destination.title", { count })}</h2>
        <p style={{ margin: 0, fontSize: 12 }}>{t("destination.text")}</p>
        <button type="button" style={card} disabled={setting} onClick={() => void change(runSet, () => setBatchDestination(batch(), { mode: "new_client" }))}>
          <strong>{t("destination.newClient")}</strong><div style={{ fontSize: 12 }}>{t("destination.newClientText")}</div>
        </button>
        <button type="button" style={card} disabled={setting} onClick={() => setStepOpen(true)}>
          <strong>{t("destination.existingClient")}</strong><div style={{ fontSize: 12 }}>{t("destination.existingClientText")}</div>
        </button>
        <footer><button type="button" disabled={backing} onClick={back}>{t("destination.back")}</button></footer>
      </section>
    );
  }
  const destination = shownDestination(review.snapshot.destination, remembered);
  const existing = destination.mode === "existing_client";
  let going: React.ReactNode;
  if (destination.mode === "existing_client") {
    const name = destination.clientDisplayName?.trim() || destination.clientEmail?.trim() || t("confirm.existingClient");
    const parts = [name];
    if (destination.clientDisplayName?.trim() && destination.clientEmail && destination.clientEmail !== destination.clientDisplayName) parts.push(destination.clientEmail);
    parts.push(t("confirm.taxYear", { year: destination.taxYear }));
    going = <span data-going-to>{parts.join(" · ")}</span>;
  } else {
    going = <span data-going-to><span style={{ color: destination.mode === "new_client" ? COLORS.link : undefined }}><Icon name="user" size={14} /> </span>{t("confirm.newClient")}</span>;
  }
  const files = selectedFiles(review);
  const previewable = review.files.filter(isPreviewable);
  return (
    <section data-screen="confirm" style={{ padding: 12, display: "grid", gap: 8 }}>
      <h2 style={{ fontSize: 16, margin: 0 }}>{t("confirm.title", { count })}</h2>
      <p style={{ margin: 0, fontSize: 12 }}>{existing ? t("confirm.textExisting") : t("confirm.textNew")}</p>
      <div style={{ border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 8 }}>
        <div style={{ fontSize: 11, textTransform: "uppercase", color: COLORS.muted }}>{t("confirm.goingTo")}</div>
        {going}
      </div>
      <div>
        <div style={{ fontSize: 11, textTransform: "uppercase", color: COLORS.muted }}>{t("confirm.files")}</div>
        <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
          {files.map((file) => (
            <li key={file.logicalDocumentId} style={{ display: "flex", gap: 6, justifyContent: "space-between" }}>
              {isPreviewable(file)
                ? <a href="#" onClick={(e) => (e.preventDefault(), setPreviewId(file.logicalDocumentId))}>{file.displayName}</a>
                : <span>{file.displayName}</span>}
              <span style={{ fontSize: 12, color: COLORS.muted }}>{sizeText(file.sizeBytes)}</span>
            </li>
          ))}
        </ul>
      </div>
      <footer style={{ ...rowStyle, justifyContent: "space-between" }}>
        <button type="button" disabled={backing} onClick={back}>{t("confirm.back")}</button>
        <button type="button" disabled={sending || files.length === 0}
          onClick={() => void change(runSend, () => confirmBatchAndSend(batch(), destination))}>{t("confirm.send")}</button>
      </footer>
      {previewId !== undefined && <Preview files={previewable} currentId={previewId} onMove={setPreviewId} onClose={() => setPreviewId(undefined)} />}
    </section>
  );
}

type StatusLook = { icon: IconName; color: string; title: string; text: string };

function statusLook(t: TFunction<"documentDrop">, review: BatchReview): StatusLook {
  const existing = isExistingClientBatch(review.snapshot);
  switch (review.snapshot.lifecycleState) {
    case "queued": return { icon: "checkCircle", color: COLORS.success, title: t("upload.queuedTitle"), text: existing ? t("upload.queuedExisting") : t("upload.queuedNew") };
    case "cancelling": return { icon: "refresh", color: COLORS.muted, title: t("upload.cancellingTitle"), text: t("upload.cancellingText") };
    case "syncing": return { icon: "refresh", color: COLORS.link, title: t("upload.syncingTitle"), text: existing ? t("upload.syncingExisting") : t("upload.syncingNew") };
    case "needs_attention": return { icon: "warning", color: COLORS.warning, title: t("upload.attentionTitle"), text: existing ? t("upload.attentionExisting") : t("upload.attentionNew") };
    default: {
      const phase = cleanupPhaseOf(review);
      if (phase === "removing") return { icon: "refresh", color: COLORS.warning, title: t("upload.removingTitle"), text: t("upload.removingText") };
      if (phase === "removed") return { icon: "checkCircle", color: COLORS.success, title: t("upload.removedTitle"), text: t("upload.removedText") };
      return { icon: "checkCircle", color: COLORS.success, title: t("upload.sentTitle"), text: existing ? t("upload.sentExisting") : t("upload.sentNew") };
    }
  }
}

const KEPT_AFTER_HANDOFF = ["local_cleanup_pending", "receipt_written", "staging_cleaned"];

export function UploadStatus({ review, localBatchId }: { review: BatchReview; localBatchId: string }) {
  const { t, i18n } = useTranslation("documentDrop");
  const { tenant } = useFrame();
  const manager = useManagerSnapshot(tenant).data;
  const title = useBatchTitle();
  const changed = useChanged(localBatchId);
  const [actionError, setActionError] = useState<string | undefined>(undefined);
  const [cancelOpen, setCancelOpen] = useState(false);
  const [details, setDetails] = useState(false);
  const [cancelling, runCancel] = useCall();
  const [retrying, runRetry] = useCall();
  const [cleaning, runCleanup] = useCall();
  const files = useFileActions(review, localBatchId, (ok) => setActionError(ok ? undefined : t("upload.actionFailed")));
  const snapshot = review.snapshot;
  const state = snapshot.lifecycleState;
  const issue = snapshot.syncIssue;
  const summary = findBatch(manager, localBatchId);
  const look = statusLook(t, review);
  const phase = state === "handed_off" ? cleanupPhaseOf(review) : undefined;
  const batch = () => revisionOfReview(review, localBatchId);
  const act = async (run: (call: () => Promise<unknown>) => Promise<boolean>, call: () => Promise<unknown>, failure: string) => {
    const ok = await run(call);
    if (ok) {
      setActionError(undefined);
      changed();
    } else setActionError(failure);
    return ok;
  };
  const kept = state === "handed_off" ? review.files.filter((f) => KEPT_AFTER_HANDOFF.includes(f.fileState)) : [];
  const showsAll = state === "needs_attention" || state === "cancelling" || (issue !== undefined && issue.acknowledgedCount > 0);
  const listed = kept.length > 0 ? kept : showsAll ? review.files : [];
  const clientId = clientOfBatch(snapshot);
  const canCancel = ["queued", "syncing", "cancelling", "needs_attention"].includes(state);
  const canRetry = state === "needs_attention" && (issue === undefined || issue.allowedActions.includes("retry"));
  const date = dateText(summary?.createdAt, i18n.language);
  return (
    <section data-screen="upload-status" style={{ padding: 12, display: "grid", gap: 8 }}>
      <header>
        <h2 style={{ fontSize: 16, margin: 0 }}>{title(summary?.displayGroupNumber)}</h2>
        {date !== undefined && <div style={{ fontSize: 12, color: COLORS.muted }}>{date}</div>}
      </header>
      <div data-upload-state={state} style={{ display: "flex", gap: 8 }}>
        <span style={{ color: look.color }}><Icon name={look.icon} size={22} className={look.icon === "refresh" ? "lk-spin" : undefined} /></span>
        <div><strong>{look.title}</strong><p style={{ margin: 0, fontSize: 12 }}>{look.text}</p></div>
      </div>
      {actionError !== undefined && <div role="alert" style={{ color: COLORS.error }}>{actionError}</div>}
      {issue !== undefined ? (
        <div data-sync-issue={issue.code} style={{ border: `1px solid ${COLORS.warning}`, borderRadius: 8, padding: 8 }}>
          <p style={{ margin: 0 }}>{t(`syncIssue.${issue.code}`)}</p>
          <p style={{ margin: 0, fontSize: 12 }}>{t("upload.confirmed", { acknowledged: issue.acknowledgedCount, count: issue.totalCount })}</p>
          {issue.acknowledgedCount > 0 && <p style={{ margin: 0, fontSize: 12 }}>{t("upload.partial")}</p>}
        </div>
      ) : state === "needs_attention" && snapshot.secureHandoff?.failureReason !== undefined && (
        <div role="alert" style={{ border: `1px solid ${COLORS.error}`, borderRadius: 8, padding: 8 }}>
          <strong>{t("upload.lastError")}</strong><p style={{ margin: 0 }}>{snapshot.secureHandoff.failureReason}</p>
        </div>
      )}
      {listed.length > 0 && (
        <ul aria-label={t("upload.documents")} style={{ listStyle: "none", margin: 0, padding: 0 }}>
          {listed.map((file) => {
            const named = issue?.logicalDocumentId === file.logicalDocumentId;
            return (
              <li key={file.logicalDocumentId} data-file-row={file.logicalDocumentId} data-highlighted={named || undefined}
                style={{ border: named ? `1px solid ${COLORS.warning}` : "1px solid transparent", borderRadius: 6, padding: 4 }}>
                <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
                  <FileIcon name={file.displayName} /><span style={{ flex: 1 }}>{file.displayName}</span><StatusPill statusKey={file.fileState} />
                </div>
                {(named || file.fileState === "needs_attention" || file.fileState === "failed") && (
                  <AttentionPanel attentionReason={file.attentionReason} syncCode={named ? issue?.code : undefined} busy={files.busy}
                    onAction={(action) => files.onAction(file, action)} />
                )}
              </li>
            );
          })}
        </ul>
      )}
      {issue?.allowedActions.includes("view_details") && (
        <div>
          <a href="#" onClick={(e) => (e.preventDefault(), setDetails(!details))}>{details ? t("upload.hideDetails") : t("upload.showDetails")}</a>
          {details && (
            <pre style={{ fontFamily: "var(--lk-mono)", fontSize: 12, margin: "4px 0" }}>
              {`${t("upload.code")} ${issue.code}`}{issue.httpStatus !== undefined ? `\n${t("upload.http")} ${issue.httpStatus}` : ""}
            </pre>
          )}
        </div>
      )}
      {(snapshot.serverSessionStatus !== undefined || snapshot.serverProcessingStatus !== undefined || snapshot.lastReconciledAt !== undefined) && (
        <div data-progress style={{ border: `1px solid ${COLORS.border}`, borderRadius: 8, padding: 8, fontSize: 12 }}>
          <strong>{t("upload.progress")}</strong>
          {snapshot.serverSessionStatus !== undefined && snapshot.serverSessionStatus !== snapshot.serverProcessingStatus &&
            <div>{t("upload.where")} {snapshot.serverSessionStatus}</div>}
          {snapshot.serverProcessingStatus !== undefined && <div>{t("upload.reading")} {snapshot.serverProcessingStatus}</div>}
          {snapshot.lastReconciledAt !== undefined && <div>{t("upload.lastChecked")} {dateTimeText(snapshot.lastReconciledAt, i18n.language) ?? snapshot.lastReconciledAt}</div>}
        </div>
      )}
      <div style={{ fontSize: 12 }}>{t("upload.onThisPc")} {phase !== undefined ? t(`upload.localCopies.${phase}`) : t(`lifecycle.${state}`)}</div>
      <footer style={{ ...rowStyle, justifyContent: "space-between" }}>
        <button type="button" onClick={() => navigateTo({ kind: "inbox" })}>{t("upload.inbox")}</button>
        <div style={rowStyle}>
          {canCancel && (
            <button type="button" className="lk-danger-solid" disabled={state === "cancelling" || cancelling} onClick={() => setCancelOpen(true)}>
              {state === "cancelling" || cancelling ? t("upload.stopping") : t("upload.cancel")}
            </button>
          )}
          {canRetry && (
            <button type="button" disabled={retrying}
              onClick={() => void act(runRetry, () => retrySync(batch()), t("upload.actionFailed"))}>{t("upload.trySendingAgain")}</button>
          )}
          {phase === "removing" && (
            <button type="button" disabled={cleaning}
              onClick={() => void act(runCleanup, () => retryLocalCleanup(batch()), t("upload.cleanupFailed"))}>
              {cleaning ? t("upload.tryingAgain") : t("upload.tryDeletingAgain")}
            </button>
          )}
          {state === "handed_off" && clientId !== undefined && (
            <button type="button" onClick={() => void openClientProfile(clientId).catch(() => {})}>{t("upload.viewClient")}</button>
          )}
        </div>
      </footer>
      {cancelOpen && (
        <Dialog title={t("upload.cancelTitle")} onClose={() => setCancelOpen(false)}>
          <p>{t("upload.cancelText")}</p>
          <div style={{ ...rowStyle, justifyContent: "flex-end" }}>
            <button type="button" onClick={() => setCancelOpen(false)}>{t("upload.keepQueued")}</button>
            <button type="button" className="lk-danger-solid" disabled={cancelling} onClick={async () => {
              if (await act(runCancel, () => cancelQueuedBatch(batch()), t("upload.actionFailed"))) setCancelOpen(false);
            }}>{t("upload.cancelBatch")}</button>
          </div>
        </Dialog>
      )}
      {files.dialog}
    </section>
  );
}

