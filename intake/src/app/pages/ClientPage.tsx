// "/pro/client/$clientId": the client's header, run controls and tabs; "intake" and "review" are
// where the desktop parts attach their views.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { isDesktopHost } from "../../desktop/host";
import { openOverlayReview } from "../../desktop/overlayReviewCommands";
import { useQuikPassRunActivity, type QuikPassActivity } from "../../desktop/runActivity";
import { outcomeHeading, runOutcome } from "../../desktop/runOutcome";
import { RunOutcomeSummary } from "../../desktop/RunOutcomeSummary";
import { sendOrExplain } from "../automation/automation";
import type { AutomationMessage } from "../../desktop/useSidecarRunStatus";
import { PROFILE_PLATFORM, runQuikPassFromProfile } from "../automation/runMessages";
import ReviewPanel from "../review/ReviewPanel";
import { navigate } from "../router";
import { clientName, fetchClientList } from "./clientList";

export const CLIENT_TABS = ["intake", "review"] as const;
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

/** How this client's last run in this window ended, until another run of it starts. */
function LastRun({ clientId, name, taxYear }: { clientId: string; name: string; taxYear: number | null }) {
  const { t } = useTranslation("app");
  const ended = useQuikPassRunActivity((s) => s.ended);
  const held = useQuikPassRunActivity((s) => s.activity?.clientId === clientId);
  if (held || ended === null || ended.clientId !== clientId || (taxYear !== null && ended.taxYear !== taxYear)) return null;
  const outcome = runOutcome(ended.status);
  if (outcome === null) return null;
  return (
    <section data-last-run={outcome.kind} aria-label={t("client.lastRun")} style={{ border: "1px solid #e5e7eb", borderRadius: 8, padding: 8, margin: "8px 0" }}>
      <strong>{t("client.lastRun")}: {outcomeHeading(outcome)}</strong>
      {outcome.sentence && <p style={{ margin: "4px 0" }}>{outcome.failedForm ? `Stopped on ${outcome.failedForm}. ` : ""}{outcome.sentence}</p>}
      <RunOutcomeSummary outcome={outcome} client={{ clientId, taxYear: ended.taxYear, clientName: name }} />
    </section>
  );
}

function RunControls({ clientId, name, taxYear }: { clientId: string; name: string; taxYear: number | null }) {
  const { t } = useTranslation("app");
  const activity = useQuikPassRunActivity((s) => s.activity);
  const [justOpened, setJustOpened] = useState(false);
  const [forms, setForms] = useState("");
  const busy = activity !== null && activity.clientId === clientId;
  const mark = () => {
    setJustOpened(true);
    setTimeout(() => setJustOpened(false), JUST_OPENED_MS);
  };
  const send = async (message: AutomationMessage, markOpened = false) => {
    if ((await sendOrExplain(message)) && markOpened) mark();
  };
  return (
    <div data-run-controls style={{ display: "flex", gap: 6, flexWrap: "wrap", alignItems: "center" }}>
      <button type="button" data-run-quikpass disabled={busy || justOpened} onClick={() => void runQuikPassFromProfile(clientId, name, taxYear).then((ok) => ok && mark())}>
        {t(runButtonKey(busy ? activity : null))}</button>
      {taxYear !== null && (
        <span>
          <input aria-label={t("client.chooseForms")} placeholder="1040, W2" value={forms} onChange={(e) => setForms(e.target.value)} size={10} />
          <button type="button" disabled={busy || forms.trim().length === 0} onClick={() => void runQuikPassFromProfile(clientId, name, taxYear, PROFILE_PLATFORM,
            forms.split(",").map((f) => f.trim()).filter(Boolean))}>{t("client.chooseForms")}</button>
        </span>
      )}
      <button type="button" onClick={() => void send({ type: "START_RETURN", clientId, taxYear, platform: PROFILE_PLATFORM })}>{t("client.openReturn")}</button>
      {taxYear !== null && priorYears(taxYear).length > 0 && (
        <select aria-label={t("client.openPriorYear")} value="" onChange={(e) => void send({ type: "START_RETURN", clientId, taxYear: Number(e.target.value), platform: PROFILE_PLATFORM })}>
          <option value="">{t("client.openPriorYear")}</option>
          {priorYears(taxYear).map((y) => <option key={y} value={y}>{y}</option>)}
        </select>
      )}
      {taxYear !== null && <button type="button" onClick={() => void send({ type: "OPEN_AND_TRANSMIT", clientId, taxYear, platform: PROFILE_PLATFORM })}>{t("client.openAndTransmit")}</button>}
      <button type="button" onClick={() => void send({ type: "LOAD_CLIENT", clientId, taxYear, focusTaxSoftwareTab: true }, true)}>{t("client.openInExtension")}</button>
      {isDesktopHost() && taxYear !== null && (
        <button type="button" onClick={() => void openOverlayReview({ clientId, taxYear, clientName: name }).catch(() => {})}>{t("client.openReview")}</button>
      )}
    </div>
  );
}

export function ClientPage({ clientId, tab }: { clientId: string; tab: string }) {
  const { t } = useTranslation("app");
  const client = useQuery({
    queryKey: ["clientList", "ids", clientId],
    queryFn: async () => (await fetchClientList({ clientIds: [clientId], page: 1, limit: 1 })).clients[0] ?? null,
    staleTime: 30_000,
  });
  const current = (CLIENT_TABS as readonly string[]).includes(tab) ? tab : "intake";
  const name = client.data ? clientName(client.data) : clientId;
  const taxYear = client.data?.taxYear ?? null;
  return (
    <section data-page="client" data-client-id={clientId}>
      <header>
        <h1 style={{ fontSize: 22 }}>{name}</h1>
        {client.data?.taxYear && <p>{t("client.taxYear", { year: client.data.taxYear })}</p>}
        {client.isError && <p role="alert">{t("client.loadError")}</p>}
        {client.data && <RunControls clientId={clientId} name={name} taxYear={taxYear} />}
        {client.data && <LastRun clientId={clientId} name={name} taxYear={taxYear} />}
      </header>
      <div role="tablist" style={{ display: "flex", gap: 8 }}>
        {CLIENT_TABS.map((tabName) => (
          <button key={tabName} type="button" role="tab" aria-selected={tabName === current}
            onClick={() => navigate(`/pro/client/${encodeURIComponent(clientId)}?tab=${tabName}`)}>
            {t(`client.${tabName}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-tab={current}>
        {current === "review" && client.data && <ReviewPanel clientId={clientId} taxYear={taxYear} clientName={name} />}
      </div>
    </section>
  );
}
