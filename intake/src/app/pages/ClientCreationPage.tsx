// "/pro/client-creation": the card stack of ways to add clients; the Document Drop card is the last
// (card id "documentDrop"), shown when the firm has the feature.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { DesktopSlot } from "../../desktop/slots";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { fetchUserFlags } from "./featureFlags";
import { ImportCard } from "../clientCreation/ImportCard";
import { useDrakeDocumentsConnected } from "../clientCreation/integrations";
import { PageLink } from "./ProLayout";

/** The Drake Documents import, or what turns it on while its integration is off. */
function DrakeDocumentsCard() {
  const { t } = useTranslation("pages");
  const drake = useDrakeDocumentsConnected();
  if (drake.connected) return <ImportCard />;
  if (!drake.known) return <p role="status" className="lk-muted">{t("clientCreation.checking")}</p>;
  return (
    <EmptyState compact icon="folder" title={t("clientCreation.drakeOffTitle")} text={t("clientCreation.drakeOffText")}
      action={<PageLink to="/pro/settings?tab=integrations" className="lk-button">{t("clientCreation.drakeOffAction")}</PageLink>} />
  );
}

export function ClientCreationPage() {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags });
  const cards = [
    { id: "import", body: (
      <>
        <h2 className="lk-card-title"><Icon name="file" size={18} />{t("clientCreation.importTitle")}</h2>
        <p className="lk-muted">{t("clientCreation.importText")}</p>
      </>
    ) },
    { id: "drakeDocuments", body: <DrakeDocumentsCard /> },
    ...(flags.data?.DOCUMENT_DROP_ENABLED ? [{ id: "documentDrop", body: (
      <>
        <h2 className="lk-card-title"><Icon name="inbox" size={18} />{tp("clientCreation.dropTitle")}</h2>
        <DesktopSlot name="documentDropClientCreationCard" />
      </>
    ) }] : []),
  ];
  return (
    <section data-page="client-creation" className="lk-page">
      <header className="lk-page-header">
        <h1>{t("clientCreation.title")}</h1>
        <p>{tp("clientCreation.lead")}</p>
      </header>
      <div className="lk-stack" style={{ gap: 16 }}>
        {cards.map((card) => (
          <article key={card.id} data-card-id={card.id} className="lk-card">
            {card.body}
          </article>
        ))}
      </div>
    </section>
  );
}
