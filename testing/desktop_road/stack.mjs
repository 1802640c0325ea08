// The desktop program with everything it meets, started for a demo or a test: the stand-in back end
// with the sample practice, a private D-Bus session whose keyring is unlocked, an X server of its own
// when asked (or when there is no display), and lumenook_desktop in a scratch profile, which launches
// the sidecar itself on the simulated Drake. Everything lives in one temporary folder; stop() ends
// each process this started, by its pid and in the reverse order, and removes the folder.
//
//   const stack = await startStack({ bin, source, display: "own", devtools: true });
//   ... stack.devtoolsPort, stack.backendUrl, stack.dropFolder, stack.readBackendState() ...
//   await stack.stop();
import { spawn, execFile } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { isAbsolute, join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const SAMPLE_SIGN_IN = { email: "pat@north-office.example", password: "quikpass-demo" };
// The keyring's own password; nothing prompts for it.
const KEYRING_PASSWORD = "lumenook-demo-keyring";
const STOP_GRACE_MS = 10_000;

/** A child that answers when a line matching `pattern` appears on `stream`; rejects if it ends first. */
function lineOf(child, stream, pattern, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => finish(new Error(`${what} did not start within ${timeoutMs / 1000} s`)), timeoutMs);
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = pattern.exec(seen);
      if (match) finish(null, match);
    };
    const onExit = (code, signal) => finish(new Error(`${what} ended before it was ready (${signal ?? `exit code ${code}`})`));
    function finish(error, match) {
      clearTimeout(timer);
      stream.off("data", onData);
      child.off("exit", onExit);
      if (error) reject(error);
      else resolve(match);
    }
    stream.on("data", onData);
    child.once("exit", onExit);
  });
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
    return true;
  } catch {
    return false; // already gone
  }
}

/** The processes whose parent is `pid` now: `{ pid, command }`. */
async function childrenOf(pid) {
  const found = [];
  for (const entry of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => null);
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const match = stat && /^\d+ \((.*)\) \S+ (\d+) /s.exec(stat);
    if (match && Number(match[2]) === pid) found.push({ pid: Number(entry), command: match[1] });
  }
  return found;
}

/** Whether `pid` is a process that has not ended (a zombie has). */
async function isRunning(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
  return stat !== null && !/^\d+ \(.*\) Z /s.test(stat);
}

async function poll(what, probe, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await probe().catch(() => false)) return;
    if (Date.now() >= deadline) throw new Error(`${what} within ${timeoutMs / 1000} s`);
    await sleep(100);
  }
}

class Stack {
  constructor(work) {
    this.work = work;
    this.children = []; // { name, child, exited }, in the order started
    this.stopping = null;
  }

  /** Starts `program`, its output dropped but on the descriptors `pipe` names. */
  async start(name, program, args, { env = process.env, pipe = [], stdinText } = {}) {
    const stdio = ["ignore", "ignore", "ignore"];
    if (stdinText !== undefined) stdio[0] = "pipe";
    for (const index of pipe) stdio[index] = "pipe";
    const child = spawn(program, args, { env, stdio });
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    await new Promise((resolve, reject) => {
      child.once("spawn", resolve);
      child.once("error", (error) => reject(new Error(`${name} could not be started (${program}): ${error.message}`)));
    });
    this.children.push({ name, child, exited });
    if (stdinText !== undefined) child.stdin.end(stdinText);
    return child;
  }

  /**
   * Ends every process this started, the last first, and removes the work folder. Answers what was
   * left behind: each process that needed SIGKILL, and each process the host had started (its
   * sidecar, its web engine's helpers) still running once the host was gone, which is then killed.
   */
  stop() {
    this.stopping ??= (async () => {
      const leftBehind = [];
      for (const { name, child, exited } of [...this.children].reverse()) {
        if (child.exitCode !== null || child.signalCode !== null) continue;
        const started = child === this.host ? await childrenOf(child.pid) : [];
        if (!signal(child.pid, "SIGTERM")) continue;
        const ended = await Promise.race([exited, sleep(STOP_GRACE_MS).then(() => null)]);
        if (ended === null) {
          leftBehind.push(`${name} (pid ${child.pid}) did not end on SIGTERM within ${STOP_GRACE_MS / 1000} s`);
          signal(child.pid, "SIGKILL");
          await exited;
        }
        for (const { pid, command } of started) {
          const gone = await poll("", async () => !(await isRunning(pid)), STOP_GRACE_MS).then(() => true, () => false);
          if (gone) continue;
          leftBehind.push(`${command} (pid ${pid}), started by lumenook_desktop, outlived it`);
          signal(pid, "SIGKILL");
        }
      }
      await rm(this.work, { recursive: true, force: true });
      return leftBehind;
    })();
    return this.stopping;
  }

