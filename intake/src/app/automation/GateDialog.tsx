// The gate for browser tax software: explains that the desktop app automates Drake Desktop only and
// lets the business owner switch the firm to it.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { backendRequest } from "../../desktop/backendRequest";
import { Logger } from "../../desktop/logger";
import { useSession } from "../session";
import { PLATFORM_NAMES, useAutomationGate } from "./automation";

const log = new Logger("extensionRouting");

export function isBusinessOwner(userType: string | undefined): boolean {
  return userType === "owner" || userType === "business_owner";
}

export function AutomationGateDialog() {
  const target = useAutomationGate((s) => s.target);
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const queryClient = useQueryClient();
  const [switching, setSwitching] = useState(false);
  if (target === null) return null;
  const name = target.platform ? PLATFORM_NAMES[target.platform] : undefined;
  const close = () => useAutomationGate.setState({ target: null });
  const owner = isBusinessOwner(user?.userType);
  const switchFirm = async () => {
    setSwitching(true);
    try {
      await backendRequest("api/onboarding/taxoffice/", { method: "POST", json: { softwareType: "drake_desktop" } });
      log.info("Firm tax software switched to Drake Desktop");
      toast.success("Your firm's tax software is now Drake Desktop. Try that again.");
      void queryClient.invalidateQueries();
      close();
    } catch (error) {
      log.warn("Failed to switch firm tax software", error);
      toast.error("Couldn't change your firm's tax software. Please try again.");
    } finally {
      setSwitching(false);
    }
  };
  return (
    <div role="presentation" onClick={(e) => e.target === e.currentTarget && close()}
      style={{ position: "fixed", inset: 0, background: "var(--lk-scrim)", display: "grid", placeItems: "center", zIndex: 80 }}>
      <div role="dialog" aria-modal="true" aria-labelledby="lk-gate-title" data-automation-gate
        style={{ width: "min(440px, 94vw)", background: "var(--lk-surface)", color: "var(--lk-fg)", boxShadow: "var(--lk-shadow-lg)", borderRadius: 14, padding: 18, display: "grid", gap: 10 }}>
        <h2 id="lk-gate-title" style={{ margin: 0, fontSize: 18 }}>{name ? `Your firm is set up for ${name}` : "This can't run in the desktop app"}</h2>
        <p>{name ? `${name} runs in your browser` : "Your firm's tax software runs in your browser"}, so the desktop app can't automate it. The desktop app automates Drake Desktop only — you can still run this client by opening Lumenook in Chrome.</p>
        {owner ? <p>This changes your firm's tax software to Drake Desktop for everyone at your firm and all of your clients.</p>
          : <p>Only the business owner can change your firm's tax software.</p>}
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
          <button type="button" onClick={close}>Close</button>
          {owner && <button type="button" disabled={switching} onClick={() => void switchFirm()}>Switch to Drake Desktop</button>}
        </div>
      </div>
    </div>
  );
}
