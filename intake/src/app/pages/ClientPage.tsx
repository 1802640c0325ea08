// "/pro/client/$clientId": the client's header, the Drake actions in groups (run, open, print and
// transmit, notes) and the tabs: "intake" (the documents and the last run on this PC) and "review"
// (the review pages and notes); the desktop parts attach their views there.
import { useQuery } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useClientDroppedBatches, type DroppedBatch } from "../../desktop/documentDrop/clientDocuments";
import { useDocumentDropWindowState } from "../../desktop/documentDrop/documentDropQueries";
import { isDesktopHost } from "../../desktop/host";
import { openOverlayReview } from "../../desktop/overlayReviewCommands";
import { useQuikPassRunActivity, type QuikPassActivity } from "../../desktop/runActivity";
import { outcomeHeading, runOutcome } from "../../desktop/runOutcome";
import { RunOutcomeSummary } from "../../desktop/RunOutcomeSummary";
import { backendRequest } from "../../desktop/backendRequest";
import i18n from "../../i18n";
import { EmptyState } from "../../ui/EmptyState";
import { Icon, type IconName } from "../../ui/Icon";
import { Tabs } from "../../ui/Tabs";
import type { ReviewSummary } from "../../views/runOverlay/review";
import { sendOrExplain } from "../automation/automation";
import type { AutomationMessage } from "../../desktop/useSidecarRunStatus";
import { PROFILE_PLATFORM, runQuikPassFromProfile } from "../automation/runMessages";
import ReviewPanel from "../review/ReviewPanel";
import { exportNotes, fetchReviewNotes, generateReport } from "../review/reviewActions";
import { fetchReviewPages } from "../decisions/decisions";
import { navigate } from "../router";
import { useSession } from "../session";
import { clientName, useClient } from "./clientList";
import { PageLink } from "./ProLayout";

export const CLIENT_TABS = ["intake", "review"] as const;
type ClientTab = (typeof CLIENT_TABS)[number];
const JUST_OPENED_MS = 3_000;

/** The five tax years before `taxYear`, none before 2020. */
export function priorYears(taxYear: number): number[] {
  return [1, 2, 3, 4, 5].map((n) => taxYear - n).filter((y) => y >= 2020);
}

/** The Run button's text while a run of this client is held: what the run is doing now. */
export function runButtonKey(activity: QuikPassActivity | null): string {
  if (activity === null) return "client.runQuikPass";
  if (activity.phase === "launching" || activity.step === undefined || activity.step === "starting") return "client.runStarting";
  if (activity.step === "running") return "client.runRunning";
  if (activity.step === "paused") return "client.runPaused";
  return "client.runStopping";
}

const money = (n: number) => new Intl.NumberFormat(i18n.language, { style: "currency", currency: "USD", maximumFractionDigits: 0 }).format(n);

/** How this client's last run in this window ended, until another run of it starts. */
function LastRun({ clientId, name, taxYear }: { clientId: string; name: string; taxYear: number | null }) {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const ended = useQuikPassRunActivity((s) => s.ended);
  const held = useQuikPassRunActivity((s) => s.activity?.clientId === clientId);
  const outcome = ended && ended.clientId === clientId && (taxYear === null || ended.taxYear === taxYear) ? runOutcome(ended.status) : null;
  if (held) return <EmptyState compact icon="run" title={tp("client.runGoingTitle")} text={tp("client.runGoingText")} />;
  if (ended === null || outcome === null) {
    return <EmptyState compact icon="run" title={tp("client.noRunTitle")} text={tp("client.noRunText")} />;
  }
  return (
    <section data-last-run={outcome.kind} aria-label={t("client.lastRun")} className="lk-stack" style={{ gap: 6 }}>
      <strong>{t("client.lastRun")}: {outcomeHeading(outcome)}</strong>
      {outcome.sentence && <p>{outcome.failedForm ? `Stopped on ${outcome.failedForm}. ` : ""}{outcome.sentence}</p>}
      <RunOutcomeSummary outcome={outcome} client={{ clientId, taxYear: ended.taxYear, clientName: name }} />
    </section>
  );
}

