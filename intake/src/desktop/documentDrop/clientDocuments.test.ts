import { beforeEach, describe, expect, it } from "vitest";
import { TENANT, file, snapshot } from "../../testing/documentDropFixtures";
import { batchReviewSchema } from "./documentDropWorkflowSchemas";
import { clientBatches, droppedBatchOf, rememberBatchReview, useDroppedBatches } from "./clientDocuments";

const EXISTING = { mode: "existing_client", clientId: "c-1", taxYear: 2025, clientDisplayName: "Ana Diaz" };
const HANDOFF_NEW = {
  secureHandoffComplete: true, destinationMode: "new_client", correlationId: "cccccccc-1111-4111-8111-000000000009", documentAcknowledgements: [],
  newClientDestination: { sessionId: "eeeeeeee-1111-4111-8111-000000000001", clientId: "c-new", finalizedAt: "2026-01-15T12:00:00Z" },
};

const review = (lifecycle: string, revision: number, extra: Record<string, unknown> = {}, files = [file(1, "w2.pdf"), file(2, "left-out.pdf", { isSelectedForSend: false })]) =>
  batchReviewSchema.parse({ snapshot: snapshot(1, lifecycle, revision, extra), files });

beforeEach(() => useDroppedBatches.setState({ batches: {} }));

describe("documents sent to a client from this PC", () => {
  it.each<[string, ReturnType<typeof review>, { clientId: string; phase: string; taxYear: number | null } | null]>([
    ["a batch on its way to an existing client", review("syncing", 3, { destination: EXISTING }), { clientId: "c-1", phase: "sending", taxYear: 2025 }],
    ["a batch sent to an existing client", review("handed_off", 4, { destination: EXISTING }), { clientId: "c-1", phase: "sent", taxYear: 2025 }],
    ["a batch the upload could not finish", review("needs_attention", 4, { destination: EXISTING }), { clientId: "c-1", phase: "attention", taxYear: 2025 }],
    ["a batch that made a new client", review("handed_off", 4, { destination: { mode: "new_client" }, secureHandoff: HANDOFF_NEW }), { clientId: "c-new", phase: "sent", taxYear: null }],
    ["a new-client batch before the client exists", review("queued", 2, { destination: { mode: "new_client" } }), null],
    ["a batch still being reviewed", review("ready_to_send", 2, { destination: EXISTING }), null],
    ["a cancelled batch", review("cancelled", 5, { destination: EXISTING }), null],
  ])("%s", (_name, batch, expected) => {
    const dropped = droppedBatchOf(batch);
    if (expected === null) {
      expect(dropped).toBeNull();
      return;
    }
    expect(dropped).toMatchObject(expected);
    expect(dropped?.documents.map((d) => d.displayName)).toEqual(["w2.pdf"]);
  });

  it("keeps the newest read of a batch and forgets one that was cancelled", () => {
    rememberBatchReview(review("handed_off", 6, { destination: EXISTING }));
    rememberBatchReview(review("syncing", 5, { destination: EXISTING }));
    expect(Object.values(useDroppedBatches.getState().batches).map((b) => b.phase)).toEqual(["sent"]);
    rememberBatchReview(review("cancelled", 7, { destination: EXISTING }));
    expect(useDroppedBatches.getState().batches).toEqual({});
  });

  it("lists a client's batches of the active tenant only, newest first", () => {
    rememberBatchReview(review("handed_off", 4, { destination: EXISTING }));
    rememberBatchReview(batchReviewSchema.parse({ snapshot: snapshot(2, "syncing", 9, { destination: EXISTING }), files: [file(3, "1099.pdf")] }));
    rememberBatchReview(batchReviewSchema.parse({ snapshot: snapshot(3, "syncing", 2, { destination: { ...EXISTING, clientId: "c-2" } }), files: [file(4, "k1.pdf")] }));
    const { batches } = useDroppedBatches.getState();
    expect(clientBatches(batches, "c-1", TENANT).map((b) => b.documents[0].displayName)).toEqual(["1099.pdf", "w2.pdf"]);
    expect(clientBatches(batches, "c-1", { ...TENANT, businessId: "biz-other" })).toEqual([]);
    expect(clientBatches(batches, "c-1", undefined)).toEqual([]);
  });
});
