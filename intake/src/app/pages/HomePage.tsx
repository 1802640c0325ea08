// "/pro/home": what needs the preparer now: the runs of this window that wait on them, the next steps
// the back end suggests, the Document Drop batches waiting for review, and Drake's state.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useDrakeReadiness, useDesktopConnectionStore } from "../../desktop/connection";
import { useDocumentDropWindowState } from "../../desktop/documentDrop/documentDropQueries";
import { showDocumentDropWindow } from "../../desktop/documentDrop/documentDropWindowCommands";
import { isDesktopHost } from "../../desktop/host";
import { useQuikPassRunActivity } from "../../desktop/runActivity";
import { outcomeHeading, runOutcome } from "../../desktop/runOutcome";
import { drakeState } from "../../views/diagnosticsState";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { fetchDecisions } from "../decisions/decisions";
import { useSession } from "../session";
import { fetchUserFlags } from "./featureFlags";
import { clientName, useClient } from "./clientList";
import { PageLink } from "./ProLayout";

const clientPath = (clientId: string) => `/pro/client/${encodeURIComponent(clientId)}`;

function ClientLabel({ clientId, known }: { clientId: string; known?: string | null }) {
  const client = useClient(known ? null : clientId);
  return <>{known || (client.data ? clientName(client.data) : clientId)}</>;
}

/** A run held by this window that is paused, and the last ended run unless it went cleanly. */
function RunsCard() {
  const { t } = useTranslation("pages");
  const activity = useQuikPassRunActivity((s) => s.activity);
  const ended = useQuikPassRunActivity((s) => s.ended);
  const outcome = ended ? runOutcome(ended.status) : null;
  const endedNeedsLook = ended !== null && outcome !== null && (outcome.kind !== "completed" || outcome.problems.length > 0)
    && activity?.clientId !== ended.clientId;
  return (
    <section className="lk-card" data-home-runs aria-labelledby="home-runs">
      <h2 id="home-runs" className="lk-card-title"><Icon name="run" size={18} />{t("home.runsTitle")}</h2>
      {activity === null && !endedNeedsLook && (
        <EmptyState compact icon="checkCircle" title={t("home.runsEmptyTitle")} text={t("home.runsEmptyText")} />
      )}
      <ul className="lk-list">
        {activity !== null && (
          <li className="lk-row" data-home-run="active">
            <span className="lk-row-main">
              <strong><ClientLabel clientId={activity.clientId} known={activity.clientName} /></strong>
              <span className="lk-muted">{activity.step === "paused" ? t("home.runPaused") : t("home.runGoing")}</span>
            </span>
            <span className="lk-badge" data-tone={activity.step === "paused" ? "amber" : "brand"}>
              {activity.step === "paused" ? t("home.badgePaused") : t("home.badgeRunning")}</span>
            <PageLink to={clientPath(activity.clientId)} className="lk-button lk-small">{t("home.openClient")}</PageLink>
          </li>
        )}
        {endedNeedsLook && ended && outcome && (
          <li className="lk-row" data-home-run="ended">
            <span className="lk-row-main">
              <strong><ClientLabel clientId={ended.clientId} /></strong>
              <span className="lk-muted">{t("home.runEnded", { year: ended.taxYear })}</span>
            </span>
            <span className="lk-badge" data-tone={outcome.kind === "failed" || outcome.kind === "lostConnection" ? "red" : "amber"}>{outcomeHeading(outcome)}</span>
            <PageLink to={clientPath(ended.clientId)} className="lk-button lk-small">{t("home.openClient")}</PageLink>
          </li>
        )}
      </ul>
    </section>
  );
}

