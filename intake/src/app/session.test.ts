import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogSink } from "../desktop/logger";
import { FakeHost } from "../testing/fakeHost";
import { signInWithPassword, useSession } from "./session";

let uninstall = () => {};
const USER = { id: 7, email: "pat@example.com" };
const STORE_TEXT = "Secret Service store failed: Cannot autolaunch D-Bus without X11 $DISPLAY";

beforeEach(() => {
  setLogSink(() => {});
  useSession.setState({ state: { step: "signedOut" }, error: null, busy: false });
});

afterEach(() => {
  uninstall();
  setLogSink(undefined);
  vi.unstubAllGlobals();
});

describe("password sign-in", () => {
  it.each<[string, { login?: unknown; check?: () => Promise<Response> }, string | null]>([
    ["a refused password", { login: { kind: "Auth", message: "Invalid credentials" } }, "Invalid email or password"],
    ["a sign-in the credential store could not keep", { login: { kind: "Store", message: STORE_TEXT } },
      "Lumenook couldn't save your sign-in on this computer, so you are not signed in. Start a keyring that offers the Secret Service " +
      `(for example GNOME Keyring) in your desktop session and unlock it, then sign in again. (The credential store said: ${STORE_TEXT})`],
    ["a host that could not reach the back end", { login: { kind: "Network", message: "Connection refused" } },
      "Lumenook couldn't reach the network. Connection refused"],
    ["a follow-up check that never got an answer", { check: () => Promise.reject(new TypeError("Failed to fetch")) },
      "You were signed in, but this window couldn't reach the Lumenook server at http://127.0.0.1:5000/. Check the connection, then sign in again."],
    ["a follow-up check the back end refused", { check: async () => new Response(JSON.stringify({ detail: "Token not valid" }), { status: 401 }) },
      "You were signed in, but the Lumenook server didn't accept the new session (401: Token not valid). Sign in again; if it keeps happening, contact support."],
    ["a follow-up check that confirms nobody", { check: async () => new Response(JSON.stringify({ content: { authenticated: false } }), { status: 200 }) },
      "You were signed in, but the Lumenook server didn't confirm your account. Sign in again; if it keeps happening, contact support."],
    ["a confirmed user", {}, null],
  ])("%s", async (_name, { login, check }, error) => {
    const host = new FakeHost({ label: "main", backendBaseUrl: "http://127.0.0.1:5000" })
      .answer("get_access_token", "tok")
      .fail("force_refresh_access_token", { kind: "Auth", message: "Not authenticated" });
    if (login === undefined) host.answer("desktop_login", { result: "Authenticated", authState: {} });
    else host.fail("desktop_login", login);
    uninstall = host.install();
    vi.stubGlobal("fetch", vi.fn(check ?? (async () => new Response(JSON.stringify({ content: { authenticated: true, user: USER } }), { status: 200 }))));

    await signInWithPassword("pat@example.com", "pw");
    expect(useSession.getState().error).toBe(error);
    expect(useSession.getState().state.step).toBe(error === null ? "signedIn" : "signedOut");
  });
});
