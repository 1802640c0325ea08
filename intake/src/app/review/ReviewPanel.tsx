// The web application's review of a filled return (minimal): its pages from the back end, each opened
// in Drake as it is shown, the report, Review Sync and the notes export.
import { useQuery } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { backendRequest } from "../../desktop/backendRequest";
import { fetchReviewPages, type ReviewPage } from "../decisions/decisions";
import { useSession } from "../session";
import { drakeScreenOf, exportNotes, generateReport, jumpDrakeTo, openReviewPage, reviewSync, SyncStageError, syncFailureTitle } from "./reviewActions";

export interface ReviewPanelProps {
  clientId: string;
  taxYear: number | null;
  clientName: string | null;
  runLive?: boolean;
  runPaused?: boolean;
  profileSlot?: ReactNode;
  /** The run-rating widget, and the picture that follows its rating, shown side by side. */
  ratingSlot?: ReactNode;
  moodSlot?: ReactNode;
}

export default function ReviewPanel({ clientId, taxYear, clientName, runLive, profileSlot, ratingSlot, moodSlot }: ReviewPanelProps) {
  const { t: tr } = useTranslation("reviewMode");
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const pages = useQuery({
    queryKey: ["reviewPages", clientId, taxYear],
    queryFn: () => fetchReviewPages(clientId, taxYear as number),
    enabled: taxYear !== null,
  });
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [syncError, setSyncError] = useState<{ title: string; description: string } | null>(null);
  const list = pages.data?.pages ?? [];
  const autoNavigate = pages.data?.settings?.autoNavigate ?? true;
  const current = list.find((p) => p.id === currentId) ?? null;

  const open = async (page: ReviewPage) => {
    if (opening) return;
    setOpening(true);
    try {
      await openReviewPage(clientId, taxYear, page, autoNavigate);
    } finally {
      setCurrentId(page.id);
      setOpening(false);
    }
  };
  const markDone = async (page: ReviewPage) => {
    await backendRequest(`api/ext/review/mode/pages/${encodeURIComponent(page.id)}/done/`, { method: "POST", json: {} }).catch(() => {});
    await pages.refetch();
    const next = list[list.indexOf(page) + 1];
    if (next) await open(next);
  };
  const guarded = (name: string, work: () => Promise<unknown>) => async () => {
    if (busy !== null || taxYear === null) return;
    setBusy(name);
    try {
      await work();
    } catch (error) {
      if (error instanceof SyncStageError) setSyncError({ title: syncFailureTitle(error), description: error.message });
    } finally {
      setBusy(null);
    }
  };
  return (
    <section data-review-panel-app data-run-live={runLive ? "true" : "false"} style={{ display: "grid", gap: 10 }}>
      <h2 style={{ margin: 0, fontSize: 16 }}>{clientName ?? "Review"}</h2>
      {(ratingSlot || moodSlot) && (
        <div data-review-rating style={{ display: "flex", alignItems: "center", gap: 10 }}>{moodSlot}{ratingSlot}</div>
      )}
      {syncError && (
        <div role="alert" data-sync-error style={{ border: "1px solid var(--lk-red)", borderRadius: 8, padding: 8 }}>
          <strong>{syncError.title}</strong>
          <div>{syncError.description}</div>
          <button type="button" onClick={() => setSyncError(null)}>Close</button>
        </div>
      )}
      <div style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
        <button type="button" disabled={busy !== null || taxYear === null}
          onClick={guarded("report", () => generateReport(clientId, taxYear as number, user, { sections: ["summary", "form1040"] }))}>{tr("actions.generateReport")}</button>
        <button type="button" disabled={busy !== null || taxYear === null}
          onClick={guarded("sync", () => reviewSync(clientId, taxYear as number, user, { regenerate1040: true, exportNotes: true, runAnalysis: true }))}>{tr("actions.reviewSync")}</button>
        <button type="button" disabled={busy !== null || taxYear === null}
          onClick={guarded("notes", () => exportNotes(clientId, taxYear as number, user))}>{tr("actions.exportNotes")}</button>
      </div>
      {taxYear !== null && current && drakeScreenOf(current) && (
        <button type="button" onClick={() => void jumpDrakeTo(clientId, taxYear, current)}>Jump Drake to {drakeScreenOf(current)}</button>
      )}
      <ol data-review-pages style={{ margin: 0, paddingLeft: 18 }}>
        {list.map((page) => (
          <li key={page.id} data-review-page={page.id} aria-current={page.id === currentId ? "true" : undefined}>
            <button type="button" disabled={opening} onClick={() => void open(page)}>{page.label}</button>
            {page.done ? " ✓" : page.id === currentId && <button type="button" onClick={() => void markDone(page)}>Mark done</button>}
          </li>
        ))}
      </ol>
      {profileSlot}
    </section>
  );
}
