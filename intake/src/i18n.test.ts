import { describe, expect, it } from "vitest";
import i18n, { chooseLanguage, languageReady } from "./i18n";
import { es } from "./i18n/es";
import { ptBR } from "./i18n/pt-BR";

describe("language catalogues", () => {
  it("hold only English until another language is chosen, and a choice overtaken while it loads is not shown", async () => {
    await languageReady;
    expect(i18n.language).toBe("en");
    expect(i18n.hasResourceBundle("es", "app")).toBe(false);
    expect(i18n.hasResourceBundle("pt-BR", "app")).toBe(false);

    // Portuguese still loading when English is chosen again: the window stays in English.
    const overtaken = chooseLanguage("pt-BR");
    await chooseLanguage("en");
    await overtaken;
    expect(i18n.language).toBe("en");

    await chooseLanguage("pt-BR");
    expect(i18n.language).toBe("pt-BR");
    expect(i18n.t("app:signIn.submit")).toBe(ptBR.app.signIn.submit);

    await chooseLanguage("es");
    expect(i18n.t("app:signIn.submit")).toBe(es.app.signIn.submit);
    await chooseLanguage("en");
  });
});
