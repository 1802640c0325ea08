// Controls of the Drake Portals mode: the hand-added client popover, a selected row's portal name
// override, the saved portal folders of the Locations popover, and the Drake Documents sign-in (the
// summary's callout and the product tour's step with its button).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import i18n from "../../i18n";
import { finishTourStep } from "../../app/tour/productTour";
import { isWindowsPlatform } from "../browserCommands";
import { portalsLogger, addSavedFolder, folderKey } from "./portals";
import { setCloudIdentity, setPendingClients, useDrakePortalsStore, type SavedFolder } from "./stores";
import { openDrakePortalsSignIn } from "./wrappers";

const t = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "drakePortals", ...options });

/** Checks the hand-typed client and adds it as a pending client; answers the refusal text, or null. */
export function addPendingClientByHand(fields: { lastName: string; firstName: string; number: string }): string | null {
  const lastName = fields.lastName.trim();
  if (lastName.length === 0) return t("add.needLastName");
  const digits = fields.number.replace(/\D/g, "");
  if (digits.length !== 9) return t("add.needDigits");
  const firstName = fields.firstName.trim();
  const id = crypto.randomUUID();
  setPendingClients({
    ...useDrakePortalsStore.getState().pendingClients,
    [id]: { id, lastName, ...(firstName ? { firstName } : {}), ssn: digits, source: "form" },
  });
  return null;
}

export function AddClientPill() {
  const { t: tp } = useTranslation("drakePortals");
  const pendingCount = useDrakePortalsStore((s) => Object.keys(s.pendingClients).length);
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState({ lastName: "", firstName: "", number: "" });
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setOpen(false);
    setFields({ lastName: "", firstName: "", number: "" });
    setError(null);
  };
  const field = (name: keyof typeof fields, label: string, extra: Record<string, string> = {}) => (
    <label style={{ display: "block" }}>{label}{" "}
      <input aria-label={label} value={fields[name]} {...extra} onChange={(e) => setFields({ ...fields, [name]: e.target.value })} />
    </label>
  );
  return (
    <span data-pill="add-client">
      <button type="button" onClick={() => (open ? close() : setOpen(true))}>
        {tp("add.pill")}{pendingCount > 0 ? <span data-pill-value> {pendingCount}</span> : null}
      </button>
      {open && (
        <span role="dialog" aria-label={tp("add.title")} style={{ display: "block", border: "1px solid var(--lk-border)", padding: 8 }}>
          <strong>{tp("add.title")}</strong>
          <p>{tp("add.text")}</p>
          {field("lastName", tp("add.lastName"))}
          {field("firstName", tp("add.firstName"))}
          {field("number", tp("add.ssn"), { inputMode: "numeric", placeholder: "123-45-6789" })}
          <small>{tp("add.ssnHint")}</small>
          {error && <p role="alert">{error}</p>}
          <button type="button" onClick={close}>{tp("add.cancel")}</button>
          <button type="button" onClick={() => {
            const refusal = addPendingClientByHand(fields);
            if (refusal) setError(refusal);
            else close();
          }}>{tp("add.add")}</button>
        </span>
      )}
    </span>
  );
}

/** The portal name a selected row syncs under when the portal account has another name. */
export function PortalNameControl({ selectionKey }: { selectionKey: string }) {
  const { t: tp } = useTranslation("drakePortals");
  const saved = useDrakePortalsStore((s) => s.cloudIdentities[selectionKey]);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [lastFour, setLastFour] = useState("");
  const show = () => {
    setName(saved?.name ?? "");
    setLastFour(saved?.lastFour ?? "");
    setOpen(!open);
  };
  return (
    <span data-portal-name>
      <button type="button" onClick={show}>{saved?.name ? tp("identity.triggerNamed", { name: saved.name }) : tp("identity.trigger")}</button>
      {open && (
        <span role="dialog" aria-label={tp("identity.title")} style={{ display: "block", border: "1px solid var(--lk-border)", padding: 8 }}>
          <strong>{tp("identity.title")}</strong>
          <p>{tp("identity.text")}</p>
          <input aria-label={tp("identity.name")} placeholder="LAST, FIRST" value={name} onChange={(e) => setName(e.target.value)} />
          <input aria-label={tp("identity.lastFour")} inputMode="numeric" maxLength={4} placeholder="1234" value={lastFour}
            onChange={(e) => setLastFour(e.target.value.slice(0, 4))} />
          <button type="button" onClick={() => { setCloudIdentity(selectionKey, null); setOpen(false); }}>{tp("identity.clear")}</button>
          <button type="button" onClick={() => { setCloudIdentity(selectionKey, { name, lastFour }); setOpen(false); }}>{tp("identity.save")}</button>
        </span>
      )}
    </span>
  );
}

const segmentsLabel = (folder: SavedFolder) => folder.segments.map((s) => (s.kind === "year" ? String(s.year) : s.text)).join(" / ");

function flipYear(folder: SavedFolder, index: number): void {
  const key = folderKey(folder);
  useDrakePortalsStore.setState((s) => ({
    savedFolders: s.savedFolders.map((f) => folderKey(f) !== key ? f : {
      ...f, segments: f.segments.map((seg, i) => (i === index && seg.kind === "year" ? { ...seg, dynamic: !seg.dynamic } : seg)),
    }),
  }));
}

