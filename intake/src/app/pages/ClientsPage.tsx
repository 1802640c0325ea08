// "/pro/clients": the client list with search.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { navigate } from "../router";
import { clientName, fetchClientList } from "./clientList";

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
    </section>
  );
}
