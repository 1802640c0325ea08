// The shared shape of every host-command wrapper: test for the host, call, log a failure once under
// the family's text and pass the rejected value on unchanged.
import { invoke, isDesktopHost } from "./host";
import { Logger } from "./logger";

export const transportLogger = new Logger("desktopTransport");

export class SidecarUnavailableError extends Error {
  constructor(name: string) {
    super(`Desktop run command "${name}" is unavailable (native shell not present)`);
    this.name = "SidecarUnavailableError";
  }
}

export interface CommandError {
  kind: string;
  message: string;
}

export function isCommandError(value: unknown): value is CommandError {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { kind?: unknown }).kind === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}

/** Calls a host command for a wrapper family whose failure line is `failureText(name)`. */
export async function callHostCommand<T>(
  failureText: (name: string) => string,
  name: string,
  args?: Record<string, unknown>,
): Promise<T> {
  if (!isDesktopHost()) throw new SidecarUnavailableError(name);
  try {
    return (await invoke(name, args)) as T;
  } catch (rejected) {
    transportLogger.error(failureText(name), rejected);
    throw rejected;
  }
}

/**
 * A wrapper family: the commands it may call (the names are checked against the host's command table
 * through commandInventory.json) and its failure line. Views call the family's named wrappers, never
 * `call` with a name of their own.
 */
export interface CommandFamily<N extends string> {
  readonly names: readonly N[];
  call<T>(name: N, args?: Record<string, unknown>): Promise<T>;
}

export function commandFamily<const N extends string>(
  names: readonly N[],
  failureText: (name: string) => string,
  outsideHost: "throw" | "answerNull" = "throw",
): CommandFamily<N> {
  return {
    names,
    call: <T>(name: N, args?: Record<string, unknown>): Promise<T> =>
      outsideHost === "answerNull" && !isDesktopHost()
        ? Promise.resolve(null as T)
        : callHostCommand<T>(failureText, name, args),
  };
}

const KIND_SENTENCES: Record<string, string> = {
  SidecarBusy: "Drake is busy with another automation step — wait a few seconds and try again.",
  Sidecar: "Lumenook couldn't complete this Drake automation step.",
  Network: "Lumenook couldn't reach the network.",
  Auth: "Lumenook couldn't confirm your sign-in.",
  Device: "Lumenook couldn't use this device for automation.",
  Run: "The automation run reported a problem.",
  Store: "Lumenook couldn't read its saved settings.",
  VersionMismatch: "The Drake automation components are out of date — restart Lumenook Desktop.",
  Internal: "Lumenook hit an internal error.",
};

/** The one text a view shows for a failed command. */
export function commandErrorText(error: unknown, fallback: string): string {
  if (isCommandError(error)) {
    const sentence = Object.hasOwn(KIND_SENTENCES, error.kind) ? KIND_SENTENCES[error.kind] : fallback;
    const message = error.message.trim();
    if (message.length === 0) return sentence;
    if (sentence.length === 0) return message;
    return `${sentence} ${message}`;
  }
  if (error instanceof Error && error.message.trim().length > 0) return error.message.trim();
  if (typeof error === "string" && error.trim().length > 0) return error.trim();
  return fallback;
}
