import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogSink } from "../desktop/logger";
import { FakeHost } from "../testing/fakeHost";
import { cancelGoogleSignIn, signInWithGoogle, signInWithPassword, useSession } from "./session";

let uninstall = () => {};
const USER = { id: 7, email: "pat@example.com" };
const STORE_TEXT = "Secret Service store failed: Cannot autolaunch D-Bus without X11 $DISPLAY";

beforeEach(() => {
  setLogSink(() => {});
  useSession.setState({ state: { step: "signedOut" }, error: null, busy: false, googleWaiting: false });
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

describe("Google sign-in in the browser", () => {
  // A host whose hand-off answers only when the test says so.
  function handOffHost() {
    let finish: (answer: unknown) => void = () => {};
    let fail: (error: unknown) => void = () => {};
    const host = new FakeHost({ label: "main", backendBaseUrl: "http://127.0.0.1:5000" })
      .answer("get_access_token", "tok")
      .fail("force_refresh_access_token", { kind: "Auth", message: "Not authenticated" })
      .handle("desktop_google_login", () => new Promise((resolve, reject) => {
        finish = resolve;
        fail = reject;
      }))
      .answer("desktop_login", { result: "Authenticated", authState: {} })
      .answer("desktop_logout", null);
    uninstall = host.install();
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: { authenticated: true, user: USER } }), { status: 200 })));
    return { host, finish: (answer: unknown) => finish(answer), fail: (error: unknown) => fail(error) };
  }

  it("waits for the browser, then signs in", async () => {
    const handOff = handOffHost();
    const attempt = signInWithGoogle();
    await vi.waitFor(() => expect(handOff.host.callsOf("desktop_google_login")).toHaveLength(1));
    expect(useSession.getState()).toMatchObject({ googleWaiting: true, busy: true });
    handOff.finish({ result: "Authenticated", authState: {} });
    await attempt;
    expect(useSession.getState()).toMatchObject({ googleWaiting: false, busy: false, state: { step: "signedIn" } });
  });

  it.each<[string, (handOff: ReturnType<typeof handOffHost>) => Promise<void>, number]>([
    ["a cancelled hand-off that completes later is signed out again", async () => {}, 1],
    ["a password sign-in after the cancel is kept", async () => signInWithPassword("pat@example.com", "pw"), 0],
  ])("%s", async (_name, meanwhile, logouts) => {
    const handOff = handOffHost();
    const attempt = signInWithGoogle();
    await vi.waitFor(() => expect(handOff.host.callsOf("desktop_google_login")).toHaveLength(1));
    cancelGoogleSignIn();
    expect(useSession.getState()).toMatchObject({ googleWaiting: false, busy: false, error: null, state: { step: "signedOut" } });
    await meanwhile(handOff);
    handOff.finish({ result: "Authenticated", authState: {} });
    await attempt;
    expect(handOff.host.callsOf("desktop_logout")).toHaveLength(logouts);
    expect(useSession.getState().state.step).toBe(logouts === 1 ? "signedOut" : "signedIn");
  });

  it("a cancelled hand-off that fails later shows nothing", async () => {
    const handOff = handOffHost();
    const attempt = signInWithGoogle();
    await vi.waitFor(() => expect(handOff.host.callsOf("desktop_google_login")).toHaveLength(1));
    cancelGoogleSignIn();
    handOff.fail({ kind: "Auth", message: "timed out" });
    await attempt;
    expect(useSession.getState()).toMatchObject({ error: null, busy: false, state: { step: "signedOut" } });
    expect(handOff.host.callsOf("desktop_logout")).toHaveLength(0);
  });
});