/** The Locations popover's section of folders copied from every client's portal account. */
export function SavedFoldersSection() {
  const { t: tp } = useTranslation("drakePortals");
  const folders = useDrakePortalsStore((s) => s.savedFolders);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const add = () => {
    if (text.trim().length === 0) return;
    const refusal = addSavedFolder(text);
    setError(refusal);
    if (!refusal) setText("");
  };
  return (
    <section data-saved-folders>
      <strong>{tp("folders.heading")}</strong>
      <p>{tp("folders.text")}</p>
      {folders.length === 0 ? <p>{tp("folders.none")}</p> : (
        <ul style={{ listStyle: "none", padding: 0 }}>
          {folders.map((folder) => (
            <li key={folderKey(folder)} data-folder={folderKey(folder)}>
              <span title={folder.label}>{segmentsLabel(folder)}</span>
              {folder.segments.map((seg, i) => seg.kind === "year" && (
                <button key={i} type="button" onClick={() => flipYear(folder, i)}>
                  {seg.dynamic ? tp("folders.currentYear") : tp("folders.yearOnly", { year: seg.year })}
                </button>
              ))}
              <button type="button" aria-label={tp("folders.remove")}
                onClick={() => useDrakePortalsStore.setState((s) => ({ savedFolders: s.savedFolders.filter((f) => folderKey(f) !== folderKey(folder)) }))}>×</button>
            </li>
          ))}
        </ul>
      )}
      <input aria-label={tp("folders.heading")} placeholder={tp("folders.placeholder")} value={text}
        onChange={(e) => setText(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter") add(); }} />
      <button type="button" disabled={text.trim().length === 0} onClick={add}>{tp("folders.add")}</button>
      {error && <p role="alert">{error}</p>}
    </section>
  );
}

/** Opens Drake Documents' own sign-in box; the preparer signs in there, the page never types credentials. */
export async function openPortalsSignIn(): Promise<void> {
  try {
    const answer = await openDrakePortalsSignIn();
    if (!answer.success) toast.error(t("signIn.failed"), { description: answer.message ?? undefined });
    else if (!answer.signInVisible) toast(t("signIn.alreadySignedIn"));
  } catch (error) {
    portalsLogger.error("Opening the Drake Portals sign-in failed", error instanceof Error ? error.message : String(error));
    toast.error(t("signIn.failed"));
  }
}

/** Opens the sign-in, on Windows only (Drake Documents runs nowhere else). */
function SignInButton({ label }: { label: "signIn.logIn" | "signIn.tourLogIn" }) {
  const { t: tp } = useTranslation("drakePortals");
  const [busy, setBusy] = useState(false);
  if (!isWindowsPlatform()) return null;
  return (
    <button type="button" disabled={busy} onClick={() => {
      setBusy(true);
      void openPortalsSignIn().finally(() => setBusy(false));
    }}>{busy ? tp("signIn.opening") : tp(label)}</button>
  );
}

/** The product tour's step for the portal mode (its spot "creation-portals-mode") carries this button. */
export function PortalsTourSignIn() {
  return <SignInButton label="signIn.tourLogIn" />;
}

export const PORTALS_TOUR_SPOT = "creation-portals-mode";

/**
 * The product tour's step at the mode pill: what the mode does and, on Windows, the way into Drake
 * Documents' sign-in. "Got it" finishes the step for this computer.
 */
export function PortalsTourStep({ onDone }: { onDone: () => void }) {
  const { t: tp } = useTranslation("drakePortals");
  return (
    <span role="dialog" aria-label={tp("tour.title")} data-tour-step={PORTALS_TOUR_SPOT}
      style={{ display: "block", border: "1px solid var(--lk-border)", borderRadius: 8, padding: 8, maxWidth: 420 }}>
      <strong>{tp("tour.title")}</strong>
      <p style={{ margin: "4px 0" }}>{tp("pill.tooltip")}</p>
      <span style={{ display: "flex", gap: 6 }}>
        <PortalsTourSignIn />
        <button type="button" onClick={() => {
          finishTourStep(window.localStorage, PORTALS_TOUR_SPOT);
          onDone();
        }}>{tp("tour.done")}</button>
      </span>
    </span>
  );
}

/** The summary card's alert while a Drake row is planned and Drake Documents shows its sign-in box. */
export function SignInCallout({ drakeRowPlanned }: { drakeRowPlanned: boolean }) {
  const { t: tp } = useTranslation("drakePortals");
  const { downloadFromPortals, portalsSignedOut, portalsSignedInHere } = useDrakePortalsStore();
  if (!downloadFromPortals || !drakeRowPlanned || !portalsSignedOut) return null;
  return (
    <div role="alert" data-sign-in-callout>
      <strong>{tp("signIn.calloutTitle")}</strong>
      <p>{portalsSignedInHere ? tp("signIn.calloutEnded") : tp("signIn.calloutText")}</p>
      <SignInButton label="signIn.logIn" />
    </div>
  );
}