  /** What the stand-in back end holds now (it rewrites its state file after every change). */
  async readBackendState() {
    return JSON.parse(await readFile(this.statePath, "utf8"));
  }

  /** The records the simulated Drake stored so far, and every gesture it recorded. */
  async readDrakeReport() {
    return JSON.parse(await readFile(this.drakeReportPath, "utf8"));
  }
}

async function startBackend(stack, bin, source) {
  stack.statePath = join(stack.work, "backend-state.json");
  const practice = join(source, "testing", "fake_backend", "samples", "practice.json");
  const child = await stack.start("the stand-in back end", join(bin, "lumenook-fake-backend"),
    ["--practice", practice, "--state", stack.statePath], { pipe: [1] });
  const [, url] = await lineOf(child, child.stdout, /^listening (\S+)$/m, "the stand-in back end", 20_000);
  child.stdout.resume();
  stack.backendUrl = url;
}

async function startXvfb(stack) {
  // -displayfd: the server picks a free display and names it on descriptor 3. A server that named its
  // display but lost it to another starting at the same moment does not answer there: it is ended
  // and another one started.
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const child = await stack.start("Xvfb", "Xvfb",
      ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], { pipe: [3] });
    const display = await lineOf(child, child.stdio[3], /^(\d+)\n/, "Xvfb", 20_000).then((m) => `:${m[1]}`, () => null);
    if (display !== null) {
      const answers = await run("xprop", ["-display", display, "-root", "_NET_SUPPORTED"]).then(() => true, () => false);
      if (answers) return display;
    }
    process.kill(child.pid, "SIGTERM");
    await stack.children.pop().exited;
  }
  throw new Error("Xvfb did not start");
}

async function startSecretService(stack) {
  const bus = join(stack.work, "bus");
  const config = join(stack.work, "bus.conf");
  // A bus without service activation: only the keyring started below owns the Secret Service name.
  await writeFile(config, `<busconfig><type>session</type><listen>unix:path=${bus}</listen><policy context="default">` +
    `<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n`);
  const daemon = await stack.start("the D-Bus session", "dbus-daemon",
    [`--config-file=${config}`, "--nofork", "--print-address=1"], { pipe: [1] });
  const [, address] = await lineOf(daemon, daemon.stdout, /^(\S+)\n/, "the D-Bus session", 20_000);
  daemon.stdout.resume();
  const env = { ...stack.profileEnv, DBUS_SESSION_BUS_ADDRESS: address, PATH: process.env.PATH };
  await stack.start("the keyring", "gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"],
    { env, stdinText: KEYRING_PASSWORD });
  await poll("the keyring did not take the Secret Service name", async () => {
    const { stdout } = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { env });
    return stdout.includes("boolean true");
  }, 20_000);
  return address;
}

