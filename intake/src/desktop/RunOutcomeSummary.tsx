// How a finished run went, as the run overlay's last card and the client page show it: the counts,
// each form that was not entered with a button that opens its screen in Drake, and the technical
// texts of a failed run behind "Details".
import { useState } from "react";
import { useTranslation } from "react-i18next";
import i18n from "../i18n";
import { Logger } from "./logger";
import { countPhrase, valuesPhrase, type FormProblem, type RunOutcome } from "./runOutcome";
import type { RunClientRef, RunStatus } from "./runStatus";

const log = new Logger("desktopQuikPass");

export function countsText(outcome: RunOutcome): string {
  return `${countPhrase(outcome.formsFilled)} · ${valuesPhrase(outcome.valuesWritten)}`;
}

/** The list's lead-in: how many forms were not entered. */
export function problemsLead(problems: FormProblem[]): string {
  const forms = new Set(problems.map((p) => p.formCode).filter((c) => c !== null)).size;
  if (forms === 0) return i18n.t("outcome.problemsNone", { ns: "desktopQuikPass" });
  return i18n.t("outcome.problems", { ns: "desktopQuikPass", count: forms });
}

function Details({ texts }: { texts: string[] }) {
  const { t } = useTranslation("desktopQuikPass");
  if (texts.length === 0) return null;
  return (
    <details data-outcome-details>
      <summary>{t("outcome.details")}</summary>
      <ul style={{ margin: 0, paddingLeft: 16, fontFamily: "var(--lk-mono)", fontSize: 11, overflowWrap: "anywhere" }}>
        {texts.map((text, i) => <li key={i}>{text}</li>)}
      </ul>
    </details>
  );
}

function OpenScreen({ problem, client, afterwards }: { problem: FormProblem; client: RunClientRef; afterwards: RunStatus | null }) {
  const { t } = useTranslation("desktopQuikPass");
  const [opening, setOpening] = useState(false);
  const open = async () => {
    setOpening(true);
    try {
      const { navigateDrakeForm } = await import("./drakeOperations");
      await navigateDrakeForm(client.clientId, client.taxYear, problem.formCode ?? "", 0, problem.formLabel, afterwards);
    } catch (error) {
      log.error("Opening a form's screen in Drake failed", error);
    } finally {
      setOpening(false);
    }
  };
  return (
    <button type="button" data-open-screen={problem.formCode} disabled={opening} onClick={() => void open()}>
      {opening ? t("outcome.openingInDrake") : t("outcome.openInDrake")}
    </button>
  );
}

/**
 * `client`: whose return the run filled (no Open in Drake without it). `afterwards`: the status the
 * overlay shows again after a screen was opened (see `navigateDrakeForm`).
 */
export function RunOutcomeSummary({ outcome, client, afterwards = null, counts = true }: {
  outcome: RunOutcome; client: RunClientRef | null; afterwards?: RunStatus | null; counts?: boolean;
}) {
  return (
    <div data-run-outcome={outcome.kind} style={{ display: "grid", gap: 6 }}>
      {counts && <span data-outcome-counts>{countsText(outcome)}</span>}
      {outcome.problems.length > 0 && (
        <div data-outcome-problems>
          <span>{problemsLead(outcome.problems)}</span>
          <ul style={{ margin: "4px 0 0", paddingLeft: 16, display: "grid", gap: 6 }}>
            {outcome.problems.map((problem, i) => (
              <li key={i} data-problem={problem.formCode ?? ""}>
                {problem.formLabel && <strong>{problem.formLabel}: </strong>}
                <span>{problem.text}</span>
                {client && problem.formCode && <> <OpenScreen problem={problem} client={client} afterwards={afterwards} /></>}
                {problem.detail && <Details texts={[problem.detail]} />}
              </li>
            ))}
          </ul>
        </div>
      )}
      {(outcome.kind === "failed" || outcome.kind === "lostConnection") && <Details texts={outcome.details} />}
    </div>
  );
}
