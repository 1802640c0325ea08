// "/pro/client/$clientId": the client's header and tabs; "intake" and "review" are where the desktop
// parts attach their views.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { navigate } from "../router";
import { clientName, fetchClientList } from "./clientList";

export const CLIENT_TABS = ["intake", "review"] as const;

export function ClientPage({ clientId, tab }: { clientId: string; tab: string }) {
  const { t } = useTranslation("app");
  const client = useQuery({
    queryKey: ["clientList", "ids", clientId],
    queryFn: async () => (await fetchClientList({ clientIds: [clientId], page: 1, limit: 1 })).clients[0] ?? null,
    staleTime: 30_000,
  });
  const current = (CLIENT_TABS as readonly string[]).includes(tab) ? tab : "intake";
  return (
    <section data-page="client" data-client-id={clientId}>
      <header>
        <h1 style={{ fontSize: 22 }}>{client.data ? clientName(client.data) : clientId}</h1>
        {client.data?.taxYear && <p>{t("client.taxYear", { year: client.data.taxYear })}</p>}
        {client.isError && <p role="alert">{t("client.loadError")}</p>}
      </header>
      <div role="tablist" style={{ display: "flex", gap: 8 }}>
        {CLIENT_TABS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={name === current}
            onClick={() => navigate(`/pro/client/${encodeURIComponent(clientId)}?tab=${name}`)}>
            {t(`client.${name}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-tab={current} />
    </section>
  );
}
