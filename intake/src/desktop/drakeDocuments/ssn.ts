// SSN entry for the carried-forward 1040: digits only, nine of them, and not a number no one holds.

export const ssnDigits = (text: string) => text.replace(/\D/g, "").slice(0, 9);

export type SsnCheck = "empty" | "short" | "invalid" | "ok";

export function checkSsn(digits: string): SsnCheck {
  if (digits.length === 0) return "empty";
  if (digits.length < 9) return "short";
  const area = Number(digits.slice(0, 3));
  if (/^(\d)\1{8}$/.test(digits) || area === 0 || area === 666 || area >= 900) return "invalid";
  return "ok";
}

export const dashedSsn = (digits: string) => `${digits.slice(0, 3)}-${digits.slice(3, 5)}-${digits.slice(5, 9)}`;
