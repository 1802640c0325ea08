// "/pro/clients": the client list as a searchable table (name, tax year, the next steps the back end
// suggests and the run action), and the run of the selected next steps.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { desktopRunsHere, useDispatchLock } from "../automation/automation";
import { dispatchDecision, runQuikPassFromProfile, runSelectedDecisions } from "../automation/runMessages";
import { fetchDecisions, type Decision } from "../decisions/decisions";
import { isDesktopPlatform } from "../../desktop/quikPass/queue";
import { useQuikPassRunActivity } from "../../desktop/runActivity";
import { PLATFORM_NAMES } from "../automation/automation";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { clientName, fetchClientList } from "./clientList";
import { PageLink } from "./ProLayout";

const WINDOWS_ONLY = "Desktop tax software only works on Windows. Open Lumenook Desktop on a Windows PC to run it.";
const PAGE_SIZE = 25;

/** Why a decision row cannot be sent, or null when it can. */
export function decisionBlock(d: Decision, dispatching: boolean, desktopRuns: boolean): { disabled: boolean; tooltip?: string } {
  if (!d.clientId || dispatching) return { disabled: true };
  if (d.platform && !Object.hasOwn(PLATFORM_NAMES, d.platform)) return { disabled: true };
  if (d.platform && isDesktopPlatform(d.platform) && !desktopRuns) return { disabled: true, tooltip: WINDOWS_ONLY };
  return { disabled: false };
}

interface Row {
  clientId: string;
  name: string;
  taxYear: number | null;
  decisions: Decision[];
}

/**
 * The table's rows: the listed clients with their next steps; without a search, next steps of clients
 * beyond the listed page follow as rows of their own, so none is left out.
 */
export function tableRows(clients: { id: string; name: string; taxYear: number | null }[], decisions: Decision[], searching: boolean): Row[] {
  const rows: Row[] = clients.map((c) => ({ clientId: c.id, name: c.name, taxYear: c.taxYear, decisions: [] }));
  const byId = new Map(rows.map((row) => [row.clientId, row]));
  for (const d of decisions) {
    const row = d.clientId ? byId.get(d.clientId) : undefined;
    if (row) {
      row.decisions.push(d);
    } else if (!searching && d.clientId) {
      const added: Row = { clientId: d.clientId, name: d.clientName ?? d.clientId, taxYear: d.taxYear ?? null, decisions: [d] };
      rows.push(added);
      byId.set(d.clientId, added);
    }
  }
  return rows;
}

function RunAction({ row }: { row: Row }) {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const dispatching = useDispatchLock((s) => s.activeKey !== null);
  const held = useQuikPassRunActivity((s) => s.activity !== null);
  const decision = row.decisions[0];
  if (decision) {
    const block = decisionBlock(decision, dispatching, desktopRunsHere());
    return (
      <button type="button" className="lk-small" data-client-run={row.clientId} disabled={block.disabled} title={block.tooltip ?? decision.actionText}
        onClick={() => void dispatchDecision(decision)}><Icon name="run" size={14} />{t("clients.runDecision")}</button>
    );
  }
  return (
    <button type="button" className="lk-small" data-client-run={row.clientId} disabled={held || !desktopRunsHere()}
      title={tp("clients.runTitle", { name: row.name })}
      onClick={() => void runQuikPassFromProfile(row.clientId, row.name, row.taxYear)}><Icon name="run" size={14} />{t("clients.runDecision")}</button>
  );
}

export function ClientsPage() {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const list = useQuery({
    queryKey: ["clientList", search.trim(), PAGE_SIZE, PAGE_SIZE],
    queryFn: () => fetchClientList({ search, page: 1, limit: PAGE_SIZE }),
    staleTime: 30_000,
  });
  const decisions = useQuery({ queryKey: ["homeBriefingDecisions"], queryFn: fetchDecisions, staleTime: 60_000 });
  const activeKey = useDispatchLock((s) => s.activeKey);
  const searching = search.trim().length > 0;
  const rows = list.data
    ? tableRows(list.data.clients.map((c) => ({ id: c.id, name: clientName(c), taxYear: c.taxYear ?? null })), decisions.data ?? [], searching)
    : [];
  const allDecisions = decisions.data ?? [];
  const toggle = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };
  return (
    <section data-page="clients" className="lk-page">
      <header className="lk-page-header">
        <h1>{t("clients.title")}</h1>
        <p>{tp("clients.lead")}</p>
      </header>
      <div className="lk-card" style={{ padding: 0, gap: 0 }}>
        <div className="lk-inline" style={{ padding: 12, borderBottom: "1px solid var(--lk-border)" }}>
          <label className="lk-search" style={{ flex: "1 1 240px", maxWidth: 420 }}>
            <Icon name="search" />
            <input type="search" aria-label={t("clients.search")} placeholder={t("clients.search")} value={search}
              onChange={(e) => setSearch(e.target.value)} />
          </label>
          <span style={{ flex: 1 }} />
          <button type="button" className="lk-primary" data-run-selected disabled={selected.size === 0 || activeKey !== null}
            onClick={() => void runSelectedDecisions(allDecisions.filter((d) => selected.has(d.id))).then(() => setSelected(new Set()))}>
            <Icon name="run" size={14} />{t("clients.runSelected", { count: selected.size })}</button>
        </div>
        {list.isError && <p role="alert" className="lk-alert" style={{ margin: 12 }}>{t("clients.loadError")}</p>}
        {list.isPending && <p role="status" className="lk-muted" style={{ padding: 16 }}>{tp("clients.loading")}</p>}
        {list.data && rows.length === 0 && (
          searching
            ? <EmptyState icon="search" title={tp("clients.noMatchTitle")} text={tp("clients.noMatchText", { search: search.trim() })} />
            : <EmptyState icon="clients" title={tp("clients.emptyTitle")} text={tp("clients.emptyText")}
              action={<PageLink to="/pro/client-creation" className="lk-button lk-primary">{tp("clients.emptyAction")}</PageLink>} />
        )}
        {rows.length > 0 && (
          <div style={{ overflowX: "auto" }}>
            <table className="lk-table" data-client-list>
              <thead>
                <tr>
                  <th style={{ width: 32 }}><span className="lk-visually-hidden">{tp("clients.columnSelect")}</span></th>
                  <th>{tp("clients.columnName")}</th>
                  <th>{tp("clients.columnTaxYear")}</th>
                  <th>{tp("clients.columnNextSteps")}</th>
                  <th style={{ width: 90 }}><span className="lk-visually-hidden">{tp("clients.columnRun")}</span></th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={row.clientId} data-client-row={row.clientId}>
                    <td>
                      {row.decisions.map((d) => (
                        <span key={d.id} data-decision={d.id} style={{ display: "block" }}>
                          <input type="checkbox" aria-label={d.actionText} checked={selected.has(d.id)} onChange={() => toggle(d.id)} />
                        </span>
                      ))}
                    </td>
                    <td><PageLink to={`/pro/client/${encodeURIComponent(row.clientId)}`}>{row.name}</PageLink></td>
                    <td>{row.taxYear ?? <span className="lk-muted">—</span>}</td>
                    <td>
                      {row.decisions.length === 0
                        ? <span className="lk-muted">{tp("clients.noNextSteps")}</span>
                        : row.decisions.map((d) => <div key={d.id}>{d.actionText}</div>)}
                    </td>
                    <td style={{ textAlign: "right" }}><RunAction row={row} /></td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
        {list.data?.pagination.hasNext && <p className="lk-muted lk-small-text" style={{ padding: 12 }}>{tp("clients.more", { count: PAGE_SIZE })}</p>}
      </div>
    </section>
  );
}
