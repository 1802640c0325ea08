// Sign-in and token commands of the host. This family is not guarded: outside the host the call
// itself fails, and nothing is logged here (the callers decide).
import { invoke } from "./host";

export const signInCommandNames = [
  "desktop_login", "desktop_google_login", "desktop_logout", "get_access_token", "force_refresh_access_token",
] as const;

export const ACCESS_TOKEN_WAIT_MS = 4_000;
export const FORCED_REFRESH_WAIT_MS = 10_000;

export interface Business {
  slug: string;
  name: string;
}

export type DesktopLoginResult =
  | { result: "Authenticated"; authState: unknown }
  | { result: "BusinessSelectionRequired"; businesses: Business[] }
  | { result: "EmailVerificationRequired"; email: string };

export const desktopLogin = (email: string, password: string, businessSlug: string | null) =>
  invoke("desktop_login", { credentials: { email, password, businessSlug } }) as Promise<DesktopLoginResult>;
export const desktopGoogleLogin = () => invoke("desktop_google_login") as Promise<{ result: string }>;
export const desktopLogout = () => invoke("desktop_logout");

// The answer of `call` if it is a non-empty text within `ms`; undefined on time-out, failure or an
// empty answer. A late answer is dropped.
async function textWithin(call: () => Promise<unknown>, ms: number): Promise<string | undefined> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<undefined>((resolve) => {
    timer = setTimeout(() => resolve(undefined), ms);
  });
  try {
    const answer = await Promise.race([call().catch(() => undefined), timeout]);
    return typeof answer === "string" && answer.length > 0 ? answer : undefined;
  } finally {
    clearTimeout(timer);
  }
}

/** The host's current access token, asked afresh every time; undefined when there is none in time. */
export const accessTokenForRequest = () => textWithin(() => invoke("get_access_token"), ACCESS_TOKEN_WAIT_MS);

/** Whether the host refreshed the token in time. */
export async function forceRefreshForRequest(): Promise<boolean> {
  return (await textWithin(() => invoke("force_refresh_access_token"), FORCED_REFRESH_WAIT_MS)) !== undefined;
}
