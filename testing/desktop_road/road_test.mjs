// The end-to-end test of the desktop program (CTest, label gui): the road of road.mjs driven in the
// real host's pages, on an X server of the test's own, against the stand-in back end and the sidecar
// on the simulated Drake. Passes when every step held and every process the test started, and every
// one its host started, ended once it stopped. Nothing it made stays in the temporary folder; the
// PNGs of the steps go to --shots (the build folder) for a look.
//
//   node --experimental-websocket road_test.mjs --bin build/default/bin --source . [--shots DIR]
import { readdir, readFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { driveRoad } from "./road.mjs";
import { startStack } from "./stack.mjs";

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 && args[at + 1] !== undefined ? resolve(args[at + 1]) : null;
};
const bin = option("--bin");
const source = option("--source");
if (!bin || !source) {
  console.error("usage: road_test.mjs --bin DIR --source DIR [--shots DIR]");
  process.exit(2);
}

/** The last lines of each log the host and its sidecar wrote, for a failure's message. */
async function logTails(folder) {
  const out = [];
  for (const name of await readdir(folder).catch(() => [])) {
    const text = await readFile(join(folder, name), "utf8").catch(() => "");
    out.push(`--- ${name}\n${text.split("\n").slice(-40).join("\n")}`);
  }
  return out.join("\n");
}

let stack = null;
let failed = false;
const stopAndExit = async (code) => {
  const leftBehind = stack ? await stack.stop() : [];
  for (const line of leftBehind) console.error(`FAIL: left behind: ${line}`);
  process.exit(leftBehind.length > 0 ? 1 : code);
};
for (const name of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(name, () => void stopAndExit(1));

try {
  stack = await startStack({ bin, source, display: "own", devtools: true, say: (line) => console.log(line) });
  console.log(`the host on ${stack.display}, its pages' DevTools on 127.0.0.1:${stack.devtoolsPort}, the stand-in at ${stack.backendUrl}`);
  const outcome = await driveRoad(stack, { shots: option("--shots"), say: (line) => console.log(line) });
  console.log(`the road took ${(outcome.totalMs / 1000).toFixed(1)} s`);
  if (!outcome.ok) {
    failed = true;
    console.error(`FAIL: ${outcome.steps.at(-1)?.name}: ${outcome.steps.at(-1)?.error}`);
    console.error(`lumenook_desktop's output:\n${stack.hostOutput.slice(-4000)}`);
    console.error(await logTails(stack.logFolder));
  }
} catch (error) {
  failed = true;
  console.error(`FAIL: ${error.stack ?? error.message}`);
  if (stack) console.error(`lumenook_desktop's output:\n${stack.hostOutput.slice(-4000)}`);
}
await stopAndExit(failed ? 1 : 0);
