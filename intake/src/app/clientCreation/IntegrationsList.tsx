// The settings page's integrations of the desktop build: each source with its on/off switch.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { fetchIntegrationAccounts, INTAKE_SOURCES, setIntegrationSession } from "./integrations";

export function IntegrationsList() {
  const { t } = useTranslation("drakeDocuments");
  const { t: tc } = useTranslation("clientCreation");
  const queries = useQueryClient();
  const accounts = useQuery({ queryKey: ["integrationAccounts"], queryFn: fetchIntegrationAccounts });
  const flip = async (sourceIndex: number, on: boolean) => {
    const source = INTAKE_SOURCES[sourceIndex];
    try {
      await setIntegrationSession(source, on);
      toast.success(tc(on ? "integrations.connected" : "integrations.disconnected"));
    } catch {
      toast.error(tc(on ? "integrations.connectFailed" : "integrations.disconnectFailed"));
    }
    await queries.invalidateQueries({ queryKey: ["integrationAccounts"] });
  };
  return (
    <ul data-integrations className="lk-card lk-list" style={{ gap: 0, padding: "4px 16px" }}>
      {INTAKE_SOURCES.map((source, i) => {
        const on = accounts.data?.some((a) => a.source === source.apiSource && a.connected) ?? false;
        return (
          <li key={source.source} data-source={source.source} className="lk-row">
            <span className="lk-row-main"><strong>{source.apiSource}</strong> <small className="lk-muted">{t("integration.subtitle")}</small></span>{" "}
            <input type="checkbox" role="switch" aria-label={t("integration.toggle", { name: source.apiSource })} checked={on}
              disabled={!accounts.isSuccess} onChange={() => void flip(i, !on)} />
          </li>
        );
      })}
    </ul>
  );
}
