// Slot `windowControls`: on the full-screen pages, the snap menu in a small floating pill at the
// bottom-left of the main window.
import { WindowSnapMenu } from "./WindowSnapMenu";

export default function WindowControls() {
  return (
    <div data-slot="windowControls" style={{ position: "fixed", left: "0.75rem", bottom: "0.75rem", zIndex: 70, pointerEvents: "none" }}>
      <div style={{ pointerEvents: "auto", display: "inline-flex", borderRadius: 999, border: "1px solid var(--lk-border)",
        boxShadow: "var(--lk-shadow-lg)", background: "var(--lk-surface)", padding: 4 }}>
        <WindowSnapMenu variant="floating" />
      </div>
    </div>
  );
}
