// Settings → General: the interface language and starting the program at Windows sign-in.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { isDesktopHost } from "../../desktop/host";
import { disableMonitoring, enableMonitoring, getDocumentDropSettings } from "../../desktop/documentDrop/documentDropWindowCommands";
import { documentDropKeys, markSettingsStale } from "../../desktop/documentDrop/documentDropQueries";
import { chooseLanguage, isSupportedLanguage, SUPPORTED_LANGUAGES } from "../../i18n";

// Each language is named in itself, so it can be found whatever the current one is.
const LANGUAGE_NAMES: Record<(typeof SUPPORTED_LANGUAGES)[number], string> = { en: "English", es: "Español", "pt-BR": "Português (Brasil)" };

function LanguageChoice() {
  const { t, i18n } = useTranslation("app");
  const id = useId();
  return (
    <div data-setting="language" style={{ display: "grid", gap: 4, maxWidth: 420 }}>
      <label htmlFor={id}><strong>{t("settings.languageTitle")}</strong></label>
      <select id={id} value={i18n.language} onChange={(e) => isSupportedLanguage(e.target.value) && chooseLanguage(e.target.value)}>
        {SUPPORTED_LANGUAGES.map((language) => <option key={language} value={language} lang={language}>{LANGUAGE_NAMES[language]}</option>)}
      </select>
      <p style={{ margin: 0, fontSize: 12 }}>{t("settings.languageText")}</p>
    </div>
  );
}

// The host starts the program at sign-in while Document Drop watches a folder for this PC (that is
// what it starts for), so the switch turns watching on or off with it, and says so.
function StartAtSignIn() {
  const { t } = useTranslation("app");
  const client = useQueryClient();
  const id = useId();
  const inHost = isDesktopHost();
  const settings = useQuery({ queryKey: [...documentDropKeys.settingsAll, "general"], queryFn: getDocumentDropSettings, enabled: inHost });
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const on = settings.data?.autostartEnabled ?? false;
  const toggle = async () => {
    if (settings.data === undefined) return;
    setBusy(true);
    setFailed(false);
    try {
      if (on) await disableMonitoring();
      else await enableMonitoring(settings.data.retentionPreference, true);
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
      void markSettingsStale(client);
    }
  };
  let note = t("settings.autostartText");
  if (!inHost) note = t("settings.autostartDesktopOnly");
  else if (settings.isError) note = t("settings.autostartLoadError");
  return (
    <div data-setting="autostart" style={{ display: "grid", gap: 4, maxWidth: 420 }}>
      <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
        <input id={id} type="checkbox" role="switch" checked={on} aria-checked={on}
          disabled={!inHost || settings.data === undefined || busy} onChange={() => void toggle()} />
        <label htmlFor={id}><strong>{t("settings.autostartTitle")}</strong></label>
      </div>
      <p style={{ margin: 0, fontSize: 12 }}>{note}</p>
      {failed && <p role="alert" style={{ margin: 0, fontSize: 12 }}>{on ? t("settings.autostartOffFailed") : t("settings.autostartOnFailed")}</p>}
    </div>
  );
}

export function GeneralSettings() {
  return (
    <div style={{ display: "grid", gap: 16, paddingTop: 12 }}>
      <LanguageChoice />
      <StartAtSignIn />
    </div>
  );
}
