import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, backendRequest, backendSocketUrl } from "./backendRequest";
import { setLogSink, type LogLine } from "./logger";
import { FakeHost, FakeHostRejection } from "../testing/fakeHost";

interface Sent {
  url: string;
  headers: Record<string, string>;
  credentials: RequestCredentials | undefined;
}

function fetchAnswering(statuses: number[], sent: Sent[]) {
  return vi.fn(async (url: string, init: RequestInit) => {
    sent.push({ url, headers: { ...(init.headers as Record<string, string>) }, credentials: init.credentials });
    const status = statuses.shift() ?? 200;
    const body = status === 200 ? { content: { ok: true } } : { detail: "Invalid or expired token" };
    return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
  });
}

let uninstall: () => void = () => {};
const lines: LogLine[] = [];

beforeEach(() => {
  lines.length = 0;
  setLogSink((line) => lines.push(line));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  uninstall();
  setLogSink(undefined);
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("token path", () => {
  it("without a sign-in the request carries no Authorization and a 401 is final after one failed refresh", async () => {
    const host = new FakeHost({ label: "main" })
      .fail("get_access_token", { kind: "Auth", message: "Not signed in" })
      .fail("force_refresh_access_token", { kind: "Auth", message: "Not signed in" });
    uninstall = host.install();
    const sent: Sent[] = [];
    vi.stubGlobal("fetch", fetchAnswering([401], sent));

    const failure = await backendRequest("api/auth/token/check/").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).status).toBe(401);
    expect(sent).toHaveLength(1);
    expect(sent[0].headers.Authorization).toBeUndefined();
    expect(sent[0].credentials).toBe("omit");
    expect(host.callsOf("force_refresh_access_token")).toHaveLength(1);
  });

  it("one refresh, one resend with the new token; a second 401 is returned without a third attempt", async () => {
    let token = "old";
    const host = new FakeHost({ label: "main" })
      .handle("get_access_token", () => token)
      .handle("force_refresh_access_token", () => (token = "new"));
    uninstall = host.install();
    const sent: Sent[] = [];
    vi.stubGlobal("fetch", fetchAnswering([401, 401], sent));

    const failure = await backendRequest("api/support/logs/", { method: "POST", json: {} }).catch((e: unknown) => e);
    expect((failure as ApiError).status).toBe(401);
    expect((failure as ApiError).message).toBe("Invalid or expired token");
    expect(sent.map((s) => s.headers.Authorization)).toEqual(["Bearer old", "Bearer new"]);
    expect(sent[0].headers["Content-Type"]).toBe("application/json");
    expect(host.callsOf("get_access_token")).toHaveLength(2);
    expect(host.callsOf("force_refresh_access_token")).toHaveLength(1);
    expect(lines.map((l) => l.message)).toContain(`[Request] retrying after token refresh: ${sent[0].url}`);
  });

  it("a refresh that answers after 10 s leaves the 401 standing", async () => {
    vi.useFakeTimers();
    const host = new FakeHost({ label: "main" })
      .answer("get_access_token", "tok")
      .handle("force_refresh_access_token", () => new Promise((resolve) => setTimeout(() => resolve("late"), 20_000)));
    uninstall = host.install();
    const sent: Sent[] = [];
    vi.stubGlobal("fetch", fetchAnswering([401], sent));
    const request = backendRequest("api/x/").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(10_001);
    expect(((await request) as ApiError).status).toBe(401);
    expect(sent).toHaveLength(1);
  });

  it("a host that does not answer the token in 4 s lets the request go without it", async () => {
    vi.useFakeTimers();
    uninstall = new FakeHost({ label: "main" }).handle("get_access_token", () => new Promise(() => {})).install();
    const sent: Sent[] = [];
    vi.stubGlobal("fetch", fetchAnswering([200], sent));
    const request = backendRequest<{ ok: boolean }>("api/x/");
    await vi.advanceTimersByTimeAsync(4_001);
    await expect(request).resolves.toEqual({ ok: true });
    expect(sent[0].headers.Authorization).toBeUndefined();
  });

  it("failed answers carry detail, else message, else the status text, with code and content", async () => {
    uninstall = new FakeHost({ label: "main" }).answer("get_access_token", "t").install();
    const answers = [
      { status: 400, body: { message: "Bad", code: "bad_input", content: { field: "x" } } },
      { status: 503, body: {} },
    ];
    vi.stubGlobal("fetch", async () => {
      const next = answers.shift()!;
      return new Response(JSON.stringify(next.body), { status: next.status });
    });
    const first = (await backendRequest("a/").catch((e: unknown) => e)) as ApiError;
    expect([first.message, first.code, first.content, first.status]).toEqual(["Bad", "bad_input", { field: "x" }, 400]);
    const second = (await backendRequest("b/", { logErrors: false }).catch((e: unknown) => e)) as ApiError;
    expect(second.message).toBe("Request failed with status 503");
    expect(lines.filter((l) => l.level === "error")).toHaveLength(1);
  });
});

describe("base address", () => {
  it.each([
    ["the host's own address, without its trailing slash", "http://127.0.0.1:41234", "http://127.0.0.1:41234/api/x/", "ws://127.0.0.1:41234/ws/jobs/7/"],
    ["the host's production address", "https://api.lumenook.com", "https://api.lumenook.com/api/x/", "wss://api.lumenook.com/ws/jobs/7/"],
    ["a host that gives none: the build's", undefined, "https://api.lumenook.com/api/x/", "wss://api.lumenook.com/ws/jobs/7/"],
  ])("%s", async (_name, backendBaseUrl, request, socket) => {
    uninstall = new FakeHost({ label: "main", backendBaseUrl }).fail("get_access_token", new FakeHostRejection("none")).install();
    const sent: Sent[] = [];
    vi.stubGlobal("fetch", fetchAnswering([200], sent));
    await backendRequest("api/x/");
    expect(sent[0].url).toBe(request);
    await expect(backendSocketUrl("ws/jobs/7/")).resolves.toBe(socket);
  });
});

describe("socket address", () => {
  it.each([
    ["https://api.example/", "tok en", "wss://api.example/ws/jobs/7/?token=tok%20en"],
    ["http://127.0.0.1:8000", undefined, "ws://127.0.0.1:8000/ws/jobs/7/"],
  ])("%s with token %s", async (base, token, expected) => {
    const host = new FakeHost({ label: "main" });
    if (token === undefined) host.fail("get_access_token", new FakeHostRejection("none"));
    else host.answer("get_access_token", token);
    uninstall = host.install();
    await expect(backendSocketUrl("ws/jobs/7/", base)).resolves.toBe(expected);
  });
});
