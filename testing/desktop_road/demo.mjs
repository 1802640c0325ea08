// scripts/demo --gui: the desktop program on the user's display (an X server of its own when there is
// none) against the stand-in back end and the simulated Drake, until the program quits or Ctrl+C.
// With --script DIR it drives the road itself (road.mjs), writes a PNG of each step into DIR, and
// exits 0 only when every step held.
//
//   node --experimental-websocket demo.mjs --bin build/default/bin --source . [--script DIR]
import { resolve } from "node:path";
import { driveRoad, STEPS } from "./road.mjs";
import { SAMPLE_SIGN_IN, startStack } from "./stack.mjs";

function parse(argv) {
  const options = { bin: null, source: null, script: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    const key = { "--bin": "bin", "--source": "source", "--script": "script" }[name];
    if (key === undefined || value === undefined) {
      console.error("usage: demo.mjs --bin DIR --source DIR [--script DIR]");
      process.exit(2);
    }
    options[key] = resolve(value);
  }
  if (!options.bin || !options.source) {
    console.error("usage: demo.mjs --bin DIR --source DIR [--script DIR]");
    process.exit(2);
  }
  return options;
}

const options = parse(process.argv.slice(2));
const clockScale = Number(process.env.DEMO_CLOCK_SCALE ?? "10");
if (!(clockScale > 0)) {
  console.error(`DEMO_CLOCK_SCALE must be a number above 0, not "${process.env.DEMO_CLOCK_SCALE}"`);
  process.exit(2);
}
const say = (line) => console.log(line);
let stack = null;
let ending = false;

async function end(code) {
  if (ending) return;
  ending = true;
  const leftBehind = stack ? await stack.stop() : [];
  for (const line of leftBehind) console.error(`left behind: ${line}`);
  process.exit(code);
}
for (const name of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(name, () => void end(130));

try {
  stack = await startStack({ bin: options.bin, source: options.source, display: "user", devtools: options.script !== null,
    clockScale, say });
} catch (error) {
  console.error(`the demo could not start: ${error.message}`);
  process.exit(1);
}
say(`stand-in back end: ${stack.backendUrl} (the sample practice North Office)`);
say(`lumenook_desktop (pid ${stack.host.pid}) on display ${stack.display}, its sidecar on the simulated Drake Tax 2025`);

if (options.script === null) {
  say("");
  say(`Sign in with ${SAMPLE_SIGN_IN.email} / ${SAMPLE_SIGN_IN.password}, then try:`);
  say("  - Clients → Peter Quill → Run Quik-Pass: the overlay follows the run to its completion card;");
  say("  - Clients → Peter Quill (with Schedule C) → Run Quik-Pass: Schedule C is given up, and the card says so;");
  say("  - New clients → Set up Document Drop, then save a PDF into");
  say(`      ${stack.dropFolder}`);
  say("    and send it from the Document Drop window to an existing client.");
  say("Quit lumenook_desktop from its tray menu, or press Ctrl+C here: everything the demo started ends with it.");
  const { code, signal } = await stack.hostExited;
  if (!ending) say(`lumenook_desktop ended (${signal ?? `exit code ${code}`}); ending the rest.`);
  await end(code === 0 ? 0 : 1);
} else {
  say(`driving the road; the PNGs go to ${options.script}`);
  let outcome;
  try {
    outcome = await driveRoad(stack, { shots: options.script, say });
  } catch (error) {
    outcome = { ok: false, totalMs: 0, steps: [], error };
    console.error(`the road could not be driven: ${error.message}`);
  }
  const held = outcome.steps.filter((step) => step.ok).length;
  say(`the road took ${(outcome.totalMs / 1000).toFixed(1)} s: ${held} of ${STEPS.length} steps held`);
  if (!outcome.ok) console.error(`lumenook_desktop's last output:\n${stack.hostOutput.slice(-3000)}`);
  await end(outcome.ok ? 0 : 1);
}
