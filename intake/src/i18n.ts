// The translation catalogue: English, Spanish and Brazilian Portuguese, English as the fallback; one
// namespace per feature. The language follows the browser until the user picks one.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./i18n/en";
import { es } from "./i18n/es";
import { ptBR } from "./i18n/pt-BR";

export const SUPPORTED_LANGUAGES = ["en", "es", "pt-BR"] as const;

function browserLanguage(): string {
  const wanted = typeof navigator === "undefined" ? "en" : navigator.language;
  if (wanted.toLowerCase().startsWith("pt")) return "pt-BR";
  if (wanted.toLowerCase().startsWith("es")) return "es";
  return "en";
}

void i18n.use(initReactI18next).init({
  resources: { en, es, "pt-BR": ptBR },
  lng: browserLanguage(),
  fallbackLng: "en",
  supportedLngs: [...SUPPORTED_LANGUAGES],
  ns: Object.keys(en),
  defaultNS: "app",
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
});

export default i18n;
