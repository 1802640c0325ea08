// Dates and times written in the interface language through Intl, from the time stamps the host and
// the build carry: digits only are milliseconds since 1970, anything else a date-time text.
function parseTimestamp(value: string | undefined): Date | undefined {
  const text = value?.trim() ?? "";
  if (text === "") return undefined;
  const date = /^\d+$/.test(text) ? new Date(Number(text)) : new Date(text);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

function formatIn(language: string, options: Intl.DateTimeFormatOptions, date: Date): string {
  try {
    return new Intl.DateTimeFormat(language, options).format(date);
  } catch {
    return new Intl.DateTimeFormat("en", options).format(date);
  }
}

/** `createdAt` as a date in the interface language; an unreadable value gives none. */
export function dateText(createdAt: string | undefined, language: string): string | undefined {
  const date = parseTimestamp(createdAt);
  return date && formatIn(language, { month: "short", day: "numeric", year: "numeric" }, date);
}

/** A time stamp as a date and time of day in the interface language; an unreadable value gives none. */
export function dateTimeText(value: string | undefined, language: string): string | undefined {
  const date = parseTimestamp(value);
  return date && formatIn(language, { dateStyle: "medium", timeStyle: "short" }, date);
}
