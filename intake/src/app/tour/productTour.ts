// The product tour's memory: the steps (by their spot on the page) the preparer has finished on this
// computer, kept as a persisted store so a finished step does not come back at the next visit.
export const TOUR_STORAGE_KEY = "lk-product-tour";

function finishedSpots(storage: Storage): string[] {
  try {
    const done = JSON.parse(storage.getItem(TOUR_STORAGE_KEY) ?? "null")?.state?.done;
    return Array.isArray(done) ? done.filter((spot): spot is string => typeof spot === "string") : [];
  } catch {
    return [];
  }
}

export const tourStepFinished = (storage: Storage, spot: string) => finishedSpots(storage).includes(spot);

export function finishTourStep(storage: Storage, spot: string): void {
  const done = finishedSpots(storage);
  if (done.includes(spot)) return;
  try {
    storage.setItem(TOUR_STORAGE_KEY, JSON.stringify({ state: { done: [...done, spot] }, version: 1 }));
  } catch {
    // A full or blocked storage only means the step may show again.
  }
}
