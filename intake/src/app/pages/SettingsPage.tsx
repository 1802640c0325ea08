// The settings page: the tab "general" holds the language and starting at sign-in; the tab
// "integrations" lists the firm's integrations, followed by the Document Drop settings when the firm
// has the feature.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { navigate } from "../router";
import { DesktopSlot } from "../../desktop/slots";
import { fetchUserFlags } from "./featureFlags";
import { GlowSetting } from "./GlowSetting";
import { IntegrationsList } from "../clientCreation/IntegrationsList";
import { GeneralSettings } from "./GeneralSettings";

const TABS = ["general", "integrations"] as const;

export function SettingsPage({ tab }: { tab: string }) {
  const { t } = useTranslation("app");
  const flags = useQuery({ queryKey: ["userFlags"], queryFn: fetchUserFlags });
  const current = (TABS as readonly string[]).includes(tab) ? tab : "general";
  return (
    <section data-page="settings" className="lk-page">
      <h1 style={{ fontSize: 22 }}>{t("settings.title")}</h1>
      <div role="tablist" style={{ display: "flex", gap: 8 }}>
        {TABS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={name === current}
            onClick={() => navigate(`/pro/settings?tab=${name}`)}>{t(`settings.${name}`)}</button>
        ))}
      </div>
      {current === "general" && (
        <div role="tabpanel" data-tab="general" className="lk-stack" style={{ gap: 16 }}>
          <GeneralSettings />
          <GlowSetting />
        </div>
      )}
      {current === "integrations" && (
        <div role="tabpanel" data-tab="integrations" className="lk-stack">
          <p data-integration-list>{t("settings.integrationsText")}</p>
          <IntegrationsList />
          {flags.data?.DOCUMENT_DROP_ENABLED && <DesktopSlot name="documentDropSettings" />}
        </div>
      )}
    </section>
  );
}
