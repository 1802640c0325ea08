// "/pro/support" (chromeless): the support form. Its ticket carries the desktop diagnostic report:
// system information, the user's screenshots, then the report's screenshot and logs.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { backendRequest } from "../../desktop/backendRequest";
import { collectDesktopDiagnostics, type DesktopDiagnostics } from "../../desktop/diagnosticsReport";
import { isDesktopHost } from "../../desktop/host";
import { Logger } from "../../desktop/logger";
import { Icon } from "../../ui/Icon";

const log = new Logger("support");

export async function submitSupportTicket(message: string, screenshots: File[]): Promise<void> {
  let report: DesktopDiagnostics = { systemInfo: { platform: "web" }, attachments: [] };
  if (isDesktopHost()) {
    try {
      report = await collectDesktopDiagnostics();
    } catch (error) {
      log.error("Diagnostics collection failed", error);
    }
  }
  const form = new FormData();
  form.append("message", message);
  form.append("system_info", JSON.stringify(report.systemInfo));
  for (const file of screenshots) form.append("screenshots", file, file.name);
  for (const { file, kind } of report.attachments) form.append(kind === "screenshot" ? "screenshots" : "logs", file, file.name);
  await backendRequest("api/support/ticket/", { method: "POST", form });
}

export function SupportPage() {
  const { t } = useTranslation("app");
  const [message, setMessage] = useState("");
  const [files, setFiles] = useState<File[]>([]);
  const [outcome, setOutcome] = useState<"idle" | "sending" | "sent" | "failed">("idle");
  return (
    <form data-page="support" className="lk-page" style={{ maxWidth: 640 }}
      onSubmit={(e) => {
        e.preventDefault();
        setOutcome("sending");
        submitSupportTicket(message, files).then(() => setOutcome("sent"), () => setOutcome("failed"));
      }}>
      <h1>{t("support.title")}</h1>
      <div className="lk-card">
        <label className="lk-field">{t("support.message")}
          <textarea name="message" rows={6} value={message} onChange={(e) => setMessage(e.target.value)} required />
        </label>
        <label className="lk-field">{t("support.screenshots")}
          <input type="file" accept="image/*" multiple onChange={(e) => setFiles([...(e.target.files ?? [])])} />
        </label>
        <p className="lk-inline" style={{ alignItems: "start", flexWrap: "nowrap" }}>
          <Icon name="checkCircle" size={18} style={{ color: "var(--lk-green)" }} />
          <span><strong>{t("support.attached")}</strong><br /><span className="lk-muted">{t("support.attachedText")}</span></span>
        </p>
        <div><button type="submit" className="lk-primary" disabled={outcome === "sending"}>{t("support.submit")}</button></div>
        {outcome === "sent" && <p role="status">{t("support.sent")}</p>}
        {outcome === "failed" && <p role="alert" className="lk-alert">{t("support.failed")}</p>}
      </div>
    </form>
  );
}
