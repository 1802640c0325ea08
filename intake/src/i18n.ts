// The translation catalogue: English, Spanish and Brazilian Portuguese, English as the fallback; one
// namespace per feature. The language follows the browser until the user picks one in Settings; the
// choice is kept in local storage, so every window of the program starts in it and follows a change.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { persistedStore } from "./desktop/drakeDocuments/persisted";
import { en } from "./i18n/en";
import { es } from "./i18n/es";
import { ptBR } from "./i18n/pt-BR";

export const SUPPORTED_LANGUAGES = ["en", "es", "pt-BR"] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

export const LANGUAGE_STORAGE_KEY = "lk-language";

export const isSupportedLanguage = (value: unknown): value is Language =>
  typeof value === "string" && (SUPPORTED_LANGUAGES as readonly string[]).includes(value);

/** The language picked in Settings; null while the browser's language is followed. */
export const useLanguagePreference = persistedStore<{ language: Language | null }>(LANGUAGE_STORAGE_KEY, { language: null }, ["language"]);

function browserLanguage(): Language {
  const wanted = typeof navigator === "undefined" ? "en" : navigator.language;
  if (wanted.toLowerCase().startsWith("pt")) return "pt-BR";
  if (wanted.toLowerCase().startsWith("es")) return "es";
  return "en";
}

function preferredLanguage(): Language {
  const chosen = useLanguagePreference.getState().language;
  return isSupportedLanguage(chosen) ? chosen : browserLanguage();
}

void i18n.use(initReactI18next).init({
  resources: { en, es, "pt-BR": ptBR },
  lng: preferredLanguage(),
  fallbackLng: "en",
  supportedLngs: [...SUPPORTED_LANGUAGES],
  ns: Object.keys(en),
  defaultNS: "app",
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
});

/** Keeps the choice and shows every text of this window in it at once. */
export function chooseLanguage(language: Language): void {
  useLanguagePreference.setState({ language });
  void i18n.changeLanguage(language);
}

// Another window of the program changed the choice: follow it. Storing the same text again raises no
// event in the other windows, so the windows never echo a change back and forth.
if (typeof window !== "undefined") {
  window.addEventListener("storage", (event) => {
    if (event.key !== LANGUAGE_STORAGE_KEY) return;
    let chosen: unknown = null;
    try {
      chosen = (JSON.parse(event.newValue ?? "null") as { state?: { language?: unknown } } | null)?.state?.language;
    } catch {
      // An unreadable value leaves the browser's language.
    }
    if (!isSupportedLanguage(chosen)) return void i18n.changeLanguage(browserLanguage());
    useLanguagePreference.setState({ language: chosen });
    void i18n.changeLanguage(chosen);
  });
}

export default i18n;
