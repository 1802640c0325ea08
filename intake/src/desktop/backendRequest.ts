// `BackendRequest`: the one road of the web application's own back-end requests. In the host the
// authorisation comes only from the host's stored sign-in (asked before every request and before a
// resend, never cached here); browser credentials are never sent. One forced refresh and one resend
// follow a 401.
import i18n from "../i18n";
import { hostBackendBaseUrl, isDesktopHost } from "./host";
import { rootLogger } from "./logger";

function withTrailingSlash(base: string): string {
  return base.endsWith("/") ? base : `${base}/`;
}

/** The build's back-end base address (VITE_LUMENOOK_BACKEND_URL), for a page outside the host. */
export const BUILD_BACKEND_BASE_URL = withTrailingSlash(
  (import.meta.env.VITE_LUMENOOK_BACKEND_URL as string | undefined) ?? "https://api.lumenook.com/",
);

/**
 * The back-end base address: in the host the host's own, so that the page and the host always speak
 * to the same back end (the host has already refused an address that is neither https nor plain http
 * to a loopback host); elsewhere the build's.
 */
export function backendBaseUrl(): string {
  const fromHost = hostBackendBaseUrl();
  return fromHost === undefined ? BUILD_BACKEND_BASE_URL : withTrailingSlash(fromHost);
}

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code?: string,
    readonly content?: unknown,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export type Method = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

export interface BackendRequestOptions {
  method?: Method;
  query?: Record<string, string | number | boolean | undefined | null>;
  /** A JSON body. */
  json?: unknown;
  /** A multipart body. */
  form?: FormData;
  /** False: a failed answer logs no error line. */
  logErrors?: boolean;
  baseUrl?: string;
}

let tokenModule: Promise<typeof import("./desktopToken")> | undefined;
function signInModule() {
  tokenModule ??= import("./desktopToken");
  return tokenModule;
}

async function hostToken(): Promise<string | undefined> {
  if (!isDesktopHost()) return undefined;
  return (await signInModule()).accessTokenForRequest();
}

export function backendUrl(path: string, query?: BackendRequestOptions["query"], baseUrl = backendBaseUrl()): string {
  const url = new URL(path.replace(/^\//, ""), withTrailingSlash(baseUrl));
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value !== undefined && value !== null) url.searchParams.set(key, String(value));
  }
  return url.toString();
}

async function send(url: string, options: BackendRequestOptions): Promise<Response> {
  const headers: Record<string, string> = { "X-User-Language": i18n.language || "en" };
  const token = await hostToken();
  if (token !== undefined) headers.Authorization = `Bearer ${token}`;
  let body: BodyInit | undefined;
  if (options.form !== undefined) body = options.form;
  else if (options.json !== undefined) {
    headers["Content-Type"] = "application/json";
    body = JSON.stringify(options.json);
  }
  return fetch(url, { method: options.method ?? "GET", headers, body, credentials: "omit" });
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text.length === 0) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function member(value: unknown, key: string): unknown {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function failureMessage(body: unknown, status: number): string {
  for (const key of ["detail", "message"]) {
    const text = member(body, key);
    if (typeof text === "string" && text.length > 0) return text;
  }
  return `Request failed with status ${status}`;
}

/** Sends one request; answers the body's `content` (or the whole body when it has none). */
export async function backendRequest<T>(path: string, options: BackendRequestOptions = {}): Promise<T> {
  const url = backendUrl(path, options.query, options.baseUrl);
  const method = options.method ?? "GET";
  rootLogger.info(`[Request] ${method}${options.form !== undefined ? " (multipart)" : ""}: ${url}`);
  let response = await send(url, options);
  if (response.status === 401 && isDesktopHost() && (await (await signInModule()).forceRefreshForRequest())) {
    rootLogger.info(`[Request] retrying after token refresh: ${url}`);
    response = await send(url, options);
  }
  const body = await readBody(response);
  if (!response.ok) {
    const message = failureMessage(body, response.status);
    if (options.logErrors !== false) rootLogger.error(`[Request] "${url}" ${response.status}: ${message}`);
    const code = member(body, "code");
    throw new ApiError(message, response.status, typeof code === "string" ? code : undefined, member(body, "content"));
  }
  const content = member(body, "content");
  return (content !== undefined ? content : body) as T;
}

/**
 * A back-end socket address: the base with its web scheme turned into the socket scheme, and
 * "?token=" with the host's token when there is one. The address carries the token: never log it.
 */
export async function backendSocketUrl(socketPath: string, baseUrl = backendBaseUrl()): Promise<string> {
  const url = new URL(socketPath.replace(/^\//, ""), withTrailingSlash(baseUrl));
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  const token = await hostToken();
  if (token !== undefined) url.search = `?token=${encodeURIComponent(token)}`;
  return url.toString();
}

export const jobSocketPath = (jobId: string) => `ws/jobs/${jobId}/`;
export const organizerSocketPath = (organizerId: string) => `ws/organizer/${organizerId}/`;
