// The page's sign-in state in the desktop build: signed in exactly when the back end confirms the
// user the host's token belongs to. The e-mail and password of an attempt live only in memory until
// it completes.
import { create } from "zustand";
import { ApiError, backendBaseUrl, backendRequest } from "../desktop/backendRequest";
import { isWindowsPlatform } from "../desktop/browserCommands";
import { commandErrorText, isCommandError } from "../desktop/commands";
import { desktopGoogleLogin, desktopLogin, desktopLogout, type Business } from "../desktop/desktopToken";
import { rootLogger } from "../desktop/logger";
import i18n, { useLanguagePreference } from "../i18n";

export interface SessionUser {
  id: string | number;
  email: string;
  firstName?: string;
  lastName?: string;
  userType?: string;
  business?: { slug: string; name: string } | null;
}

export type SessionStep =
  | { step: "checking" }
  | { step: "signedOut" }
  | { step: "pickBusiness"; businesses: Business[] }
  | { step: "verifyEmail"; email: string }
  | { step: "signedIn"; user: SessionUser };

interface SessionStore {
  state: SessionStep;
  error: string | null;
  busy: boolean;
  /** The Google hand-off is open in the system browser and the page waits for it. */
  googleWaiting: boolean;
}

export const useSession = create<SessionStore>(() => ({ state: { step: "checking" }, error: null, busy: false, googleWaiting: false }));

// Page memory only, cleared when the attempt completes.
let remembered: { email: string; password: string } | null = null;

interface TokenCheck {
  authenticated?: boolean;
  user?: SessionUser | null;
}

// The back end's confirmation of the user after the host signed in did not come: its text says why.
class AccountCheckError extends Error {}

async function confirmUser(): Promise<SessionUser> {
  let check: TokenCheck | null;
  try {
    check = await backendRequest<TokenCheck>("api/auth/token/check/");
  } catch (error) {
    // A request that got no answer at all (no connection, or the address blocked) fails before any status.
    if (!(error instanceof ApiError)) throw new AccountCheckError(i18n.t("app:signIn.checkUnreachable", { address: backendBaseUrl() }));
    throw new AccountCheckError(i18n.t("app:signIn.checkRefused", { status: error.status, detail: error.message }));
  }
  if (!check?.authenticated || !check.user) throw new AccountCheckError(i18n.t("app:signIn.checkUnconfirmed"));
  return check.user;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function signedIn(user: SessionUser): void {
  remembered = null;
  useSession.setState({ state: { step: "signedIn", user }, error: null, busy: false, googleWaiting: false });
}

/** At page start: signed in exactly when the user check succeeds. */
export async function restoreSession(): Promise<void> {
  try {
    signedIn(await confirmUser());
  } catch {
    useSession.setState({ state: { step: "signedOut" }, busy: false });
  }
}

async function completeLogin(businessSlug: string | null): Promise<void> {
  if (remembered === null) return;
  const answer = await desktopLogin(remembered.email, remembered.password, businessSlug);
  if (answer.result === "BusinessSelectionRequired") {
    useSession.setState({ state: { step: "pickBusiness", businesses: answer.businesses }, busy: false });
    return;
  }
  if (answer.result === "EmailVerificationRequired") {
    useSession.setState({ state: { step: "verifyEmail", email: answer.email }, busy: false });
    return;
  }
  signedIn(await confirmUser());
}

// Only a refused sign-in shows the fallback (for a password: "Invalid email or password"); a sign-in
// the credential store could not keep, and a failed confirmation by the back end, say so.
function signInFailureText(error: unknown, fallback: string): string {
  if (error instanceof AccountCheckError) return error.message;
  if (!isCommandError(error)) return fallback;
  if (error.kind === "Auth") return fallback;
  if (error.kind === "Store") {
    const fix = i18n.t(isWindowsPlatform() ? "app:signIn.notSavedFixWindows" : "app:signIn.notSavedFixLinux");
    return `${i18n.t("app:signIn.notSaved")} ${fix} ${i18n.t("app:signIn.notSavedDetail", { detail: error.message })}`;
  }
  return commandErrorText(error, fallback);
}

export async function signInWithPassword(email: string, password: string): Promise<void> {
  remembered = { email, password };
  useSession.setState({ error: null, busy: true });
  try {
    await completeLogin(null);
  } catch (error) {
    rootLogger.error("Login failed", errorText(error));
    useSession.setState({ error: signInFailureText(error, i18n.t("app:signIn.invalid")), busy: false });
  }
}

export async function chooseBusiness(slug: string): Promise<void> {
  useSession.setState({ error: null, busy: true });
  try {
    await completeLogin(slug);
  } catch (error) {
    rootLogger.error("Login failed", errorText(error));
    useSession.setState({ error: signInFailureText(error, i18n.t("app:signIn.businessFailed")), busy: false });
  }
}

/** After the e-mail code was accepted: sign in again with the remembered credentials. */
export async function emailVerified(): Promise<void> {
  useSession.setState({ error: null, busy: true });
  try {
    await completeLogin(null);
  } catch (error) {
    rootLogger.error("Login failed", errorText(error));
    useSession.setState({ error: signInFailureText(error, i18n.t("app:signIn.invalid")), busy: false });
  }
}

// Each Google hand-off the page starts; a cancel moves on, so the answer of an abandoned one is known.
let googleAttempt = 0;

export async function signInWithGoogle(): Promise<void> {
  const attempt = ++googleAttempt;
  useSession.setState({ error: null, busy: true, googleWaiting: true });
  try {
    const answer = await desktopGoogleLogin();
    if (attempt !== googleAttempt) {
      await dropAbandonedGoogleSignIn(answer);
      return;
    }
    if (answer?.result !== "Authenticated") throw new Error("Desktop Google sign-in did not complete");
    signedIn(await confirmUser());
  } catch (error) {
    if (attempt !== googleAttempt) return;
    rootLogger.error("Login failed", errorText(error));
    useSession.setState({ error: signInFailureText(error, i18n.t("app:signIn.googleFailed")), busy: false, googleWaiting: false });
  }
}

/** The preparer stops waiting for the browser: the sign-in form is back at once. */
export function cancelGoogleSignIn(): void {
  googleAttempt += 1;
  useSession.setState({ error: null, busy: false, googleWaiting: false });
}

// A hand-off the preparer cancelled that completes after all leaves a sign-in stored in the host that
// the page never took: it is removed again, unless another sign-in has started or ended since.
async function dropAbandonedGoogleSignIn(answer: { result: string } | undefined): Promise<void> {
  if (answer?.result !== "Authenticated") return;
  const { state, busy } = useSession.getState();
  if (state.step !== "signedOut" || busy) return;
  rootLogger.info("Cancelled Google sign-in completed late; signing out again");
  try {
    await desktopLogout();
  } catch (error) {
    rootLogger.warn("Sign-out after a cancelled Google sign-in failed", errorText(error));
  }
}

export async function signOut(): Promise<void> {
  try {
    await desktopLogout();
  } catch {
    // The page forgets the user whatever the host answered.
  }
  remembered = null;
  // The account's page data goes; the language picked at this PC stays.
  const { language } = useLanguagePreference.getState();
  window.localStorage.clear();
  if (language !== null) useLanguagePreference.setState({ language }, true);
  useSession.setState({ state: { step: "signedOut" }, error: null, busy: false });
}
