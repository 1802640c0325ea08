// The page's logger. Lines go to the window's sink (installed by log forwarding) and, for warnings
// and errors, to the console; info lines never reach the console.

export type LogLevel = "info" | "warn" | "error";

export interface LogLine {
  level: LogLevel;
  module?: string;
  message: string;
  extras: unknown[];
}

export type LogSink = (line: LogLine) => void;
export type LogErrorHook = (line: LogLine) => void;

let logSink: LogSink | undefined;
let logErrorHook: LogErrorHook | undefined;

/** Installs the window's one sink, replacing the previous one. */
export function setLogSink(sink: LogSink | undefined): void {
  logSink = sink;
}

/** Installs the window's one error hook, replacing the previous one. */
export function setLogErrorHook(hook: LogErrorHook | undefined): void {
  logErrorHook = hook;
}

export class Logger {
  constructor(readonly module?: string) {}

  info(message: string, ...extras: unknown[]): void {
    this.toSink({ level: "info", module: this.module, message, extras });
  }

  warn(message: string, ...extras: unknown[]): void {
    const line: LogLine = { level: "warn", module: this.module, message, extras };
    this.toSink(line);
    console.warn(this.consolePrefix("WARN", message), ...extras);
  }

  error(message: string, ...extras: unknown[]): void {
    const line: LogLine = { level: "error", module: this.module, message, extras };
    this.toSink(line);
    try {
      logErrorHook?.(line);
    } catch {
      // A failing hook must not stop the line from reaching the console.
    }
    console.error(this.consolePrefix("ERROR", message), ...extras);
  }

  private toSink(line: LogLine): void {
    logSink?.(line);
  }

  private consolePrefix(levelName: string, message: string): string {
    return this.module === undefined
      ? `[${levelName}] ${message}`
      : `[${levelName}] [${this.module}] ${message}`;
  }
}

/** The root logger, used by lines without a module of their own. */
export const rootLogger = new Logger();
