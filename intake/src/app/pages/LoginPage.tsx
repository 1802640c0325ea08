// "/login": password sign-in through the host, the business picker, the e-mail verification step and
// the browser hand-off.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { chooseBusiness, emailVerified, signInWithGoogle, signInWithPassword, useSession } from "../session";

const card = { maxWidth: 360, margin: "12vh auto", padding: 24, display: "grid", gap: 12, font: "14px system-ui, sans-serif" } as const;

export function LoginPage() {
  const { t } = useTranslation("app");
  const { state, error, busy } = useSession();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");

  if (state.step === "pickBusiness") {
    return (
      <section style={card} data-page="business-picker">
        <h1 style={{ fontSize: 20 }}>{t("signIn.businessTitle")}</h1>
        {state.businesses.map((business) => (
          <button key={business.slug} type="button" data-business={business.slug} disabled={busy}
            onClick={() => void chooseBusiness(business.slug)}>
            {business.name}
          </button>
        ))}
        {error && <p role="alert">{error}</p>}
      </section>
    );
  }

  if (state.step === "verifyEmail") {
    return (
      <form style={card} data-page="verify-email" onSubmit={(e) => {
        e.preventDefault();
        if (code.trim().length > 0) void emailVerified();
      }}>
        <h1 style={{ fontSize: 20 }}>{t("signIn.verifyTitle")}</h1>
        <p>{t("signIn.verifyText", { email: state.email })}</p>
        <label>{t("signIn.verifyCode")} <input value={code} onChange={(e) => setCode(e.target.value)} autoComplete="one-time-code" /></label>
        <button type="submit" disabled={busy}>{t("signIn.verifySubmit")}</button>
        {error && <p role="alert">{error}</p>}
      </form>
    );
  }

  return (
    <form style={card} data-page="login" onSubmit={(e) => {
      e.preventDefault();
      void signInWithPassword(email, password);
    }}>
      <h1 style={{ fontSize: 20 }}>{t("signIn.title")}</h1>
      <label style={{ display: "grid", gap: 4 }}>{t("signIn.email")}
        <input name="email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} autoComplete="username" required />
      </label>
      <label style={{ display: "grid", gap: 4 }}>{t("signIn.password")}
        <input name="password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoComplete="current-password" required />
      </label>
      <button type="submit" disabled={busy}>{t("signIn.submit")}</button>
      <button type="button" disabled={busy} onClick={() => void signInWithGoogle()}>{t("signIn.google")}</button>
      {error && <p role="alert">{error}</p>}
    </form>
  );
}
