// Whether a QuikPass run is being launched or running in this window: the record the QuikPass banner
// and the web application's run buttons share; the footer stops asking Drake while a run owns it.
import { create } from "zustand";

export interface QuikPassActivity {
  clientId: string;
  clientName: string | null;
  taxYear: number | null;
  phase: "launching" | "running";
}

interface RunActivity {
  activity: QuikPassActivity | null;
}

export const useQuikPassRunActivity = create<RunActivity>(() => ({ activity: null }));
export const useQuikPassRunActive = () => useQuikPassRunActivity((s) => s.activity !== null);

type Who = Omit<QuikPassActivity, "phase">;

export const beginQuikPassLaunch = (who: Who) => useQuikPassRunActivity.setState({ activity: { ...who, phase: "launching" } });
export function releaseQuikPassLaunch(clientId: string): void {
  const current = useQuikPassRunActivity.getState().activity;
  if (current?.phase === "launching" && current.clientId === clientId) useQuikPassRunActivity.setState({ activity: null });
}
export const setQuikPassRunning = (who: Who) => useQuikPassRunActivity.setState({ activity: { ...who, phase: "running" } });
export const clearQuikPassActivity = () => useQuikPassRunActivity.setState({ activity: null });
