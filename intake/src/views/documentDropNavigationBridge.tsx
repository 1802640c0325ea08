// Slot `documentDropNavigationBridge`: no visible output. Carries out the companion window's requests
// to open a client profile or the sign-in page in the main window, and keeps the client pages' record
// of the batches sent to a client up to date, for as long as the desktop layout is mounted.
import { useEffect } from "react";
import { navigate } from "../app/router";
import { refreshDroppedBatch } from "../desktop/documentDrop/clientDocuments";
import { listenDocumentDrop } from "../desktop/documentDrop/documentDropEvents";
import { keepListener } from "../desktop/documentDrop/documentDropQueries";
import type { Unlisten } from "../desktop/host";

export default function DocumentDropNavigationBridge() {
  useEffect(() => {
    let gone = false;
    const kept: Unlisten[] = [];
    keepListener(listenDocumentDrop("client-profile-open", ({ clientId }) => navigate(`/pro/client/${encodeURIComponent(clientId)}`)), () => gone, kept);
    keepListener(listenDocumentDrop("login-open", () => navigate("/login")), () => gone, kept);
    keepListener(listenDocumentDrop("batch-updated", ({ localBatchId }) => void refreshDroppedBatch(localBatchId)), () => gone, kept);
    return () => {
      gone = true;
      kept.forEach((unlisten) => unlisten());
    };
  }, []);
  return <span data-slot="documentDropNavigationBridge" hidden />;
}
