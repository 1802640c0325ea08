// The web application's decisions (the home briefing's suggested next steps per client) and the
// contracts of its review pages, notes and the 1040 analysis, as the back end answers them.
import { z } from "zod";
import { backendRequest } from "../../desktop/backendRequest";

export const decisionSchema = z.object({
  id: z.union([z.string(), z.number()]).transform(String),
  clientId: z.union([z.string(), z.number()]).transform(String).nullish(),
  clientName: z.string().nullish(),
  actionText: z.string(),
  actionType: z.string(),
  platform: z.string().nullish(),
  taxYear: z.number().int().nullish(),
  externalReturnId: z.string().nullish(),
  eroEmail: z.string().nullish(),
  eroAutoSign: z.boolean().nullish(),
  pipelineStage: z.string().nullish(),
  createdAt: z.string(),
});
export type Decision = z.infer<typeof decisionSchema>;

export const briefingSchema = z.object({ decisions: z.array(decisionSchema) });

/** The home briefing's decisions, newest first. */
export async function fetchDecisions(): Promise<Decision[]> {
  return briefingSchema.parse(await backendRequest("api/ext/home/briefing/")).decisions;
}

export const reviewPageSchema = z.object({
  id: z.union([z.string(), z.number()]).transform(String),
  label: z.string(),
  screenCode: z.string().nullish(),
  navigateScreenCode: z.string().nullish(),
  fromDocument: z.boolean().optional(),
  formIndex: z.number().int().nullish(),
  done: z.boolean().optional(),
});
export type ReviewPage = z.infer<typeof reviewPageSchema>;

export const reviewPagesSchema = z.object({
  pages: z.array(reviewPageSchema),
  settings: z.object({ autoNavigate: z.boolean().optional() }).partial().nullish(),
});

/** The review pages of a return, in review order. */
export async function fetchReviewPages(clientId: string, taxYear: number) {
  return reviewPagesSchema.parse(await backendRequest(`api/ext/review/mode/${encodeURIComponent(clientId)}/${taxYear}/pages/`));
}

export const reviewNoteSchema = z.object({
  noteId: z.union([z.string(), z.number()]).transform(String),
  screenCode: z.string(),
  label: z.string(),
  text: z.string(),
  updatedAt: z.string(),
});
export type ReviewNote = z.infer<typeof reviewNoteSchema>;
export const reviewNotesSchema = z.object({ notes: z.array(reviewNoteSchema) });

export const analysisSchema = z.object({
  status: z.enum(["pending", "running", "completed", "failed"]),
  warnings: z.array(z.object({ code: z.string(), message: z.string() })).optional(),
});
export type Analysis = z.infer<typeof analysisSchema>;
