// The front end's tax years: the present calendar year in December, the previous one in every other
// month, read from the local date.

export function currentTaxYear(now: Date = new Date()): number {
  return now.getMonth() === 11 ? now.getFullYear() : now.getFullYear() - 1;
}

/** The current tax year alone, or with the prior one when prior-year import is on. */
export function yearsInScope(importPriorYear: boolean, now: Date = new Date()): number[] {
  const year = currentTaxYear(now);
  return importPriorYear ? [year, year - 1] : [year];
}
