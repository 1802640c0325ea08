import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import i18n, { LANGUAGE_STORAGE_KEY, chooseLanguage, useLanguagePreference } from "../../i18n";
import { setLogSink } from "../../desktop/logger";
import { SETTINGS } from "../../testing/documentDropFixtures";
import { FakeHost } from "../../testing/fakeHost";
import { click, flush, renderView, unmountAll } from "../../testing/render";
import { signOut } from "../session";
import { GeneralSettings } from "./GeneralSettings";

let uninstall = () => {};

function install(host: FakeHost): FakeHost {
  uninstall = host.install();
  return host;
}

// Host commands go through wrapper modules loaded on first use: wait for the page to catch up.
const settled = (check: () => void) => vi.waitFor(async () => {
  await flush();
  check();
});

const storedLanguage = () => JSON.parse(window.localStorage.getItem(LANGUAGE_STORAGE_KEY) ?? "null");

beforeEach(() => {
  setLogSink(() => {});
  window.localStorage.clear();
  useLanguagePreference.setState({ language: null }, true);
  void i18n.changeLanguage("en");
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  uninstall = () => {};
});

describe("language choice", () => {
  it("applies at once, is kept as a page store and outlives signing out", async () => {
    install(new FakeHost({ label: "main" }).answer("get_document_drop_settings", SETTINGS).answer("desktop_logout", null));
    const view = await renderView(<GeneralSettings />);
    await flush();
    const select = view.container.querySelector<HTMLSelectElement>('[data-setting="language"] select')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["English", "Español", "Português (Brasil)"]);
    await act(async () => {
      select.value = "pt-BR";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settled(() => expect(i18n.language).toBe("pt-BR"));
    expect(view.container.textContent).toContain("Idioma");
    expect(storedLanguage()).toEqual({ state: { language: "pt-BR" }, version: 1 });

    window.localStorage.setItem("lk-drake-portals", "{}");
    await signOut();
    expect(window.localStorage.getItem("lk-drake-portals")).toBeNull();
    expect(storedLanguage()).toEqual({ state: { language: "pt-BR" }, version: 1 });
  });

  it.each([
    ["a supported language is followed", JSON.stringify({ state: { language: "es" }, version: 1 }), "es"],
    ["an unknown language falls back to the browser's", JSON.stringify({ state: { language: "fr" }, version: 1 }), "en"],
    ["an unreadable value falls back to the browser's", "{not json", "en"],
  ])("a change made in another window: %s", async (_, newValue, shown) => {
    await chooseLanguage("pt-BR");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: LANGUAGE_STORAGE_KEY, newValue }));
    });
    await settled(() => expect(i18n.language).toBe(shown));
  });
});

describe("start at sign-in", () => {
  const autostart = (container: HTMLElement) => container.querySelector<HTMLInputElement>('[data-setting="autostart"] input[role="switch"]')!;

  it.each([
    ["off turns watching on with start at sign-in", false, "enable_document_drop_monitoring",
      { request: { retentionPreference: "keep_local", enableAutostart: true } }],
    ["on turns watching, and with it start at sign-in, off", true, "disable_document_drop_monitoring", { request: {} }],
  ])("%s", async (_, enabled, command, args) => {
    const host = install(new FakeHost({ label: "main" })
      .answer("get_document_drop_settings", { ...SETTINGS, autostartEnabled: enabled })
      .answer(command, null));
    const view = await renderView(<GeneralSettings />);
    await settled(() => expect(autostart(view.container).disabled).toBe(false));
    expect(autostart(view.container).checked).toBe(enabled);
    await click(autostart(view.container));
    await settled(() => expect(host.callsOf("get_document_drop_settings").length).toBe(2));
    expect(host.callsOf(command).map((c) => c.args)).toEqual([args]);
  });

  it("a refused change says so and leaves the switch as the host reports it", async () => {
    install(new FakeHost({ label: "main" })
      .answer("get_document_drop_settings", { ...SETTINGS, autostartEnabled: false })
      .fail("enable_document_drop_monitoring", { kind: "Internal", message: "Unable to enable Lumenook Desktop autostart" }));
    const view = await renderView(<GeneralSettings />);
    await settled(() => expect(autostart(view.container).disabled).toBe(false));
    await click(autostart(view.container));
    await settled(() => expect(view.container.querySelector('[role="alert"]')?.textContent).toContain("Could not turn on starting at sign-in"));
    expect(autostart(view.container).checked).toBe(false);
  });

  it("outside the desktop program the switch is off and disabled, and says where it works", async () => {
    const view = await renderView(<GeneralSettings />);
    await flush();
    expect(autostart(view.container).disabled).toBe(true);
    expect(view.container.textContent).toContain("Available in the Lumenook Desktop app.");
  });
});
