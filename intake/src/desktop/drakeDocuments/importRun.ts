// Reading one Drake client for the upload: its in-scope folders through the host, a summary file in
// front, and the carried-forward Form 1040 as an image.
import { toast } from "sonner";
import { isWindowsPlatform } from "../browserCommands";
import { Logger } from "../logger";
import i18n from "../../i18n";
import { drakeClientByMatchKey } from "./drakeIndex";
import { useDrakeDocumentsStore } from "./stores";
import { currentTaxYear, yearsInScope } from "./taxYear";
import { inScopeLocations, type DrakeClient } from "./types";
import { captureDrakeReturn1040, readDrakeClientSsn, readDrakeDocumentsFiles } from "./wrappers";

export const clientCreationLogger = new Logger("clientCreation");
const td = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "drakeDocuments", ...options });

const present = (value: string | null | undefined) => (typeof value === "string" && value.trim().length > 0 ? value.trim() : undefined);

/** The client summary file, or null when it would carry neither a name nor an e-mail. */
export async function clientSummaryFile(client: DrakeClient, sourceLabel: string, enteredSsn: string | undefined, years: number[]): Promise<File | null> {
  let ssn = enteredSsn;
  if (ssn === undefined) {
    try {
      ssn = (await readDrakeClientSsn(client.matchKey)) ?? undefined;
    } catch {
      clientCreationLogger.warn("Could not read the Drake client's SSN");
    }
  }
  const taxYears = [...new Set(inScopeLocations(client.locations, years).map((l) => l.taxYear as number))].sort((a, b) => a - b);
  const fields: [string, string | undefined][] = [
    ["Name", present(client.name)],
    ["Email", present(client.email)],
    ["Client ID", client.temporaryIdentifier ? undefined : present(client.identifier)],
    ["SSN", present(ssn)],
    ["Entity Type", client.entityType === "I" ? "Individual" : undefined],
    ["Tax Years", present(taxYears.join(", "))],
  ];
  const summary = Object.fromEntries(fields.filter((f): f is [string, string] => f[1] !== undefined));
  if (summary.Name === undefined && summary.Email === undefined) return null;
  const base = client.name?.trim() || "client";
  return new File([JSON.stringify(summary, null, 2)], `${base}-${sourceLabel}-submission.json`, { type: "application/json" });
}

/** The summary file and the documents of one Drake client, or null when nothing could be read. */
export async function readDrakeClientDocuments(matchKey: string, sourceLabel: string, enteredSsn?: string): Promise<File[] | null> {
  const client = drakeClientByMatchKey(matchKey);
  if (!client) {
    clientCreationLogger.warn("Selected Drake client is not in the last scan");
    return null;
  }
  const { importPriorYear, manualRoots } = useDrakeDocumentsStore.getState();
  const years = yearsInScope(importPriorYear);
  const locations = inScopeLocations(client.locations, years);
  if (locations.length === 0) {
    clientCreationLogger.info("Drake client has no in-scope locations", { locationCount: client.locations.length });
    return null;
  }
  const read = await readDrakeDocumentsFiles(currentTaxYear(), manualRoots, locations.map((l) => l.path));
  if (read.files.length === 0) {
    clientCreationLogger.info("Drake client read returned no files", { locationCount: locations.length, expected: read.expected });
    return null;
  }
  if (read.files.length < read.expected) {
    clientCreationLogger.warn("Drake client read was short", { imported: read.files.length, expected: read.expected, locationCount: locations.length });
    toast.warning(td("import.short", { imported: read.files.length, expected: read.expected }));
  } else if (read.listingIncomplete) {
    clientCreationLogger.warn("Drake client listing was incomplete", { imported: read.files.length, locationCount: locations.length });
    toast.warning(td("import.listingIncomplete"));
  }
  const summary = await clientSummaryFile(client, sourceLabel, enteredSsn, years);
  return summary ? [summary, ...read.files] : read.files;
}

export type CaptureOutcome = { image: File } | { skipped: string } | null;

/** Last name before the first comma; first name after it, up to a second comma, cut at "&". */
export function captureNames(name: string): { lastName: string; firstName: string } {
  const comma = name.indexOf(",");
  if (comma < 0) return { lastName: name.trim(), firstName: "" };
  const rest = name.slice(comma + 1).split(",")[0];
  return { lastName: name.slice(0, comma).trim(), firstName: rest.split("&")[0].trim() };
}

export async function captureCarriedForward1040(matchKey: string, enteredSsn: string | undefined): Promise<CaptureOutcome> {
  const client = drakeClientByMatchKey(matchKey);
  if (!client) return null;
  if (enteredSsn === undefined && client.ssnSource !== "current_index" && client.ssnSource !== "prior_index") return { skipped: "no_ssn" };
  const { lastName, firstName } = captureNames(client.name ?? "");
  if (!lastName || !firstName) return { skipped: "create_failed" };
  if (!isWindowsPlatform()) return { skipped: "not_on_windows" };
  const year = currentTaxYear();
  const answer = await captureDrakeReturn1040({ matchKey, taxYear: year, firstName, lastName, ...(enteredSsn ? { enteredSsn } : {}) });
  if (answer.kind === "skipped") return { skipped: answer.reason };
  return { image: new File([answer.bytes], `${client.name} ${year} Form 1040 (Drake).png`, { type: "image/png" }) };
}
