// The run preflight's page-wide store: whether its dialog is open, whether a start request waits for
// the checks, and the counter of start requests (each starts at most one run).
import { create } from "zustand";

export interface PreflightStore {
  isOpen: boolean;
  isArming: boolean;
  armToken: number;
  armPreflight(): void;
  disarmPreflight(): void;
  openPreflight(): void;
  closePreflight(): void;
}

export const usePreflightStore = create<PreflightStore>((set) => ({
  isOpen: false,
  isArming: false,
  armToken: 0,
  armPreflight: () => set((s) => ({ isArming: true, armToken: s.armToken + 1 })),
  disarmPreflight: () => set({ isArming: false }),
  openPreflight: () => set({ isOpen: true, isArming: false }),
  closePreflight: () => set({ isOpen: false, isArming: false }),
}));
