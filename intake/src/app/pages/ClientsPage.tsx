// "/pro/clients": the client list with search, and the decisions waiting for each client with their
// run buttons and the run of the selected decisions.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { desktopRunsHere, useDispatchLock } from "../automation/automation";
import { dispatchDecision, runSelectedDecisions } from "../automation/runMessages";
import { fetchDecisions, type Decision } from "../decisions/decisions";
import { isDesktopPlatform } from "../../desktop/quikPass/queue";
import { PLATFORM_NAMES } from "../automation/automation";
import { navigate } from "../router";
import { clientName, fetchClientList } from "./clientList";

const WINDOWS_ONLY = "Desktop tax software only works on Windows. Open Lumenook Desktop on a Windows PC to run it.";

/** Why a decision row cannot be sent, or null when it can. */
export function decisionBlock(d: Decision, dispatching: boolean, desktopRuns: boolean): { disabled: boolean; tooltip?: string } {
  if (!d.clientId || dispatching) return { disabled: true };
  if (d.platform && !Object.hasOwn(PLATFORM_NAMES, d.platform)) return { disabled: true };
  if (d.platform && isDesktopPlatform(d.platform) && !desktopRuns) return { disabled: true, tooltip: WINDOWS_ONLY };
  return { disabled: false };
}

function DecisionRows() {
  const { t } = useTranslation("app");
  const decisions = useQuery({ queryKey: ["homeBriefingDecisions"], queryFn: fetchDecisions, staleTime: 60_000 });
  const activeKey = useDispatchLock((s) => s.activeKey);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const list = decisions.data ?? [];
  if (list.length === 0) return null;
  const desktopRuns = desktopRunsHere();
  return (
    <section data-decisions>
      <h2 style={{ fontSize: 16 }}>{t("clients.decisions")}</h2>
      <ul style={{ listStyle: "none", padding: 0, display: "grid", gap: 4 }}>
        {list.map((d) => {
          const block = decisionBlock(d, activeKey !== null, desktopRuns);
          return (
            <li key={d.id} data-decision={d.id} style={{ display: "flex", gap: 6, alignItems: "center" }}>
              <input type="checkbox" aria-label={d.actionText} checked={selected.has(d.id)} onChange={() => {
                const next = new Set(selected);
                if (next.has(d.id)) next.delete(d.id);
                else next.add(d.id);
                setSelected(next);
              }} />
              <span style={{ flex: 1 }}>{d.clientName ? `${d.clientName} — ` : ""}{d.actionText}</span>
              <button type="button" disabled={block.disabled} title={block.tooltip} onClick={() => void dispatchDecision(d)}>{t("clients.runDecision")}</button>
            </li>
          );
        })}
      </ul>
      <button type="button" data-run-selected disabled={selected.size === 0 || activeKey !== null}
        onClick={() => void runSelectedDecisions(list.filter((d) => selected.has(d.id))).then(() => setSelected(new Set()))}>
        {t("clients.runSelected", { count: selected.size })}</button>
    </section>
  );
}

export function ClientsPage() {
  const { t } = useTranslation("app");
  const [search, setSearch] = useState("");
  const list = useQuery({
    queryKey: ["clientList", search.trim(), 25, 25],
    queryFn: () => fetchClientList({ search, page: 1, limit: 25 }),
    staleTime: 30_000,
  });
  return (
    <section data-page="clients">
      <h1 style={{ fontSize: 22 }}>{t("clients.title")}</h1>
      <input type="search" aria-label={t("clients.search")} placeholder={t("clients.search")} value={search}
        onChange={(e) => setSearch(e.target.value)} />
      {list.isError && <p role="alert">{t("clients.loadError")}</p>}
      {list.data && list.data.clients.length === 0 && <p>{t("clients.empty")}</p>}
      <ul data-client-list>
        {list.data?.clients.map((client) => (
          <li key={client.id}>
            <a href={`/pro/client/${encodeURIComponent(client.id)}`} onClick={(e) => {
              e.preventDefault();
              navigate(`/pro/client/${encodeURIComponent(client.id)}`);
            }}>{clientName(client)}</a>
          </li>
        ))}
      </ul>
      <DecisionRows />
    </section>
  );
}
