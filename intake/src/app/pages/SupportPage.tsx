// "/pro/support" (chromeless): the support form. Its ticket carries the desktop diagnostic report:
// system information, the user's screenshots, then the report's screenshot and logs.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { backendRequest } from "../../desktop/backendRequest";
import { collectDesktopDiagnostics, type DesktopDiagnostics } from "../../desktop/diagnosticsReport";
import { isDesktopHost } from "../../desktop/host";
import { Logger } from "../../desktop/logger";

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
    <form data-page="support" style={{ maxWidth: 560, margin: "0 auto", padding: 24, display: "grid", gap: 12,
      font: "14px system-ui, sans-serif" }}
      onSubmit={(e) => {
        e.preventDefault();
        setOutcome("sending");
        submitSupportTicket(message, files).then(() => setOutcome("sent"), () => setOutcome("failed"));
      }}>
      <h1 style={{ fontSize: 22 }}>{t("support.title")}</h1>
      <label style={{ display: "grid", gap: 4 }}>{t("support.message")}
        <textarea name="message" rows={6} value={message} onChange={(e) => setMessage(e.target.value)} required />
      </label>
      <label>{t("support.screenshots")}
        <input type="file" accept="image/*" multiple onChange={(e) => setFiles([...(e.target.files ?? [])])} />
      </label>
      <p><strong>{t("support.attached")}</strong><br />{t("support.attachedText")}</p>
      <button type="submit" disabled={outcome === "sending"}>{t("support.submit")}</button>
      {outcome === "sent" && <p role="status">{t("support.sent")}</p>}
      {outcome === "failed" && <p role="alert">{t("support.failed")}</p>}
    </form>
  );
}
