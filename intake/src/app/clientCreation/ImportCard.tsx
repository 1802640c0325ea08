// The client-creation page's import card: the Drake Documents form while its integration is on, the
// selection across rows, and the upload button with the run's rows.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DrakeForm, MAX_SELECTED } from "../../desktop/drakeDocuments/DrakeForm";
import type { ImportRow } from "../../desktop/drakeDocuments/drakeIndex";
import { SignInCallout } from "../../desktop/drakeDocuments/PortalsControls";
import { portalRowReader, provisionPendingRows } from "../../desktop/drakeDocuments/portalSteps";
import { resetClientCreationVisit, useDrakePortalsStore } from "../../desktop/drakeDocuments/stores";
import { fetchUserFlags } from "../pages/featureFlags";
import { DRAKE_DOCUMENTS_SOURCE, pseudoFormOf, useDrakeDocumentsConnected } from "./integrations";
import { resetRun, runProgress, runUpload, useUploadRun, type CreationTask } from "./uploadRoad";

const NO_FLAGS: Record<string, boolean> = {};

function portalHooks() {
  const reader = portalRowReader();
  return { provision: provisionPendingRows, readPortalRow: reader.readRow, afterDrakeRows: reader.finish };
}

export function ImportCard() {
  const { t } = useTranslation("clientCreation");
  const { t: tp } = useTranslation("drakePortals");
  const portalMode = useDrakePortalsStore((s) => s.downloadFromPortals);
  const includePortalsClients = useDrakePortalsStore((s) => s.includePortalsClients);
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags });
  const { connected } = useDrakeDocumentsConnected();
  const [selected, setSelected] = useState<Map<string, ImportRow>>(new Map());
  const run = useUploadRun();
  // The form opens only after the visit's resets, so that what it rebuilds at first showing stays.
  const [visitReset, setVisitReset] = useState(false);
  const flagData = flags.data ?? (flags.isError ? NO_FLAGS : undefined);
  useEffect(() => {
    if (!flagData) return;
    resetClientCreationVisit(flagData);
    setVisitReset(true);
  }, [flagData]);
  if (!connected || !visitReset) return null;
  const form = pseudoFormOf(DRAKE_DOCUMENTS_SOURCE);
  const toggle = (key: string, row: ImportRow) => setSelected((s) => {
    const next = new Map(s);
    if (next.has(key)) next.delete(key);
    else if (next.size < MAX_SELECTED) next.set(key, row);
    return next;
  });
  const unselect = (keys: string[]) => setSelected((s) => {
    const next = new Map(s);
    for (const k of keys) next.delete(k);
    return next;
  });
  const upload = async () => {
    const tasks: CreationTask[] = [...selected.entries()].map(([key, row]) => ({
      key: `submission:${key}`, label: row.title, submission: { rowId: row.id, sourceKey: DRAKE_DOCUMENTS_SOURCE.source, formId: form.id },
      client: { kind: "new" }, isDesktopLocal: true,
    }));
    await runUpload({ tasks, organizer: "none", invites: { clientIds: [], emails: [] }, pipeline: flags.data?.EFILE_AGENT ? "efile_agent" : "standard" }, {
      onFinished: () => setSelected(new Map()),
      ...(useDrakePortalsStore.getState().downloadFromPortals ? portalHooks() : {}),
    });
  };
  const count = selected.size;
  const tooMany = count > MAX_SELECTED;
  return (
    <div data-import-card>
      <h2 style={{ fontSize: 16 }}>{form.title}</h2>
      {portalMode && <p role="note">{tp("notes.mustSignIn")}</p>}
      <DrakeForm selected={new Set(selected.keys())} selectedCount={count} onToggle={toggle} onUnselect={unselect}
        addClientByHand={flags.data?.DRAKE_PORTALS_ADD_CLIENT_MANUAL === true} />
      <div data-summary>
        <SignInCallout drakeRowPlanned={count > 0} />
        {portalMode && count > 0 && includePortalsClients && (
          <div role="note" data-will-create><strong>{tp("notes.willCreateTitle")}</strong> {tp("notes.willCreateText")}</div>
        )}
        {portalMode && count > 0 && (
          <>
            <ul data-planned>
              {[...selected.entries()].map(([key, row]) => (
                <li key={key}>{row.title}{row.fileCount > 0 ? ` — ${tp("notes.localFiles", { count: row.fileCount })}` : ""}</li>
              ))}
            </ul>
            <p role="note">{tp("notes.countsLocal")}</p>
          </>
        )}
        {Object.entries(run.rows).map(([key, row]) => (
          <p key={key} data-run-row={key} data-status={row.status}>
            {row.status}{row.error ? ` — ${row.error}` : ""}{row.warning ? ` — ${row.warning}` : ""}{row.detail ? ` — ${row.detail}` : ""}
            {row.failedFiles ? ` — ${row.failedFiles === row.totalFiles ? t("staging.noneStaged") : t("staging.someFailed", { failed: row.failedFiles, count: row.totalFiles })}` : ""}
          </p>
        ))}
        {run.stillWorking && <p role="status">{run.stillWorking}</p>}
        {run.runError && (
          <div role="alert"><strong>{t("upload.failedTitle")}</strong> {run.runError} <button type="button" onClick={resetRun}>{t("upload.reset")}</button></div>
        )}
        <button type="button" data-upload disabled={run.running || count === 0 || tooMany} onClick={() => void upload()}>
          {run.running ? t("upload.running") : tooMany ? t("upload.tooMany", { clients: count, max: MAX_SELECTED }) : t("upload.clients", { count })}
        </button>
        {run.running && <progress data-upload-progress max={100} value={runProgress(run.rows)} />}
      </div>
    </div>
  );
}
