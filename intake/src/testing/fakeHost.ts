// A scriptable stand-in for the desktop host, for Vitest (installed on `window`) and Playwright (its
// handlers run in the test process, the page reaches them through a binding; see e2e/fakeHostPage.ts).
//
//   const host = new FakeHost({ label: "main" })          // backendBaseUrl: the address the host hands the page
//     .answer("get_sidecar_status", { running: false, port: null, pid: null, healthy: false })
//     .handle("desktop_login", ({ credentials }) => ({ result: "Authenticated", authState: {} }))
//     .fail("register_device", { kind: "Device", message: "Device not initialized — login first" });
//   host.install();           // window.__LUMENOOK_DESKTOP__ for this test
//   host.emit("sidecar-status", {...});
//   host.callsOf("start_sidecar")
//
// Arguments are recorded as the bridge carries them (JSON, so undefined members are gone). A command
// without a handler rejects with the framework's "not found" text, like a host that lacks it.
import type { DesktopHostObject, HostEventHandler, Unlisten } from "../desktop/host";

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
  window: string | undefined;
}

export type FakeHandler = (args: Record<string, unknown>, call: FakeCall) => unknown;

export class FakeHostRejection {
  constructor(readonly value: unknown) {}
}

const ALWAYS_ANSWERED = ["log_frontend", "webview_mounted", "plugin:window|set_theme", "plugin:event|emit_to"];

export class FakeHost {
  readonly label: string | undefined;
  readonly backendBaseUrl: string | undefined;
  readonly calls: FakeCall[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly listeners = new Map<string, Set<HostEventHandler>>();

  constructor(options: { label?: string; backendBaseUrl?: string } = {}) {
    this.label = options.label;
    this.backendBaseUrl = options.backendBaseUrl;
    for (const command of ALWAYS_ANSWERED) this.handlers.set(command, () => null);
  }

  /** Answers `command` by calling `handler`; a thrown FakeHostRejection rejects with its value. */
  handle(command: string, handler: FakeHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Answers `command` with a fixed value every time. */
  answer(command: string, value: unknown): this {
    return this.handle(command, () => structuredClone(value));
  }

  /** Rejects `command` with `error` (a command error object, a text, ...) every time. */
  fail(command: string, error: unknown): this {
    return this.handle(command, () => {
      throw new FakeHostRejection(error);
    });
  }

  callsOf(command: string): FakeCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  commandsCalled(): string[] {
    return this.calls.map((call) => call.command);
  }

  /** The framework's invoke: resolves with the answer or rejects with the rejection value. */
  async invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const call: FakeCall = { command, args: JSON.parse(JSON.stringify(args ?? {})), window: this.label };
    this.calls.push(call);
    const handler = this.handlers.get(command);
    if (handler === undefined) throw `Command ${command} not found`;
    try {
      return await handler(call.args, call);
    } catch (error) {
      if (error instanceof FakeHostRejection) throw error.value;
      throw error;
    }
  }

  /** Sends an event to this window's listeners, as the host pushes it. */
  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  hostObject(): DesktopHostObject {
    return {
      windowLabel: this.label,
      backendBaseUrl: this.backendBaseUrl,
      invoke: (command, args) => this.invoke(command, args),
      listen: async (event: string, handler: HostEventHandler): Promise<Unlisten> => {
        let set = this.listeners.get(event);
        if (set === undefined) this.listeners.set(event, (set = new Set()));
        set.add(handler);
        return () => {
          set.delete(handler);
        };
      },
    };
  }

  /** Installs this host on `window`; the returned function removes it again. */
  install(target: Window = window): () => void {
    target.__LUMENOOK_DESKTOP__ = this.hostObject();
    return () => {
      delete target.__LUMENOOK_DESKTOP__;
    };
  }
}