function ActionGroup({ icon, title, children }: { icon: IconName; title: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={title} className="lk-stack" style={{ gap: 6, alignContent: "start", minWidth: 0 }}>
      <span className="lk-inline lk-muted lk-small-text" style={{ fontWeight: 700, textTransform: "uppercase", letterSpacing: "0.04em" }}>
        <Icon name={icon} size={14} />{title}
      </span>
      <div className="lk-inline" style={{ minWidth: 0 }}>{children}</div>
    </div>
  );
}

function RunControls({ clientId, name, taxYear }: { clientId: string; name: string; taxYear: number | null }) {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const activity = useQuikPassRunActivity((s) => s.activity);
  const [justOpened, setJustOpened] = useState(false);
  const [forms, setForms] = useState("");
  const [working, setWorking] = useState<string | null>(null);
  const busy = activity !== null && activity.clientId === clientId;
  const mark = () => {
    setJustOpened(true);
    setTimeout(() => setJustOpened(false), JUST_OPENED_MS);
  };
  const send = async (message: AutomationMessage, markOpened = false) => {
    if ((await sendOrExplain(message)) && markOpened) mark();
  };
  const once = (name: string, work: () => Promise<unknown>) => async () => {
    if (working !== null) return;
    setWorking(name);
    try {
      await work();
    } catch {
      // The action told the preparer through its own toast.
    } finally {
      setWorking(null);
    }
  };
  return (
    <div data-run-controls className="lk-card" style={{ gridTemplateColumns: "repeat(auto-fit, minmax(220px, 1fr))", gap: 16 }}>
      <ActionGroup icon="run" title={tp("client.groupRun")}>
        <button type="button" className="lk-primary" data-run-quikpass disabled={busy || justOpened}
          onClick={() => void runQuikPassFromProfile(clientId, name, taxYear).then((ok) => ok && mark())}>
          {t(runButtonKey(busy ? activity : null))}</button>
        {taxYear !== null && (
          <span className="lk-inline" style={{ gap: 6 }}>
            <input aria-label={t("client.chooseForms")} placeholder="1040, W2" value={forms} onChange={(e) => setForms(e.target.value)} size={9}
              style={{ flex: "1 1 90px", minWidth: 0 }} />
            <button type="button" style={{ whiteSpace: "nowrap" }} disabled={busy || forms.trim().length === 0} onClick={() => void runQuikPassFromProfile(clientId, name, taxYear, PROFILE_PLATFORM,
              forms.split(",").map((f) => f.trim()).filter(Boolean))}>{t("client.chooseForms")}</button>
          </span>
        )}
      </ActionGroup>
      <ActionGroup icon="open" title={tp("client.groupOpen")}>
        <button type="button" onClick={() => void send({ type: "START_RETURN", clientId, taxYear, platform: PROFILE_PLATFORM })}>{t("client.openReturn")}</button>
        {taxYear !== null && priorYears(taxYear).length > 0 && (
          <select aria-label={t("client.openPriorYear")} value="" onChange={(e) => void send({ type: "START_RETURN", clientId, taxYear: Number(e.target.value), platform: PROFILE_PLATFORM })}>
            <option value="">{t("client.openPriorYear")}</option>
            {priorYears(taxYear).map((y) => <option key={y} value={y}>{y}</option>)}
          </select>
        )}
        <button type="button" onClick={() => void send({ type: "LOAD_CLIENT", clientId, taxYear, focusTaxSoftwareTab: true }, true)}>{t("client.openInExtension")}</button>
        {isDesktopHost() && taxYear !== null && (
          <button type="button" onClick={() => void openOverlayReview({ clientId, taxYear, clientName: name }).catch(() => {})}>{t("client.openReview")}</button>
        )}
      </ActionGroup>
      {taxYear !== null && (
        <ActionGroup icon="printer" title={tp("client.groupPrint")}>
          <button type="button" disabled={working !== null}
            onClick={once("report", () => generateReport(clientId, taxYear, user, { sections: ["summary", "form1040"] }))}>{tp("client.generateReport")}</button>
          <button type="button" onClick={() => void send({ type: "OPEN_AND_TRANSMIT", clientId, taxYear, platform: PROFILE_PLATFORM })}>{t("client.openAndTransmit")}</button>
        </ActionGroup>
      )}
      {taxYear !== null && (
        <ActionGroup icon="note" title={tp("client.groupNotes")}>
          <button type="button" disabled={working !== null} onClick={once("notes", () => exportNotes(clientId, taxYear, user))}>{tp("client.exportNotes")}</button>
          <button type="button" className="lk-quiet" onClick={() => navigate(`/pro/client/${encodeURIComponent(clientId)}?tab=review`)}>{tp("client.seeNotes")}</button>
        </ActionGroup>
      )}
    </div>
  );
}

