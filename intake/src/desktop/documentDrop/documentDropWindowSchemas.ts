// Contracts of the Document Drop window side: window targets, the tray snapshot and the window events.
import { z } from "zod";
import { count, flag, nonEmptyText, text, uuid } from "./contractRules";

export const windowTargetSchema = z.discriminatedUnion("kind", [
  z.strictObject({ kind: z.literal("inbox") }),
  z.strictObject({ kind: z.literal("settings") }),
  z.strictObject({ kind: z.literal("enable") }),
  z.strictObject({ kind: z.literal("batch"), localBatchId: uuid }),
  z.strictObject({ kind: z.literal("receipt"), localBatchId: uuid, logicalDocumentId: uuid }),
  z.strictObject({ kind: z.literal("login_prompt"), pendingArrivalCount: count }),
]);
export type DocumentDropWindowTarget = z.infer<typeof windowTargetSchema>;

export const presentationSchema = z.enum(["automatic", "explicit"]);

export const windowNavigationSchema = z.strictObject({ target: windowTargetSchema, presentation: presentationSchema });
export type DocumentDropWindowNavigation = z.infer<typeof windowNavigationSchema>;

export const activeTenantContextSchema = z.strictObject({
  accountId: text,
  businessId: text,
  businessName: text,
  userEmail: text,
  signedOut: flag,
  parked: flag,
  pendingReviewCount: count,
  pendingQueuedCount: count,
});
export type DocumentDropActiveTenantContext = z.infer<typeof activeTenantContextSchema>;

/** What keeps Document Drop from taking files in. */
export const intakeConditionSchema = z.enum(["database_damaged", "folder_unavailable", "disk_full"]);
export type IntakeCondition = z.infer<typeof intakeConditionSchema>;

/** A file (or a folder with all in it) the host left out, by its path below the drop folder. */
export const skippedFileSchema = z.strictObject({
  path: text,
  reason: z.enum(["invalid_name", "too_deep", "hidden_name"]),
});
export type SkippedFile = z.infer<typeof skippedFileSchema>;

export const traySnapshotSchema = z.strictObject({
  pendingReviewCount: count,
  needsAttention: flag,
  monitoring: z.enum(["disabled", "watching", "paused"]),
  enabled: flag,
  pendingUnclaimedArrivalCount: count.optional(),
  activeTenant: activeTenantContextSchema.optional(),
  condition: intakeConditionSchema.optional(),
  skippedFiles: z.array(skippedFileSchema).optional(),
  skippedFileCount: count.optional(),
});
export type TraySnapshot = z.infer<typeof traySnapshotSchema>;

export const trayStateEventSchema = z.strictObject({ snapshot: traySnapshotSchema });
export const collapsedStateEventSchema = z.strictObject({ collapsed: flag });
export const clientProfileOpenEventSchema = z.strictObject({ clientId: nonEmptyText });
export const loginOpenEventSchema = z.strictObject({});
