// "/pro/client-creation": the card stack of ways to add clients; the Document Drop card is the fourth
// (card id "documentDrop"), shown when the firm has the feature.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { DesktopSlot } from "../../desktop/slots";
import { fetchUserFlags } from "./featureFlags";
import { ImportCard } from "../clientCreation/ImportCard";

export function ClientCreationPage() {
  const { t } = useTranslation("app");
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags });
  const cards = [
    { id: "manual", body: <span>{t("clientCreation.title")}</span> },
    { id: "import", body: <><strong>{t("clientCreation.importTitle")}</strong><p>{t("clientCreation.importText")}</p></> },
    { id: "drakeDocuments", body: <ImportCard /> },
    ...(flags.data?.DOCUMENT_DROP_ENABLED ? [{ id: "documentDrop", body: <DesktopSlot name="documentDropClientCreationCard" /> }] : []),
  ];
  return (
    <section data-page="client-creation">
      <h1 style={{ fontSize: 22 }}>{t("clientCreation.title")}</h1>
      <div style={{ display: "grid", gap: 12 }}>
        {cards.map((card) => (
          <article key={card.id} data-card-id={card.id} style={{ border: "1px solid #8884", borderRadius: 8, padding: 12 }}>
            {card.body}
          </article>
        ))}
      </div>
    </section>
  );
}
