// "/login": password sign-in through the host, the business picker, the e-mail verification step and
// the browser hand-off, which waits for the browser with a way to cancel.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Icon } from "../../ui/Icon";
import { cancelGoogleSignIn, chooseBusiness, emailVerified, signInWithGoogle, signInWithPassword, useSession } from "../session";

function Centered({ children }: { children: ReactNode }) {
  return (
    <div style={{ minHeight: "100vh", display: "grid", placeItems: "center", padding: 24 }}>
      <div style={{ width: "100%", maxWidth: 380, display: "grid", gap: 16, justifyItems: "center" }}>
        <span className="lk-brand" style={{ padding: 0 }}><span className="lk-brand-mark"><Icon name="file" size={16} /></span>Lumenook</span>
        {children}
      </div>
    </div>
  );
}

const card = { width: "100%", padding: 24, gap: 14 } as const;

export function LoginPage() {
  const { t } = useTranslation("app");
  const { t: tp } = useTranslation("pages");
  const { state, error, busy, googleWaiting } = useSession();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const failure = error && <p role="alert" className="lk-alert">{error}</p>;

  if (state.step === "pickBusiness") {
    return (
      <Centered>
        <section className="lk-card" style={card} data-page="business-picker">
          <h1 style={{ fontSize: "var(--lk-text-xl)" }}>{t("signIn.businessTitle")}</h1>
          {state.businesses.map((business) => (
            <button key={business.slug} type="button" data-business={business.slug} disabled={busy}
              style={{ justifyContent: "space-between" }} onClick={() => void chooseBusiness(business.slug)}>
              {business.name}<Icon name="forward" />
            </button>
          ))}
          {failure}
        </section>
      </Centered>
    );
  }

  if (state.step === "verifyEmail") {
    return (
      <Centered>
        <form className="lk-card" style={card} data-page="verify-email" onSubmit={(e) => {
          e.preventDefault();
          if (code.trim().length > 0) void emailVerified();
        }}>
          <h1 style={{ fontSize: "var(--lk-text-xl)" }}>{t("signIn.verifyTitle")}</h1>
          <p className="lk-muted">{t("signIn.verifyText", { email: state.email })}</p>
          <label className="lk-field">{t("signIn.verifyCode")}
            <input value={code} onChange={(e) => setCode(e.target.value)} autoComplete="one-time-code" />
          </label>
          <button type="submit" className="lk-primary" disabled={busy}>{t("signIn.verifySubmit")}</button>
          {failure}
        </form>
      </Centered>
    );
  }

  if (googleWaiting) {
    return (
      <Centered>
        <section className="lk-card" style={{ ...card, justifyItems: "center", textAlign: "center" }} data-page="login" data-google-wait role="status">
          <span className="lk-empty-icon"><Icon name="open" size={22} /></span>
          <h1 style={{ fontSize: "var(--lk-text-xl)" }}>{tp("signIn.googleWaitTitle")}</h1>
          <p className="lk-muted">{tp("signIn.googleWaitText")}</p>
          <button type="button" onClick={cancelGoogleSignIn}>{tp("signIn.googleCancel")}</button>
        </section>
      </Centered>
    );
  }

  return (
    <Centered>
      <form className="lk-card" style={card} data-page="login" onSubmit={(e) => {
        e.preventDefault();
        void signInWithPassword(email, password);
      }}>
        <h1 style={{ fontSize: "var(--lk-text-xl)" }}>{t("signIn.title")}</h1>
        <label className="lk-field">{t("signIn.email")}
          <input name="email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} autoComplete="username" required />
        </label>
        <label className="lk-field">{t("signIn.password")}
          <input name="password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoComplete="current-password" required />
        </label>
        <button type="submit" className="lk-primary" disabled={busy}>{t("signIn.submit")}</button>
        <span className="lk-inline lk-muted lk-small-text" style={{ justifyContent: "center" }}>{tp("signIn.or")}</span>
        <button type="button" disabled={busy} onClick={() => void signInWithGoogle()}>{t("signIn.google")}</button>
        {failure}
      </form>
    </Centered>
  );
}