/** A loopback port free a moment ago. */
async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function startHost(stack, bin, env, devtools) {
  // The web engine takes the DevTools port it is given, not one it picks: a free port is chosen here,
  // and should another program take it first, the host is ended and started again on another.
  for (let attempt = 0; ; attempt += 1) {
    const port = devtools ? await freePort() : null;
    const hostEnv = port === null ? env : { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` };
    const host = await stack.start("lumenook_desktop", join(bin, "lumenook_desktop"), [], { env: hostEnv, pipe: [2] });
    stack.host = host;
    stack.hostExited = stack.children.at(-1).exited;
    stack.hostOutput = "";
    const ready = devtools
      ? lineOf(host, host.stderr, /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)(\/devtools\/browser\/\S+)|Cannot start http server for devtools/,
        "lumenook_desktop", 60_000)
      : null;
    host.stderr.on("data", (chunk) => {
      // Kept to the last part, for a failure's message.
      stack.hostOutput = (stack.hostOutput + chunk.toString()).slice(-20_000);
    });
    if (!ready) return;
    const match = await ready;
    if (match[1] !== undefined) {
      // The port answers for this host's engine: its browser target is the one the host named.
      const version = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
      if (Number(match[1]) === port && version.webSocketDebuggerUrl?.endsWith(match[2])) {
        stack.devtoolsPort = port;
        return;
      }
    }
    process.kill(host.pid, "SIGTERM");
    await stack.children.pop().exited;
    if (attempt === 2) throw new Error("lumenook_desktop could not serve its pages' DevTools protocol on a free port");
  }
}

/**
 * Starts the whole stack. `display`: "own" for an X server of its own, "user" for the user's display
 * (an X server of its own when there is none). `devtools`: serves the pages' DevTools protocol on a
 * free loopback port (stack.devtoolsPort). `say` gets the lines worth telling a person.
 */
export async function startStack({ bin, source, display = "own", devtools = false, clockScale = 10, say = () => {} }) {
  const work = await mkdtemp(join(tmpdir(), "lumenook-desktop-road-"));
  const stack = new Stack(work);
  try {
    const folders = ["home", "data", "config", "cache", "runtime", "local", "profile"];
    for (const folder of folders) await mkdir(join(work, folder));
    await chmod(join(work, "runtime"), 0o700);
    stack.profileEnv = {
      HOME: join(work, "home"),
      XDG_DATA_HOME: join(work, "data"),
      XDG_CONFIG_HOME: join(work, "config"),
      XDG_CACHE_HOME: join(work, "cache"),
      XDG_RUNTIME_DIR: join(work, "runtime"),
    };
    stack.dropFolder = join(work, "profile", "Lumenook Drop");
    stack.drakeReportPath = join(work, "drake-report.json");
    stack.logFolder = join(work, "local", "Lumenook Desktop", "logs");

    await startBackend(stack, bin, source);

    let shown = process.env.DISPLAY;
    const env = { ...process.env };
    if (display === "own" || !shown) {
      if (display !== "own") say("there is no display: the desktop program runs on an X server of its own (Xvfb), where it cannot be seen");
      shown = await startXvfb(stack);
      env.QTWEBENGINE_CHROMIUM_FLAGS = "--disable-gpu";
      delete env.WAYLAND_DISPLAY;
    } else if (env.WAYLAND_DISPLAY && !isAbsolute(env.WAYLAND_DISPLAY) && env.XDG_RUNTIME_DIR) {
      // The scratch profile has a runtime folder of its own; the compositor's socket stays where it is.
      env.WAYLAND_DISPLAY = join(env.XDG_RUNTIME_DIR, env.WAYLAND_DISPLAY);
    }
    stack.display = shown;

    const bus = await startSecretService(stack);

    Object.assign(env, stack.profileEnv, {
      DISPLAY: shown,
      DBUS_SESSION_BUS_ADDRESS: bus,
      // Where the Windows program keeps its logs and Document Drop data, and the profile that holds
      // the managed drop folder.
      LOCALAPPDATA: join(work, "local"),
      APPDATA: join(work, "data"),
      USERPROFILE: join(work, "profile"),
      LUMENOOK_BACKEND_URL: stack.backendUrl,
      // The sidecar the host launches inherits these: it drives the simulated Drake with the scenario
      // whose return the sample practice's clients hold.
      LUMENOOK_SIMULATED_DESKTOP: join(source, "simulator", "scenarios", "quikpass_full.json"),
      LUMENOOK_SIMULATED_CLOCK_SCALE: String(clockScale),
      LUMENOOK_SIMULATED_DESKTOP_REPORT: stack.drakeReportPath,
    });
    for (const name of ["SIDECAR_PORT", "SIDECAR_TOKEN", "SIDECAR_LOG_FILE", "LUMENOOK_DESKTOP_BACKEND", "QT_QPA_PLATFORM"]) delete env[name];
    delete env.QTWEBENGINE_REMOTE_DEBUGGING;
    await startHost(stack, bin, env, devtools);
    return stack;
  } catch (error) {
    await stack.stop();
    if (stack.hostOutput) error.message += `\nlumenook_desktop's output:\n${stack.hostOutput.slice(-4000)}`;
    throw error;
  }
}
