// The signed-in user's feature flags ("api/feature-flag/user-flags/"): flag name → on or off.
import { z } from "zod";
import { backendRequest } from "../../desktop/backendRequest";

const flagsSchema = z.record(z.string(), z.boolean());

export async function fetchUserFlags(): Promise<Record<string, boolean>> {
  const answer = await backendRequest<unknown>("api/feature-flag/user-flags/");
  const flags = typeof answer === "object" && answer !== null && "flags" in answer ? (answer as { flags: unknown }).flags : answer;
  return flagsSchema.parse(flags);
}
