// Whether a QuikPass run is being launched or running in this window, and how the last one ended: the
// record the QuikPass banner and the web application's run buttons share; the footer stops asking
// Drake while a run owns it.
import { create } from "zustand";
import type { RunStatus } from "./runStatus";

/** Where a held run stands: starting (the preflight or the start), running, paused or cancelling. */
export type QuikPassStep = "starting" | "running" | "paused" | "cancelling";

export interface QuikPassActivity {
  clientId: string;
  clientName: string | null;
  taxYear: number | null;
  phase: "launching" | "running";
  /** Set by the banner while it holds the run. */
  step?: QuikPassStep;
}

/** The last run of this window that ended, with its final status. */
export interface EndedQuikPassRun {
  clientId: string;
  taxYear: number;
  status: RunStatus;
}

interface RunActivity {
  activity: QuikPassActivity | null;
  ended: EndedQuikPassRun | null;
}

export const useQuikPassRunActivity = create<RunActivity>(() => ({ activity: null, ended: null }));
export const useQuikPassRunActive = () => useQuikPassRunActivity((s) => s.activity !== null);

type Who = Omit<QuikPassActivity, "phase" | "step">;

export const beginQuikPassLaunch = (who: Who) => useQuikPassRunActivity.setState({ activity: { ...who, phase: "launching" } });
export function releaseQuikPassLaunch(clientId: string): void {
  const current = useQuikPassRunActivity.getState().activity;
  if (current?.phase === "launching" && current.clientId === clientId) useQuikPassRunActivity.setState({ activity: null });
}
export const setQuikPassRunning = (who: Who, step: QuikPassStep = "starting") =>
  useQuikPassRunActivity.setState({ activity: { ...who, phase: "running", step } });
export const clearQuikPassActivity = () => useQuikPassRunActivity.setState({ activity: null });
export const setQuikPassEnded = (ended: EndedQuikPassRun) => useQuikPassRunActivity.setState({ ended });
