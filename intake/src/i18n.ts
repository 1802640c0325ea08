// The translation catalogue: English, Spanish and Brazilian Portuguese, English as the fallback; one
// namespace per feature. The language follows the browser until the user picks one in Settings; the
// choice is kept in local storage, so every window of the program starts in it and follows a change.
// English is part of the entry; each other language is a chunk of its own, loaded when a window starts
// in it or changes to it, so that a window does not load three catalogues to show one.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { persistedStore } from "./desktop/drakeDocuments/persisted";
import { en, type Catalogue, type Translation } from "./i18n/en";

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

const LOAD_CATALOGUE: Record<Exclude<Language, "en">, () => Promise<Translation<Catalogue>>> = {
  es: () => import("./i18n/es").then((m) => m.es),
  "pt-BR": () => import("./i18n/pt-BR").then((m) => m.ptBR),
};

const loading = new Map<Language, Promise<void>>();

/** The texts of `language` in the catalogue; a load that failed is tried again at the next call. */
export function loadLanguage(language: Language): Promise<void> {
  if (language === "en") return Promise.resolve();
  let pending = loading.get(language);
  if (!pending) {
    pending = LOAD_CATALOGUE[language]().then((catalogue) => {
      for (const [namespace, texts] of Object.entries(catalogue)) i18n.addResourceBundle(language, namespace, texts, true, true);
    });
    pending.catch(() => loading.delete(language));
    loading.set(language, pending);
  }
  return pending;
}

// The language the window is to show: a later choice wins over one whose texts are still loading.
let wanted: Language = "en";

/** Shows `language` once its texts are here; English stays meanwhile, and when they cannot be had. */
function showLanguage(language: Language): Promise<void> {
  wanted = language;
  return loadLanguage(language).then(
    () => (wanted === language ? i18n.changeLanguage(language).then(() => undefined) : undefined),
    () => undefined,
  );
}

void i18n.use(initReactI18next).init({
  resources: { en },
  lng: "en",
  fallbackLng: "en",
  supportedLngs: [...SUPPORTED_LANGUAGES],
  ns: Object.keys(en),
  defaultNS: "app",
  interpolation: { escapeValue: false },
  initAsync: false,
  returnNull: false,
});

/** Settled once the window shows the language it starts in: the page renders after it, never in English first. */
export const languageReady: Promise<void> = showLanguage(preferredLanguage());

/** Keeps the choice and shows every text of this window in it as soon as its texts are loaded. */
export function chooseLanguage(language: Language): Promise<void> {
  useLanguagePreference.setState({ language });
  return showLanguage(language);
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
    if (!isSupportedLanguage(chosen)) return void showLanguage(browserLanguage());
    useLanguagePreference.setState({ language: chosen });
    void showLanguage(chosen);
  });
}

export default i18n;
