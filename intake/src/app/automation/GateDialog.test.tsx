import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { renderView, unmountAll } from "../../testing/render";
import { decisionBlock } from "../pages/ClientsPage";
import { useSession } from "../session";
import { FakeHost } from "../../testing/fakeHost";
import { desktopRunsHere, useAutomationGate } from "./automation";
import { AutomationGateDialog } from "./GateDialog";

afterEach(async () => {
  await unmountAll();
  useAutomationGate.setState({ target: null });
});

describe("web automation gate", () => {
  it.each([
    ["a non-owner", "preparer", false, "Only the business owner can change your firm's tax software."],
    ["the owner", "owner", true, "This changes your firm's tax software to Drake Desktop for everyone at your firm and all of your clients."],
  ])("%s", async (_name, userType, button, note) => {
    useSession.setState({ state: { step: "signedIn", user: { id: 1, email: "p@example.com", userType } } });
    const { container } = await renderView(<AutomationGateDialog />);
    await act(async () => useAutomationGate.setState({ target: { platform: "taxslayer" } }));
    expect(container.querySelector("h2")?.textContent).toBe("Your firm is set up for TaxSlayer");
    expect(container.textContent).toContain(note);
    expect([...container.querySelectorAll("button")].some((b) => b.textContent === "Switch to Drake Desktop")).toBe(button);
  });
});

describe("decision rows", () => {
  const d = { id: "d1", clientId: "c1", actionText: "Start", actionType: "start_return", platform: "drake_desktop", taxYear: 2025, createdAt: "" };
  it.each([
    ["a desktop platform off Windows", d, false, { disabled: true, tooltip: "Desktop tax software only works on Windows. Open Lumenook Desktop on a Windows PC to run it." }],
    ["a desktop platform on Windows", d, true, { disabled: false }],
    ["no client", { ...d, clientId: null }, true, { disabled: true }],
    ["unsupported tax software", { ...d, platform: "paper" }, true, { disabled: true }],
  ])("%s", (_name, decision, windows, expected) => {
    expect(decisionBlock(decision as never, false, windows)).toEqual(expected);
  });

  it("inside the host a desktop run can start off Windows, as on the client page; in a browser off Windows it cannot", () => {
    expect(navigator.platform.toLowerCase()).not.toContain("win");
    expect(desktopRunsHere()).toBe(false);
    const uninstall = new FakeHost({ label: "main" }).install();
    try {
      expect(desktopRunsHere()).toBe(true);
      expect(decisionBlock(d as never, false, desktopRunsHere())).toEqual({ disabled: false });
    } finally {
      uninstall();
    }
  });
});