function NextStepsCard() {
  const { t } = useTranslation("pages");
  const decisions = useQuery({ queryKey: ["homeBriefingDecisions"], queryFn: fetchDecisions, staleTime: 60_000 });
  const list = (decisions.data ?? []).slice(0, 5);
  return (
    <section className="lk-card" data-home-next aria-labelledby="home-next">
      <div className="lk-card-header">
        <h2 id="home-next" className="lk-card-title"><Icon name="clock" size={18} />{t("home.nextTitle")}</h2>
        {list.length > 0 && <PageLink to="/pro/clients" className="lk-link lk-small-text">{t("home.allClients")}<Icon name="forward" size={14} /></PageLink>}
      </div>
      {decisions.isError && <p role="alert" className="lk-alert">{t("home.nextError")}</p>}
      {decisions.isSuccess && list.length === 0 && (
        <EmptyState compact icon="clock" title={t("home.nextEmptyTitle")} text={t("home.nextEmptyText")} />
      )}
      <ul className="lk-list">
        {list.map((d) => (
          <li key={d.id} className="lk-row" data-home-decision={d.id}>
            <span className="lk-row-main">
              <strong>{d.clientName ?? t("home.unnamedClient")}</strong>
              <span className="lk-muted">{d.actionText}</span>
            </span>
            {d.clientId && <PageLink to={clientPath(d.clientId)} className="lk-button lk-small">{t("home.openClient")}</PageLink>}
          </li>
        ))}
      </ul>
    </section>
  );
}

function DocumentDropCard() {
  const { t } = useTranslation("pages");
  const { snapshot } = useDocumentDropWindowState(false);
  const waiting = snapshot.pendingReviewCount;
  const open = () => void showDocumentDropWindow({ kind: "inbox" }, "explicit").catch(() => {});
  let body;
  if (!snapshot.enabled) {
    body = <EmptyState compact icon="inbox" title={t("home.dropOffTitle")} text={t("home.dropOffText")}
      action={<PageLink to="/pro/settings?tab=integrations" className="lk-button lk-small">{t("home.dropOffAction")}</PageLink>} />;
  } else if (waiting === 0 && !snapshot.needsAttention) {
    body = <EmptyState compact icon="inbox" title={t("home.dropEmptyTitle")} text={t("home.dropEmptyText")} />;
  } else {
    body = (
      <div className="lk-row" style={{ borderTop: 0 }}>
        <span className="lk-row-main">
          <strong>{t("home.dropWaiting", { count: waiting })}</strong>
          {snapshot.needsAttention && <span><span className="lk-badge" data-tone="amber">{t("home.dropAttention")}</span></span>}
        </span>
        <button type="button" className="lk-primary lk-small" onClick={open}>{t("home.dropOpen")}</button>
      </div>
    );
  }
  return (
    <section className="lk-card" data-home-drop={waiting} aria-labelledby="home-drop">
      <h2 id="home-drop" className="lk-card-title"><Icon name="inbox" size={18} />{t("home.dropTitle")}</h2>
      {body}
    </section>
  );
}

function DrakeCard() {
  const { t } = useTranslation("desktop");
  const { t: tp } = useTranslation("pages");
  const sidecar = useDesktopConnectionStore((s) => s.sidecar);
  const readiness = useDrakeReadiness();
  const view = drakeState(sidecar, readiness.data);
  const tone = view.level === "connected" ? "green" : view.level === "partial" ? "amber" : "red";
  const ready = view.state === "openNoReturn" || view.state === "openWithReturn";
  return (
    <section className="lk-card" data-home-drake={ready ? "ready" : view.state} aria-labelledby="home-drake">
      <div className="lk-card-header">
        <h2 id="home-drake" className="lk-card-title"><Icon name="desktop" size={18} />{tp("home.drakeTitle")}</h2>
        <span className="lk-badge" data-tone={tone}>{t(`footer.drakeState.${view.state}`)}</span>
      </div>
      {view.state !== "checking" && <p className="lk-muted">{t(`footer.drakeHint.${view.state}`)}</p>}
      <div>
        <button type="button" className="lk-small" disabled={readiness.isFetching || !sidecar.healthy} onClick={() => void readiness.refetch()}>
          <Icon name="refresh" size={14} />{t("footer.refreshDrake")}</button>
      </div>
    </section>
  );
}

export function HomePage() {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags });
  return (
    <section data-page="home" className="lk-page">
      <header className="lk-page-header">
        <h1>{t("home.title")}{user?.firstName ? `, ${user.firstName}` : ""}</h1>
        <p>{tp("home.lead")}</p>
      </header>
      <div className="lk-grid">
        <RunsCard />
        <NextStepsCard />
        {isDesktopHost() && flags.data?.DOCUMENT_DROP_ENABLED && <DocumentDropCard />}
        {isDesktopHost() && <DrakeCard />}
      </div>
    </section>
  );
}