const PHASE_TONES = { sending: "brand", sent: "green", attention: "amber" } as const;

function DroppedDocuments({ batches }: { batches: DroppedBatch[] }) {
  const { t } = useTranslation("pages");
  return (
    <ul className="lk-list">
      {batches.flatMap((batch) => batch.documents.map((doc) => (
        <li key={`${batch.localBatchId}:${doc.logicalDocumentId}`} className="lk-row" data-dropped-document={batch.phase}>
          <Icon name="file" size={18} style={{ color: "var(--lk-muted)" }} />
          <span className="lk-row-main">
            <strong>{doc.displayName}</strong>
            <span className="lk-muted lk-small-text">{t("client.fromThisPc")}{batch.taxYear !== null ? ` · ${t("client.forYear", { year: batch.taxYear })}` : ""}</span>
          </span>
          <span className="lk-badge" data-tone={PHASE_TONES[batch.phase]}>{t(`client.phase.${batch.phase}`)}</span>
        </li>
      )))}
    </ul>
  );
}

/** What Lumenook has of the client's documents: those read for the return, and those sent from this PC. */
function Documents({ clientId, taxYear }: { clientId: string; taxYear: number | null }) {
  const { t } = useTranslation("pages");
  const { snapshot } = useDocumentDropWindowState(false);
  const dropped = useClientDroppedBatches(clientId, snapshot.activeTenant);
  const summary = useQuery({
    queryKey: ["clientReviewSummary", clientId, taxYear],
    queryFn: () => backendRequest<ReviewSummary | null>(`api/ext/review/mode/summary/${encodeURIComponent(clientId)}/${taxYear}/`),
    enabled: taxYear !== null,
    retry: false,
  });
  const read = Array.isArray(summary.data?.incomeByDocument) ? summary.data.incomeByDocument : [];
  return (
    <section className="lk-card" data-client-documents aria-labelledby="client-documents">
      <h2 id="client-documents" className="lk-card-title"><Icon name="file" size={18} />{t("client.documentsTitle")}</h2>
      {dropped.length > 0 && <DroppedDocuments batches={dropped} />}
      {read.length > 0 && (
        <ul className="lk-list" data-read-documents>
          {read.map((doc) => (
            <li key={doc.extractionId} className="lk-row" data-read-document={doc.extractionId}>
              <Icon name="file" size={18} style={{ color: "var(--lk-muted)" }} />
              <span className="lk-row-main">
                <strong>{doc.code} · {doc.name}</strong>
                <span className="lk-muted lk-small-text">{t("client.readForReturn")}</span>
              </span>
              <span className="lk-small-text" style={{ textAlign: "right" }}>{money(doc.amount)}</span>
            </li>
          ))}
        </ul>
      )}
      {dropped.length === 0 && read.length === 0 && !summary.isLoading && (
        <EmptyState compact icon="file" title={t("client.noDocumentsTitle")} text={t("client.noDocumentsText")} />
      )}
    </section>
  );
}

