// Building blocks shared by the Document Drop contracts: every object is closed, an optional member is
// absent or valid (never null), identifiers are UUIDs of versions 1 to 8 (or the all-zero and all-f
// values).
import { z } from "zod";

const UUID_PATTERN =
  /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}|0{8}-0{4}-0{4}-0{4}-0{12}|f{8}-f{4}-f{4}-f{4}-f{12})$/i;

export const uuid = z.string().regex(UUID_PATTERN, "must be a UUID");
export const count = z.number().int().min(0);
export const nonEmptyText = z.string().min(1);
export const text = z.string();
export const flag = z.boolean();
export const taxYear = z.number().int().min(2000);
