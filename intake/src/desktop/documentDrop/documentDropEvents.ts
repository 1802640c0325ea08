// Subscriptions to the seven Document Drop events. Each payload is checked; an invalid one is logged
// ("Invalid document-drop <name> payload") and dropped.
import type { z } from "zod";
import { transportLogger } from "../commands";
import { listen, type Unlisten } from "../host";
import {
  clientProfileOpenEventSchema,
  collapsedStateEventSchema,
  loginOpenEventSchema,
  trayStateEventSchema,
  windowNavigationSchema,
} from "./documentDropWindowSchemas";
import { attentionRequiredEventSchema, batchUpdatedEventSchema } from "./documentDropWorkflowSchemas";

export const documentDropEventSchemas = {
  "window-target": windowNavigationSchema,
  "tray-state": trayStateEventSchema,
  "collapsed-state": collapsedStateEventSchema,
  "client-profile-open": clientProfileOpenEventSchema,
  "login-open": loginOpenEventSchema,
  "batch-updated": batchUpdatedEventSchema,
  "attention-required": attentionRequiredEventSchema,
} as const;
export type DocumentDropEventName = keyof typeof documentDropEventSchemas;

export function listenDocumentDrop<E extends DocumentDropEventName>(
  name: E,
  handler: (payload: z.infer<(typeof documentDropEventSchemas)[E]>) => void,
): Promise<Unlisten> {
  const schema = documentDropEventSchemas[name];
  return listen(`document-drop://${name}`, (payload) => {
    const parsed = schema.safeParse(payload);
    if (!parsed.success) {
      transportLogger.error(`Invalid document-drop ${name} payload`, parsed.error);
      return;
    }
    handler(parsed.data as z.infer<(typeof documentDropEventSchemas)[E]>);
  });
}
