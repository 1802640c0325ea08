// The web application's intake sources as the desktop build knows them, and the integration accounts
// that say which are switched on.
import { useQuery } from "@tanstack/react-query";
import { backendRequest } from "../../desktop/backendRequest";

export interface IntakeSource {
  source: string;
  apiSource: string;
  sessionPath: string;
  logo: string;
  desktopOnly: boolean;
  readsLocally: boolean;
  importCapable: boolean;
  bindingCapable: boolean;
  connect: "toggle";
}

export const DRAKE_DOCUMENTS_SOURCE: IntakeSource = {
  source: "drakeDocuments", apiSource: "Drake Documents", sessionPath: "drake-documents", logo: "icons/drake-logo.png",
  desktopOnly: true, readsLocally: true, importCapable: true, bindingCapable: true, connect: "toggle",
};

export const INTAKE_SOURCES: IntakeSource[] = [DRAKE_DOCUMENTS_SOURCE];

/** The one pseudo form of a source that reads locally. */
export const pseudoFormOf = (source: IntakeSource) => ({ id: "drake-documents", title: source.apiSource, sourceLabel: source.apiSource, formKey: `${source.source}::drake-documents` });

export interface IntegrationAccount {
  source: string;
  connected: boolean;
  email: string | null;
}

export async function fetchIntegrationAccounts(): Promise<IntegrationAccount[]> {
  const answer = await backendRequest<{ accounts?: IntegrationAccount[] }>("api/integrations/desktop/bootstrap/", { method: "POST" });
  return (answer?.accounts ?? []).map((a) => ({ ...a, email: a.email ?? null }));
}

export const setIntegrationSession = (source: IntakeSource, on: boolean) =>
  backendRequest<unknown>(`api/integrations/${source.sessionPath}/session/`, on ? { method: "POST", json: {} } : { method: "DELETE" });

/** Whether the firm's Drake Documents integration is connected, from the window's cached accounts. */
export function useDrakeDocumentsConnected() {
  const accounts = useQuery({ queryKey: ["integrationAccounts"], queryFn: fetchIntegrationAccounts });
  return { known: accounts.isSuccess || accounts.isError, connected: accounts.data?.some((a) => a.source === DRAKE_DOCUMENTS_SOURCE.apiSource && a.connected) ?? false };
}