function ReviewNotes({ clientId, taxYear }: { clientId: string; taxYear: number | null }) {
  const { t } = useTranslation("pages");
  const notes = useQuery({
    queryKey: ["reviewNotes", clientId, taxYear],
    queryFn: () => fetchReviewNotes(clientId, taxYear as number, false),
    enabled: taxYear !== null,
    retry: false,
  });
  const list = notes.data ?? [];
  return (
    <section className="lk-card" data-review-notes aria-labelledby="client-notes">
      <h2 id="client-notes" className="lk-card-title"><Icon name="note" size={18} />{t("client.notesTitle")}</h2>
      {notes.isError && <p role="alert" className="lk-alert">{t("client.notesError")}</p>}
      {!notes.isError && list.length === 0 && !notes.isLoading && (
        <EmptyState compact icon="note" title={t("client.noNotesTitle")} text={t("client.noNotesText")} />
      )}
      <ul className="lk-list">
        {list.map((note) => (
          <li key={note.noteId} className="lk-row" data-review-note={note.noteId} style={{ alignItems: "start" }}>
            <span className="lk-badge" data-tone="brand">{note.screenCode}</span>
            <span className="lk-row-main">
              <strong>{note.label}</strong>
              <span style={{ whiteSpace: "pre-wrap" }}>{note.text}</span>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function ReviewPages({ clientId, taxYear, name }: { clientId: string; taxYear: number | null; name: string }) {
  const { t } = useTranslation("pages");
  // The panel's own read of the pages: the same query, so the answer is shared.
  const pages = useQuery({ queryKey: ["reviewPages", clientId, taxYear], queryFn: () => fetchReviewPages(clientId, taxYear as number), enabled: taxYear !== null });
  return (
    <section className="lk-card" aria-label={t("client.reviewPagesTitle")}>
      {taxYear === null
        ? <EmptyState compact icon="checkCircle" title={t("client.noYearTitle")} text={t("client.noYearText")} />
        : <ReviewPanel clientId={clientId} taxYear={taxYear} clientName={name} />}
      {pages.isSuccess && pages.data.pages.length === 0 && (
        <EmptyState compact icon="checkCircle" title={t("client.noPagesTitle")} text={t("client.noPagesText")} />
      )}
    </section>
  );
}

export function ClientPage({ clientId, tab }: { clientId: string; tab: string }) {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const client = useClient(clientId);
  const current: ClientTab = (CLIENT_TABS as readonly string[]).includes(tab) ? (tab as ClientTab) : "intake";
  const name = client.data ? clientName(client.data) : clientId;
  const taxYear = client.data?.taxYear ?? null;
  return (
    <section data-page="client" data-client-id={clientId} className="lk-page">
      <PageLink to="/pro/clients" className="lk-link lk-small-text" data-back-link="clients"><Icon name="back" size={14} />{tp("client.back")}</PageLink>
      <header className="lk-page-header">
        <div className="lk-inline" style={{ gap: 12 }}>
          <h1>{name}</h1>
          {client.data?.taxYear && <span className="lk-badge" data-tone="brand">{t("client.taxYear", { year: client.data.taxYear })}</span>}
        </div>
        {client.data?.email && <p>{client.data.email}</p>}
        {client.isError && <p role="alert" className="lk-alert">{t("client.loadError")}</p>}
        {client.isSuccess && client.data === null && (
          <EmptyState icon="search" title={tp("client.unknownTitle")} text={tp("client.unknownText")}
            action={<PageLink to="/pro/clients" className="lk-button">{tp("client.back")}</PageLink>} />
        )}
      </header>
      {client.data && <RunControls clientId={clientId} name={name} taxYear={taxYear} />}
      {client.data && (
        <div className="lk-stack" style={{ gap: 16 }}>
          <Tabs label={name} current={current} tabs={CLIENT_TABS.map((id) => ({ id, label: t(`client.${id}`) }))}
            onSelect={(id) => navigate(`/pro/client/${encodeURIComponent(clientId)}?tab=${id}`)} />
          <div role="tabpanel" data-tab={current} className="lk-grid">
            {current === "intake" && (
              <>
                <Documents clientId={clientId} taxYear={taxYear} />
                <section className="lk-card" aria-labelledby="client-last-run">
                  <h2 id="client-last-run" className="lk-card-title"><Icon name="run" size={18} />{tp("client.lastRunTitle")}</h2>
                  <LastRun clientId={clientId} name={name} taxYear={taxYear} />
                </section>
              </>
            )}
            {current === "review" && (
              <>
                <ReviewPages clientId={clientId} taxYear={taxYear} name={name} />
                <ReviewNotes clientId={clientId} taxYear={taxYear} />
              </>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
