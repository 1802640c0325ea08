// Whether a QuikPass run is being launched or running in this window. The QuikPass banner sets it;
// the footer stops asking Drake while a run owns it.
import { create } from "zustand";

interface RunActivity {
  active: boolean;
  setActive(active: boolean): void;
}

export const useQuikPassRunActivity = create<RunActivity>((set) => ({ active: false, setActive: (active) => set({ active }) }));
export const useQuikPassRunActive = () => useQuikPassRunActivity((s) => s.active);
