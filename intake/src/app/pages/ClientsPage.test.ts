import { describe, expect, it } from "vitest";
import type { Decision } from "../decisions/decisions";
import { tableRows } from "./ClientsPage";

const decision = (id: string, clientId: string | null, clientName = "Someone"): Decision => ({
  id, clientId, clientName, actionText: `step ${id}`, actionType: "start_return", platform: "drake_desktop", taxYear: 2025, createdAt: "2026-02-01T09:00:00Z",
});
const CLIENTS = [{ id: "c-1", name: "Ana Diaz", taxYear: 2025 }, { id: "c-2", name: "Bo Lee", taxYear: null }];

describe("client table rows", () => {
  it.each<[string, Decision[], boolean, [string, string[]][]]>([
    ["next steps join their client's row", [decision("d1", "c-1"), decision("d2", "c-1")], false, [["c-1", ["d1", "d2"]], ["c-2", []]]],
    ["a client beyond the listed page keeps its next step", [decision("d3", "c-9", "Cy")], false, [["c-1", []], ["c-2", []], ["c-9", ["d3"]]]],
    ["two next steps of an unlisted client share one row", [decision("d3", "c-9"), decision("d4", "c-9")], false, [["c-1", []], ["c-2", []], ["c-9", ["d3", "d4"]]]],
    ["a search shows only the clients it found", [decision("d3", "c-9")], true, [["c-1", []], ["c-2", []]]],
    ["a next step without a client has no row", [decision("d5", null)], false, [["c-1", []], ["c-2", []]]],
  ])("%s", (_name, decisions, searching, expected) => {
    const rows = tableRows(CLIENTS, decisions, searching);
    expect(rows.map((r) => [r.clientId, r.decisions.map((d) => d.id)])).toEqual(expected);
  });

  it("an unlisted client's row takes its name and year from the next step", () => {
    const [, , row] = tableRows(CLIENTS, [decision("d3", "c-9", "Cy Young")], false);
    expect(row).toMatchObject({ name: "Cy Young", taxYear: 2025 });
  });
});
