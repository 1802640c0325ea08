import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../testing/fakeHost";

const toast = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn(), loading: vi.fn(() => "t1"), info: vi.fn(), warning: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

const { captureForm1040, navigateDrakeForm } = await import("./drakeOperations");
const { dispatchDrakeOpenReturn } = await import("./openReturnDispatch");

let uninstall = () => {};
const pushed = (host: FakeHost) => host.callsOf("plugin:event|emit_to").map((c) => c.args.payload as { state: string; blockingDialog: { label: string; ruleId: string } | null });

function host() {
  const h = new FakeHost({ label: "main" }).answer("show_run_overlay", null).answer("get_run_status", { state: "idle" });
  uninstall = h.install();
  return h;
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  Object.values(toast).forEach((f) => f.mockClear());
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

describe("open-return dispatch", () => {
  it("without a tax year shows the tax-year toast and calls nothing", async () => {
    const h = host();
    expect(await dispatchDrakeOpenReturn("c1", null)).toBe(true);
    expect(toast.error).toHaveBeenCalledWith("Select a tax year before opening this return in Drake.");
    expect(h.callsOf("open_client_return")).toHaveLength(0);
  });

  it.each([
    ["an unsuccessful answer with an empty message", (h: FakeHost) => h.answer("open_client_return", { success: false, message: "" }), "Failed to open return in Drake."],
    ["a refused call", (h: FakeHost) => h.fail("open_client_return", { kind: "Run", message: "Another Drake operation is already active on this device" }),
      "Another Drake operation is already active on this device"],
  ])("%s turns the loading toast into an error", async (_name, setup, text) => {
    const h = host();
    setup(h);
    expect(await dispatchDrakeOpenReturn("c1", 2025)).toBe(true);
    expect(toast.loading).toHaveBeenCalledWith("Opening return in Drake…");
    expect(toast.error).toHaveBeenCalledWith(text, { id: "t1" });
  });
});

describe("operations with overlay feedback", () => {
  it("a capture refused with drake_security_lock leaves the overlay on a login pause and fails the caller", async () => {
    const h = host().answer("print_client_1040", { success: false, message: "Drake is locked.", pauseRuleId: "drake_security_lock" });
    await expect(captureForm1040("c1", 2025)).rejects.toThrow("Drake is locked.");
    const statuses = pushed(h);
    expect(statuses.map((s) => s.state)).toEqual(["capturing", "paused"]);
    expect(statuses[1].blockingDialog).toMatchObject({ ruleId: "drake_security_lock", label: "Log in to Drake to continue" });
  });

  it("a navigation whose host call fails still pushes idle at the end", async () => {
    const h = host().fail("navigate_drake_form", { kind: "Sidecar", message: "down" });
    await navigateDrakeForm("c1", 2025, "W2", null, null);
    expect(h.callsOf("navigate_drake_form")[0].args).toEqual({ clientId: "c1", taxYear: 2025, screenCode: "W2", formIndex: 0 });
    expect(pushed(h).map((s) => s.state)).toEqual(["navigating", "idle"]);
    expect(h.callsOf("plugin:event|emit_to")[0].args.payload).toMatchObject({ currentForm: "W2" });
    expect(toast.error).toHaveBeenCalledWith("Couldn't open this page in Drake. You can turn off auto-open in the review header.");
  });

  it.each([[undefined, false], [true, true]])("a capture called with force %s sends force %s", async (force, sent) => {
    const h = host().answer("print_client_1040", { success: true, message: "", pauseRuleId: "" });
    await captureForm1040("c1", 2025, force);
    expect(h.callsOf("print_client_1040")[0].args).toEqual({ clientId: "c1", taxYear: 2025, force: sent });
  });

  it("a failed overlay show does not stop the operation", async () => {
    const h = host().fail("show_run_overlay", "no window").answer("navigate_drake_form", { success: true, message: "" });
    await navigateDrakeForm("c1", 2025, "1040", 2, "Form 1040");
    expect(h.callsOf("navigate_drake_form")[0].args).toEqual({ clientId: "c1", taxYear: 2025, screenCode: "1040", formIndex: 2 });
    expect(pushed(h).map((s) => s.state)).toEqual(["navigating", "idle"]);
  });
});
