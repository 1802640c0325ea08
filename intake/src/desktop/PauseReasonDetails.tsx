// A pause of a run as the preparer reads it: what Drake says and what to do. The preflight store
// lives with it (the banner and the preflight both take it from here).
export { usePreflightStore, type PreflightStore } from "./preflightStore";

export interface PauseReasonDetailsProps {
  variant?: string;
  label?: string | null;
  message?: string | null;
  steps?: string[];
  drakeSaysLabel: string;
  doThisLabel: string;
}

const clamp = (lines: number) => ({
  display: "-webkit-box", WebkitLineClamp: lines, WebkitBoxOrient: "vertical" as const, overflow: "hidden",
});
const oneLine = { whiteSpace: "nowrap" as const, overflow: "hidden", textOverflow: "ellipsis" };

export function PauseReasonDetails({ variant, label, message, steps = [], drakeSaysLabel, doThisLabel }: PauseReasonDetailsProps) {
  if (variant === "compact") {
    return (
      <div data-pause-details="compact" style={{ minWidth: 0 }}>
        {label && <div style={{ ...oneLine, fontWeight: 600 }}>{label}</div>}
        {message && <div style={oneLine}>{drakeSaysLabel} {message}</div>}
        {steps.length > 0 && <div style={oneLine}>{steps.map((s, i) => `${i + 1}. ${s}`).join("  ")}</div>}
      </div>
    );
  }
  return (
    <div data-pause-details="full" style={{ display: "grid", gap: 6 }}>
      {label && <div style={{ fontWeight: 600 }}>{label}</div>}
      {message && <div style={clamp(3)}>{drakeSaysLabel} {message}</div>}
      {steps.length > 0 && (
        <div style={{ border: "1px solid var(--lk-amber)", background: "var(--lk-amber-soft)", color: "var(--lk-fg)", borderRadius: 8, padding: 8 }}>
          <div style={{ fontWeight: 600, marginBottom: 4 }}>{doThisLabel}</div>
          <ol style={{ margin: 0, padding: 0, listStyle: "none", display: "grid", gap: 4 }}>
            {steps.map((step, i) => (
              <li key={i} style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
                <span aria-hidden style={{ width: 18, height: 18, borderRadius: 9, background: "var(--lk-amber)", color: "var(--lk-surface)",
                  fontSize: 11, display: "inline-grid", placeItems: "center", flex: "none" }}>{i + 1}</span>
                <span>{step}</span>
              </li>
            ))}
          </ol>
        </div>
      )}
    </div>
  );
}

export default PauseReasonDetails;
