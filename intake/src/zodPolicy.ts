// The windows' content security policy allows no eval, so schema validation's compiled fast path can
// never run there: without this, building the first object schema only tries `new Function` and the
// refusal is reported as a policy violation. The entry imports this module before any other.
import { config } from "zod/v4/core";

config({ jitless: true });
