// Pieces shared by the Document Drop screens: the frame's context, a call's running flag, dialogs,
// the sign-in prompt, status pills, file icons, the attention panel and the PDF password dialog.
import { createContext, useContext, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { openLumenookDropFolder } from "../../desktop/browserCommands";
import {
  attentionPanelOf,
  fileKindOf,
  type PanelAction,
} from "../../desktop/documentDrop/documentDropModel";
import {
  dismissLoginPrompt,
  openDocumentDropLogin,
  showDocumentDropWindow,
} from "../../desktop/documentDrop/documentDropWindowCommands";
import type {
  DocumentDropActiveTenantContext,
  DocumentDropWindowTarget,
  TraySnapshot,
} from "../../desktop/documentDrop/documentDropWindowSchemas";
import { Icon } from "../../ui/Icon";

// The shared stylesheet's tokens, so this window follows the others (and their dark theme).
export const COLORS = {
  brand: "var(--lk-brand)", link: "var(--lk-link)", success: "var(--lk-green)", warning: "var(--lk-amber)", error: "var(--lk-red)", muted: "var(--lk-muted)",
  border: "var(--lk-border)",
};

export interface FrameValue {
  target: DocumentDropWindowTarget | undefined;
  snapshot: TraySnapshot;
  tenant: DocumentDropActiveTenantContext | undefined;
  scope: string;
  pendingArrival: string | undefined;
  setPendingArrival(id: string | undefined): void;
}

export const FrameContext = createContext<FrameValue>({
  target: undefined,
  snapshot: { pendingReviewCount: 0, needsAttention: false, monitoring: "disabled", enabled: false },
  tenant: undefined,
  scope: "signed-out",
  pendingArrival: undefined,
  setPendingArrival: () => {},
});
export const useFrame = () => useContext(FrameContext);

/** Every in-view move: the host answers with the window-target event, which shows the new screen. */
export function navigateTo(target: DocumentDropWindowTarget): void {
  showDocumentDropWindow(target, "explicit").catch(() => {
    // logged by the wrapper; the screen stays
  });
}

/**
 * A call's running flag. `run` answers whether the call succeeded; a failure was already logged by
 * its wrapper and changes nothing here but the flag.
 */
export function useCall(): [boolean, (call: () => Promise<unknown>) => Promise<boolean>] {
  const [running, setRunning] = useState(false);
  const run = async (call: () => Promise<unknown>) => {
    setRunning(true);
    try {
      await call();
      return true;
    } catch {
      return false;
    } finally {
      setRunning(false);
    }
  };
  return [running, run];
}

export function Dialog({ title, children, onClose }: { title: string; children: ReactNode; onClose?: () => void }) {
  return (
    <div style={{ position: "fixed", inset: 0, background: "var(--lk-scrim)", display: "grid", placeItems: "center", zIndex: 20 }}
      onKeyDown={(e) => e.key === "Escape" && onClose?.()}>
      <div role="dialog" aria-modal="true" aria-label={title}
        style={{ background: "var(--lk-surface)", color: "var(--lk-fg)", borderRadius: 12, padding: 16, width: "min(360px, 90vw)", boxShadow: "var(--lk-shadow-lg)" }}>
        <h2 style={{ fontSize: 16, marginTop: 0 }}>{title}</h2>
        {children}
      </div>
    </div>
  );
}

export const rowStyle: CSSProperties = { display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" };

/** The sign-in prompt: with a dismiss button only for the `login_prompt` target. */
export function SignInPrompt({ count, dismissable }: { count: number; dismissable: boolean }) {
  const { t } = useTranslation("documentDrop");
  const { setPendingArrival } = useFrame();
  const [signingIn, signIn] = useCall();
  const [opening, open] = useCall();
  const [dismissing, dismiss] = useCall();
  return (
    <section data-screen="sign-in-prompt" style={{ padding: 16, display: "grid", gap: 8 }}>
      <h2 style={{ fontSize: 16, margin: 0 }}>{count > 0 ? t("prompt.title", { count }) : t("prompt.titleNone")}</h2>
      <p style={{ margin: 0 }}>{count > 0 ? t("prompt.textPending") : t("prompt.textNone")}</p>
      <button type="button" disabled={signingIn} onClick={() => void signIn(openDocumentDropLogin)}>{t("prompt.signIn")}</button>
      <button type="button" disabled={opening} onClick={() => void open(openLumenookDropFolder)}>{t("prompt.openFolder")}</button>
      {dismissable && (
        <button type="button" disabled={dismissing}
          onClick={() => void dismiss(async () => {
            await dismissLoginPrompt();
            setPendingArrival(undefined);
          })}>{t("prompt.dismiss")}</button>
      )}
    </section>
  );
}

const TONE_OF_STATUS: Record<string, { color: string; check?: boolean }> = {
  detected: { color: COLORS.success, check: true }, stabilizing: { color: COLORS.warning }, staged: { color: COLORS.success, check: true },
  duplicate_warning: { color: COLORS.warning }, needs_attention: { color: COLORS.error }, queued: { color: COLORS.muted },
  uploading: { color: COLORS.muted }, acknowledged: { color: COLORS.success, check: true }, failed: { color: COLORS.error },
  local_cleanup_pending: { color: COLORS.warning }, local_content_removed: { color: COLORS.warning },
  receipt_written: { color: COLORS.success, check: true }, staging_cleaned: { color: COLORS.success, check: true },
  file_too_large: { color: COLORS.error }, unsupported_type: { color: COLORS.error }, encrypted_pdf: { color: COLORS.warning },
  source_locked: { color: COLORS.muted }, source_missing: { color: COLORS.muted }, source_moved: { color: COLORS.muted },
  source_overwritten: { color: COLORS.muted },
};

/** The key of a file's status pill: its attention reason when it has one, else its state. */
export const statusKeyOf = (file: { fileState: string; attentionReason?: string }) => file.attentionReason ?? file.fileState;

export function StatusPill({ statusKey }: { statusKey: string }) {
  const { t } = useTranslation("documentDrop");
  const tone = TONE_OF_STATUS[statusKey] ?? { color: COLORS.muted };
  return (
    <span data-status={statusKey} style={{ color: tone.color, border: `1px solid ${tone.color}`, borderRadius: 999, padding: "0 6px", fontSize: 11, whiteSpace: "nowrap" }}>
      {tone.check ? <Icon name="check" size={11} /> : null}{tone.check ? " " : ""}{t(`fileStatus.${statusKey}`)}
    </span>
  );
}

const ICON_COLOR = { pdf: "var(--lk-blue)", image: "var(--lk-brand)", other: "var(--lk-muted)" } as const;

export function FileIcon({ name }: { name: string }) {
  const kind = fileKindOf(name);
  return (
    <span aria-hidden="true" data-file-kind={kind}
      style={{ display: "inline-grid", placeItems: "center", width: 24, height: 24, borderRadius: 6, background: ICON_COLOR[kind], color: "var(--lk-on-solid)", fontSize: 12 }}>
      <Icon name={kind === "image" ? "image" : "file"} size={14} />
    </span>
  );
}

/** The panel under a file that needs attention; nothing for a file without a mapped code or reason. */
export function AttentionPanel({ attentionReason, syncCode, busy, onAction }: {
  attentionReason: string | undefined;
  syncCode?: string;
  busy: boolean;
  onAction(action: PanelAction): void;
}) {
  const { t } = useTranslation("documentDrop");
  const panel = attentionPanelOf(attentionReason, syncCode);
  if (panel === undefined) return null;
  return (
    <div role="group" aria-label={t(`attention.${panel.key}.title`)} data-attention={panel.key}
      style={{ border: `1px solid ${COLORS.warning}`, borderRadius: 8, padding: 8, margin: "4px 0 8px 32px" }}>
      <strong>{t(`attention.${panel.key}.title`)}</strong>
      <p style={{ margin: "4px 0" }}>{t(`attention.${panel.key}.text`)}</p>
      <div style={rowStyle}>
        {panel.actions.map((action) => (
          <button key={action} type="button" disabled={busy} onClick={() => onAction(action)}>{t(`attention.${action}`)}</button>
        ))}
      </div>
    </div>
  );
}

/** Asks a PDF's password; the text is sent trimmed and never kept here after sending. */
export function PasswordDialog({ fileName, onSubmit, onClose }: {
  fileName: string;
  onSubmit(password: string): Promise<boolean>;
  onClose(): void;
}) {
  const { t } = useTranslation("documentDrop");
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const trimmed = text.trim();
  const submit = async () => {
    if (trimmed === "" || sending) return;
    setText("");
    setSending(true);
    const ok = await onSubmit(trimmed);
    setSending(false);
    if (ok) onClose();
  };
  return (
    <Dialog title={t("password.title")} onClose={sending ? undefined : onClose}>
      <p>{t("password.text", { fileName })}</p>
      <label style={{ display: "grid", gap: 4 }}>
        {t("password.field")}
        <input type="password" autoComplete="off" value={text} disabled={sending}
          onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void submit()} />
      </label>
      <div style={{ ...rowStyle, justifyContent: "flex-end", marginTop: 12 }}>
        <button type="button" disabled={sending} onClick={onClose}>{t("password.cancel")}</button>
        <button type="button" disabled={sending || trimmed === ""} onClick={() => void submit()}>{t("password.save")}</button>
      </div>
    </Dialog>
  );
}
