// "/pro/home".
import { useTranslation } from "react-i18next";
import { useSession } from "../session";

export function HomePage() {
  const { t } = useTranslation("app");
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  return (
    <section data-page="home">
      <h1 style={{ fontSize: 22 }}>{t("home.title")}{user?.firstName ? `, ${user.firstName}` : ""}</h1>
      <p>{t("home.text")}</p>
    </section>
  );
}
